/*
 * Tests the parsing of single IP addresses and of address ranges, and whether a range contains an
 * address. Both tests are table-driven: a slot ending in _data adds named rows, and Qt Test calls
 * the slot of the same name once per row, where QFETCH reads the columns by name. A column name or
 * type must therefore agree between the two slots. Refused input is expected to come back as an
 * empty optional, so the later comparisons are made only when a value exists.
 */
#include "net/IpAddress.h"

#include <QTest>

class tst_IpAddress : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void ranges_data();
    void ranges();
};

void tst_IpAddress::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("family"); // 4, 6, or 0 for no address
    QTest::addColumn<bool>("loopback");

    QTest::newRow("IPv4") << "192.0.2.1" << 4 << false;
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << 4 << true;
    QTest::newRow("anywhere in 127/8") << "127.255.0.9" << 4 << true;
    QTest::newRow("IPv6") << "2001:db8::1" << 6 << false;
    QTest::newRow("IPv6 loopback") << "::1" << 6 << true;
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << 6 << true;
    QTest::newRow("IPv4-mapped elsewhere") << "::ffff:192.0.2.1" << 6 << false;
    // Short and octal-looking forms are read as other addresses by some readers.
    QTest::newRow("short form") << "127.1" << 0 << false;
    QTest::newRow("leading zero") << "010.0.0.1" << 0 << false;
    QTest::newRow("number too big") << "256.0.0.1" << 0 << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << 0 << false;
    QTest::newRow("brackets") << "[::1]" << 0 << false;
    QTest::newRow("zone") << "fe80::1%eth0" << 0 << false;
    QTest::newRow("three colons") << ":::" << 0 << false;
    QTest::newRow("host name") << "localhost" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
    // A parser that passes the text on as a C string would stop at the NUL and accept 127.0.0.1.
    QTest::newRow("NUL inside") << QStringLiteral("127.0.0.1") + QChar(0) + "x" << 0 << false;
    QTest::newRow("space around") << " 127.0.0.1" << 0 << false;
    // U+0661 is the Arabic-Indic digit one. QChar::isDigit accepts it, so a digit test alone would
    // let it through.
    QTest::newRow("not Latin-1") << QString::fromUtf8("127.0.0.\u0661") << 0 << false;
    QTest::newRow("very long") << QString(10000, QLatin1Char('1')) << 0 << false;
}

void tst_IpAddress::parse()
{
    QFETCH(QString, text);
    QFETCH(int, family);
    QFETCH(bool, loopback);

    const auto address = IpAddress::parse(text);
    QCOMPARE(address.has_value(), family != 0);
    if (!address)
        return;
    // The enum is turned into the table's 4 or 6; a value other than V4 counts as 6.
    QCOMPARE(address->family() == IpAddress::Family::V4 ? 4 : 6, family);
    QCOMPARE(address->isLoopback(), loopback);
}

void tst_IpAddress::ranges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("contains");

    QTest::newRow("/8 inside") << "127.0.0.0/8"
                               << "127.9.8.7" << true << true;
    QTest::newRow("/8 outside") << "127.0.0.0/8"
                                << "128.0.0.1" << true << false;
    // Twelve bits cover the first octet and the upper half of the second: 16 is 0001 0000 and 31
    // is 0001 1111, alike in their first four bits, while 32 in the next row is 0010 0000.
    QTest::newRow("/12 on a bit boundary") << "172.16.0.0/12"
                                           << "172.31.255.255" << true << true;
    QTest::newRow("/12 just outside") << "172.16.0.0/12"
                                      << "172.32.0.0" << true << false;
    QTest::newRow("/32 the address") << "192.0.2.1/32"
                                     << "192.0.2.1" << true << true;
    QTest::newRow("/32 its neighbour") << "192.0.2.1/32"
                                       << "192.0.2.2" << true << false;
    QTest::newRow("/0 everything of its family") << "0.0.0.0/0"
                                                 << "203.0.113.5" << true << true;
    QTest::newRow("IPv4 mask") << "10.0.0.0/255.0.0.0"
                               << "10.1.2.3" << true << true;
    QTest::newRow("IPv4 mask outside") << "10.0.0.0/255.255.0.0"
                                       << "10.1.2.3" << true << false;
    // The one bits of a mask must be contiguous from the left.
    QTest::newRow("mask with a hole") << "10.0.0.0/255.0.255.0"
                                      << "10.0.0.1" << false << false;
    QTest::newRow("IPv6 /64") << "2001:db8::/64"
                              << "2001:db8::42" << true << true;
    QTest::newRow("IPv6 /64 outside") << "2001:db8::/64"
                                      << "2001:db8:0:1::1" << true << false;
    QTest::newRow("IPv6 /128") << "::1/128"
                               << "::1" << true << true;
    // The mapped address has family 6 in parse(), yet it is matched here by the IPv4 address it
    // carries. The next row shows that the reverse does not hold.
    QTest::newRow("IPv4-mapped address in an IPv4 range") << "127.0.0.0/8"
                                                          << "::ffff:127.0.0.1" << true << true;
    QTest::newRow("IPv4 address not in an IPv6 range") << "::/0"
                                                       << "127.0.0.1" << true << false;
    QTest::newRow("too many bits") << "10.0.0.0/33"
                                   << "10.0.0.1" << false << false;
    QTest::newRow("negative bits") << "10.0.0.0/-1"
                                   << "10.0.0.1" << false << false;
    QTest::newRow("no bits") << "10.0.0.0/"
                             << "10.0.0.1" << false << false;
    QTest::newRow("no slash") << "10.0.0.0"
                              << "10.0.0.0" << false << false;
}

void tst_IpAddress::ranges()
{
    QFETCH(QString, range);
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QFETCH(bool, contains);

    const auto parsed = IpRange::parse(range);
    QCOMPARE(parsed.has_value(), valid);
    const auto inside = IpAddress::parse(address);
    // The address has to parse in every row, even where the range is refused.
    QVERIFY(inside);
    if (parsed)
        QCOMPARE(parsed->contains(*inside), contains);
}

QTEST_GUILESS_MAIN(tst_IpAddress)
#include "tst_ipaddress.moc"
