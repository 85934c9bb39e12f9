// Any engines.json. A file with a fault leaves the built-in table whole; one without gives 24
// engines whose hosts are web addresses.

#include "FuzzCheck.h"
#include "submission/EngineCatalogue.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    const EngineCatalogue::Loaded loaded =
        EngineCatalogue::withOverrides(json, QStringLiteral("engines.json"));
    const QList<EngineEntry> &entries = loaded.catalogue.entries();
    FUZZ_CHECK(entries.size() == EngineCatalogue::kEngineCount);
    if (!loaded.error.isEmpty()) {
        FUZZ_CHECK(entries == EngineCatalogue::builtIn().entries());
        // The message is one line, whatever the file holds.
        FUZZ_CHECK(!loaded.error.contains(QLatin1Char('\n')));
        return 0;
    }
    for (const EngineEntry &entry : entries) {
        FUZZ_CHECK(entry.addUrlHost.isEmpty()
                   || entry.addUrlHost.startsWith(QLatin1String("http://"))
                   || entry.addUrlHost.startsWith(QLatin1String("https://")));
    }
    return 0;
}
