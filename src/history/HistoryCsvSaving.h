#pragma once

#include "HistoryQuery.h"
#include "system/SavedFile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class HistoryTableModel;
class QSaveFile;

// "Save as CSV" of the rows the History window's filters pick, a slice of rows at a time with a
// turn of the event loop between slices, so that a history of a million rows, seconds of work,
// leaves the window drawing itself and its Cancel button working. The slices are pages of the
// model's own connection, read in the order the table shows them; nothing of the connection is
// held between them. The file is whole or not there: the rows go to a QSaveFile, committed after
// the last slice, and a cancel or a failure leaves what was at the path before.
class HistoryCsvSaving : public QObject
{
    Q_OBJECT

public:
    // Rows per turn of the event loop: a few milliseconds of work, so the window answers at once,
    // and enough that asking the database once per slice costs little.
    static constexpr int kSliceRows = 2000;

    // Saves what `model` shows now (its filter is read here) to `path`.
    HistoryCsvSaving(HistoryTableModel *model, const QString &path, QObject *parent = nullptr);
    ~HistoryCsvSaving() override;

    // Opens the file and writes the header; the slices follow as the event loop turns, and
    // finished() comes once at the end, also when the file cannot be opened.
    void start();
    // Writes what is left without the event loop, for a caller that waits anyway.
    SavedFile runToEnd();
    // Stops at once; the file is left as it was before. finished() follows.
    void cancel();

    bool isFinished() const { return m_finished; }
    bool wasCancelled() const { return m_cancelled; }
    // The outcome once finished; a cancelled save is not ok, with no error to tell.
    const SavedFile &result() const { return m_result; }
    qint64 rowsWritten() const { return m_written; }
    // How many rows the filter picked when the save began.
    qint64 rowsTotal() const { return m_total; }

signals:
    void progressed(qint64 written, qint64 total);
    void finished();

private:
    bool begin(QString *why);
    // Writes the next slice; false with *why on failure. *done when no row is left.
    bool writeSlice(bool *done, QString *why);
    void nextSlice();
    void commit();
    void fail(const QString &why);
    void end(const SavedFile &result);

    QPointer<HistoryTableModel> m_model;
    QString m_path;
    HistoryQuery m_filter;
    std::unique_ptr<QSaveFile> m_file;
    std::optional<HistoryQuery::Position> m_after;
    QTimer m_next;
    qint64 m_written = 0;
    qint64 m_total = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_cancelled = false;
    SavedFile m_result;
};
