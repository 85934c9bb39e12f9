#pragma once

#include "text/Utf8List.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>
#include <vector>

// What cleaning a list of URLs did, for a page or a command line to say.
struct UrlCleanResult
{
    enum class SkipReason {
        NoScheme, // "www.example.org/page": no http:// or https:// in front
        OtherScheme, // ftp:, mailto:, or http where the site is https
        OtherHost, // another host
        OtherPort, // the site's host on another port
        HasUserInfo, // a user name or password in the address
        Invalid, // not an address even read tolerantly
    };

    struct Skipped
    {
        QString text; // the line as given, made one plain line
        SkipReason reason;
    };

    // Encoded per RFC 3986, in the order first given; UTF-8 in one block, as a site's sitemaps
    // may list millions.
    Utf8List kept;
    QList<Skipped> skipped; // in the order given
    int blankLines = 0;
    int duplicates = 0; // the same URL again once cleaned; only the first is kept
    int fragmentsDropped = 0; // "#part" removed: engines ignore it
    int hostsConverted = 0; // an international host name written in ASCII (xn--)
    int reencoded = 0; // spaces, non-ASCII characters and the like percent-encoded

    // "12 URLs kept; 2 duplicates removed; 1 fragment dropped; 3 skipped." and so on.
    QString summary() const;
    static QString reasonText(SkipReason reason);
};

// Cleans the lines meant for an announcement of the site at `origin` (scheme, host and port;
// the path is ignored). Every line is read tolerantly, its fragment dropped and its host put in
// ASCII form; what is left is the RFC 3986 encoded address. Lines for another scheme, host or
// port, and lines that are not absolute addresses, are skipped with their reason.
class UrlCleaner
{
public:
    explicit UrlCleaner(const QUrl &origin);

    // False when the origin is not an http or https host; every line is then skipped.
    bool isOriginValid() const { return m_originValid; }

    // True when the line was kept as a new URL: it is then result().kept's last, so a caller can
    // keep what it knows about the URL (its date) in step with the list.
    bool add(const QString &line);
    void add(const QStringList &lines);
    // The same for a line kept as UTF-8: one already clean is kept from its bytes, without
    // becoming a QString; any other is taken as add(QString) takes it.
    bool add(QByteArrayView line);
    // When the last add() found its line to be a URL kept before: that URL's place in
    // result().kept; else -1.
    qsizetype duplicateOf() const { return m_duplicateOf; }

    // Whether `line` (blanks around it aside) is an address of the site written exactly as
    // cleaning would write it, so that add() keeps it as it is without taking it apart: the
    // site's scheme, host and port as cleaning writes them, then a path and query of plain
    // characters only (no percent sign, no fragment, no dot segment).
    bool isAlreadyClean(QStringView line) const;
    bool isAlreadyClean(QByteArrayView line) const;
    // The shortcut for lines that are already clean is on; off, every line is taken apart. The
    // results are the same either way; a test compares the two.
    void setShortcut(bool on) { m_shortcut = on; }

    const UrlCleanResult &result() const { return m_result; }
    UrlCleanResult takeResult();
    // Hands over the lines skipped so far and forgets them, so that a caller reading millions of
    // lines can count them as they come instead of keeping them all.
    QList<UrlCleanResult::Skipped> takeSkipped() { return std::exchange(m_result.skipped, {}); }

private:
    bool keep(QStringView cleaned);
    bool keep(QByteArrayView cleaned);
    template<typename View>
    bool isCleanAfterPrefix(View text) const;

    QString m_scheme;
    QString m_host; // ASCII, lower case
    int m_port = -1; // with the scheme's default filled in
    QString m_prefix; // "https://www.example.org/" : a line starting so needs less work
    QByteArray m_prefixBytes; // the same; it is ASCII
    bool m_originValid = false;
    bool m_shortcut = true;
    // The kept URLs by hash, for the duplicates: open addressing over m_result.kept, which holds
    // the text (as UTF-8), so a million URLs cost four bytes a slot here. A slot is 0 when free;
    // else its low bits (as many as the table's size takes) hold the URL's place in the list
    // plus one, which fits as the table is at most half full, and its high bits the same bits
    // of the URL's hash, so that a URL is compared with few others but its equals.
    void growSlots();
    quint32 hashOf(QByteArrayView url) const;
    std::vector<quint32> m_slots;
    quint32 m_placeMask = 0; // m_slots.size() - 1
    QByteArray m_utf8; // the URL in hand, as it would be kept
    qsizetype m_duplicateOf = -1;
    UrlCleanResult m_result;
};

// Whether `text` holds only characters a path or query may hold that Qt writes back as they are
// (RFC 3986's unreserved ones, its sub-delimiters, ":", "@", "/" and "?"; not "%", whose escapes
// Qt may write otherwise than they came, as "%7e" or "%41").
bool isPlainUrlText(QStringView text);
bool isPlainUrlText(QByteArrayView text);

// The same, over a whole list at once.
UrlCleanResult cleanUrls(const QStringList &lines, const QUrl &origin);
UrlCleanResult cleanUrls(const Utf8List &lines, const QUrl &origin);
