#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The two files the main window reads once at start-up: categ.txt, the site categories, and
// rtfload.txt, the report box's opening text. Both may have been written on Windows
// (Windows-1252, CR LF) or on Linux (UTF-8, LF). Neither has to exist: a missing or unreadable
// file reads as nothing, so the window always opens.

// The path of the first readable file called `name` in `folders`, searched in order; empty when
// there is none.
QString findDataFile(const QStringList &folders, const QString &name);

// One category per line, each taken whole: nothing is trimmed and an empty line is an empty
// category. Lines may end in CR LF, LF or CR; a break after the last line adds no entry. The
// entries keep the order of the file.
QStringList parseCategoryLines(const QByteArray &bytes);

// The categories of the first categ.txt in `folders`; none when there is no such file.
QStringList readCategories(const QStringList &folders);

// The text of rtfload.txt, at most its first MiB, with every line ending as LF. It is taken from
// the folder that holds the categ.txt in use, so the two always come from the same place; only
// when no categ.txt exists are `folders` searched for it in order. Empty when it is missing.
QString readStartupReport(const QStringList &folders);
