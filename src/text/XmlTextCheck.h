#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Checks that a byte stream, handed over in pieces of any size, is UTF-8 text of characters XML
// 1.0 allows, and counts lines and columns as it goes. A sitemap must be UTF-8; checking the
// bytes before the XML reader sees them makes a bad byte stop reading at the same place, with
// the same words, however the network split the file (the XML reader's own position for such a
// fault depends on the pieces it was given).
class XmlTextCheck
{
public:
    // Checks the next piece. Returns the bytes that are complete, checked characters, ready for
    // the reader: a character split across pieces is held back until its last byte arrives, and
    // so is a "]" at the end (see take()). On a fault the bytes before it are returned and
    // failed() is true; later pieces return nothing.
    QByteArray take(QByteArrayView piece);
    // The stream is complete: returns what was held back, and a character left unfinished is a
    // fault.
    QByteArray finish();

    bool failed() const { return !m_fault.isEmpty(); }
    // What is wrong, for "bad XML at line L, column C (fault)"; empty while all is well.
    const QString &fault() const { return m_fault; }
    // Where the fault is (or where checking stands), both counted from 1; columns count
    // characters.
    qint64 line() const { return m_line; }
    qint64 column() const { return m_column; }

private:
    // The length of the checked prefix of `bytes`; sets m_fault when it stops on a fault.
    qsizetype scan(QByteArrayView bytes, bool final);

    QByteArray m_held; // the start of a character whose end has not arrived yet
    QByteArray m_brackets; // checked "]" or "]]" that wait for the next piece
    QString m_fault;
    qint64 m_line = 1;
    qint64 m_column = 1;
};
