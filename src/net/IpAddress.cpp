/*
 * Turns address and range text into bytes and compares them bit by bit. Parsing yields nothing for
 * text it cannot read, so a caller holds either a complete value or none. The loopback and range
 * tests first reduce IPv4-mapped IPv6 addresses to IPv4, so both spellings of one address get the
 * same answer.
 */
#include "IpAddress.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>

#include <bit>
#include <cstring>

std::optional<IpAddress> IpAddress::parse(QStringView text)
{
    // Longer than any address, so a long text is refused before it is copied.
    constexpr qsizetype kLongestText = 45; // INET6_ADDRSTRLEN less its terminating zero
    if (text.isEmpty() || text.size() > kLongestText)
        return std::nullopt;
    const QByteArray latin1 = text.toLatin1();
    if (latin1.contains('\0'))
        return std::nullopt;
    IpAddress address;
    if (inet_pton(AF_INET, latin1.constData(), address.m_bytes.data()) == 1) {
        address.m_family = Family::V4;
        return address;
    }
    if (inet_pton(AF_INET6, latin1.constData(), address.m_bytes.data()) == 1) {
        address.m_family = Family::V6;
        return address;
    }
    return std::nullopt;
}

IpAddress IpAddress::unmapped() const
{
    static constexpr std::uint8_t kMappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    if (m_family != Family::V6 || std::memcmp(m_bytes.data(), kMappedPrefix, 12) != 0)
        return *this;
    IpAddress v4;
    // A fresh address is already V4 with zeroed bytes, so only the last four bytes are copied.
    std::memcpy(v4.m_bytes.data(), m_bytes.data() + 12, 4);
    return v4;
}

bool IpAddress::isLoopback() const
{
    const IpAddress plain = unmapped();
    if (plain.m_family == Family::V4)
        return plain.m_bytes[0] == 127;
    static constexpr std::array<std::uint8_t, 16> kLoopback6 { 0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 0, 1 };
    return plain.m_bytes == kLoopback6;
}

bool IpAddress::isInRange(const IpAddress &network, int bits) const
{
    const IpAddress a = unmapped();
    const IpAddress b = network.unmapped();
    if (a.m_family != b.m_family || bits < 0)
        return false;
    const int width = a.m_family == Family::V4 ? 32 : 128;
    // isSame() passes 128 for either family; for IPv4 this becomes 32, the whole address.
    bits = qMin(bits, width);
    const int whole = bits / 8;
    if (std::memcmp(a.m_bytes.data(), b.m_bytes.data(), whole) != 0)
        return false;
    const int rest = bits % 8;
    // Must return before the masking below: with all 128 bits compared, whole is 16, one past the
    // last byte.
    if (rest == 0)
        return true;
    const auto mask = std::uint8_t(0xff << (8 - rest));
    return (a.m_bytes[whole] & mask) == (b.m_bytes[whole] & mask);
}

std::optional<IpRange> IpRange::parse(QStringView text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const auto network = IpAddress::parse(text.left(slash));
    if (!network)
        return std::nullopt;
    const QStringView after = text.sliced(slash + 1);
    const int width = network->family() == IpAddress::Family::V4 ? 32 : 128;
    bool isNumber = false;
    const int bits = after.toInt(&isNumber);
    // toInt() accepts a sign, and "-0" would even pass the range check.
    if (isNumber && bits >= 0 && bits <= width && !after.startsWith(QLatin1Char('+'))
        && !after.startsWith(QLatin1Char('-')))
        return IpRange { *network, bits };
    // An IPv4 mask: ones from the left, then zeros only.
    const auto mask = IpAddress::parse(after);
    if (!mask || network->family() != IpAddress::Family::V4
        || mask->family() != IpAddress::Family::V4)
        return std::nullopt;
    const auto &b = mask->bytes();
    const std::uint32_t value = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16
        | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
    const int ones = std::countl_one(value);
    if (ones < 32 && (value << ones) != 0)
        return std::nullopt;
    return IpRange { *network, ones };
}
