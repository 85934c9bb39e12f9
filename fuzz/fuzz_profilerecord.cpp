// Any bytes as a slot of profiles.txt. Decoding never fails, and what it gives is saved and read
// back the same.

#include "FuzzCheck.h"
#include "profiles/ProfileRecord.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray slot(reinterpret_cast<const char *>(data), qsizetype(size));
    const ProfileRecord record = decodeProfileRecord(slot);
    const QByteArray saved = encodeProfileRecord(record);
    FUZZ_CHECK(saved.size() == ProfileRecord::kDataSize);
    const ProfileRecord again = decodeProfileRecord(saved);
    FUZZ_CHECK(again.toSiteDetails() == record.toSiteDetails());
    FUZZ_CHECK(trimSpaces(again.profileName) == trimSpaces(record.profileName));
    // Saving what was read back changes nothing more.
    FUZZ_CHECK(encodeProfileRecord(again) == saved);
    return 0;
}
