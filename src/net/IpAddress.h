#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// A literal IPv4 or IPv6 address, read by the C library's inet_pton: an IPv4 address is four
// decimal numbers of 0 to 255 without leading zeros ("127.1" and "010.0.0.1" are no address), an
// IPv6 address is written without brackets and without a zone ("fe80::1%eth0" is none).
class IpAddress
{
public:
    enum class Family { V4, V6 };

    static std::optional<IpAddress> parse(QStringView text);

    Family family() const { return m_family; }
    // In network order; an IPv4 address in the first four.
    const std::array<std::uint8_t, 16> &bytes() const { return m_bytes; }
    // 127.0.0.0/8 and ::1, and 127.0.0.0/8 written as an IPv4-mapped IPv6 address.
    bool isLoopback() const;
    // Whether the first `bits` bits are those of `network`; an IPv4-mapped IPv6 address is
    // compared as the IPv4 address it holds.
    bool isInRange(const IpAddress &network, int bits) const;
    // The same address, an IPv4-mapped IPv6 address and its IPv4 address alike.
    bool isSame(const IpAddress &other) const { return isInRange(other, 128); }

private:
    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as its IPv4 address; the rest as it is.
    IpAddress unmapped() const;

    Family m_family = Family::V4;
    std::array<std::uint8_t, 16> m_bytes {};
};

// A range written "address/bits" or, for IPv4, "address/mask" ("10.0.0.0/255.0.0.0"), as a
// no_proxy entry names one.
struct IpRange
{
    IpAddress network;
    int bits = 0;

    static std::optional<IpRange> parse(QStringView text);
    bool contains(const IpAddress &address) const { return address.isInRange(network, bits); }
};
