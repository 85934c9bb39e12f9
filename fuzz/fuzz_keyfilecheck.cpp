// The key-file check's judgement over any answer. Only a 200 whose body is the key passes, and
// the message is one plain line whatever the body holds.

#include "FuzzCheck.h"
#include "indexnow/KeyFileCheck.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The first byte picks the status, the second the outcome; then the key up to a line break, and
// the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    static const int kStatuses[] = { 200, 200, 200, 404, 403, 301, 500, 0 };
    HttpOutcome fetch;
    fetch.httpStatus = kStatuses[data[0] % std::size(kStatuses)];
    fetch.kind = HttpOutcome::Kind(data[1] % (int(HttpOutcome::Kind::BadAddress) + 1));
    fetch.requestedUrl = QUrl(QStringLiteral("https://www.example.org/key.txt"));
    fetch.finalUrl =
        data[0] & 0x80 ? QUrl(QStringLiteral("https://other.example/key.txt")) : fetch.requestedUrl;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    const qsizetype lineEnd = rest.indexOf('\n');
    const QString key = QString::fromUtf8(rest.left(lineEnd < 0 ? 0 : lineEnd));
    fetch.body = lineEnd < 0 ? rest : rest.mid(lineEnd + 1);
    fetch.reason = QString::fromLatin1(fetch.body.left(20));

    const KeyFileCheck::Result result = KeyFileCheck::judge(fetch, key);
    if (result.passed()) {
        FUZZ_CHECK(!key.trimmed().isEmpty());
        FUZZ_CHECK(fetch.kind == HttpOutcome::Kind::Answered && fetch.httpStatus == 200);
        FUZZ_CHECK(fetch.body.trimmed() == key.toUtf8());
    }
    FUZZ_CHECK(!result.message.isEmpty() || result.verdict == KeyFileCheck::Verdict::Checking);
    FUZZ_CHECK(!result.message.contains(QLatin1Char('\n'))
               && !result.message.contains(QLatin1Char('\r')));
    return 0;
}
