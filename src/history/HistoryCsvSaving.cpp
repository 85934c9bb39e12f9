/*
 * Writes the filtered history to a CSV file page by page. begin() opens the file, counts the rows
 * and writes the header, writeSlice() adds one page, and commit(), fail() or cancel() leads to
 * end(), which stores the result and emits finished(). start() drives the pages with a
 * zero-interval timer that nextSlice() rearms, while runToEnd() loops over the same steps and can
 * take over a save already started.
 */
#include "HistoryCsvSaving.h"

#include "HistoryCsv.h"
#include "HistoryTableModel.h"

#include <QSaveFile>

HistoryCsvSaving::HistoryCsvSaving(HistoryTableModel *model, const QString &path, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_path(path)
{
    // The filter is copied here, so changing it in the window later does not alter which rows are
    // saved.
    if (model)
        m_filter = model->filter();
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &HistoryCsvSaving::nextSlice);
}

// A QSaveFile that is never committed takes its temporary file with it.
HistoryCsvSaving::~HistoryCsvSaving() = default;

void HistoryCsvSaving::start()
{
    if (m_started)
        return;
    m_started = true;
    QString why;
    if (!begin(&why)) {
        fail(why);
        return;
    }
    emit progressed(m_written, m_total);
    if (!m_finished)
        m_next.start();
}

SavedFile HistoryCsvSaving::runToEnd()
{
    if (!m_started) {
        m_started = true;
        QString why;
        if (!begin(&why))
            fail(why);
    }
    // After start() a slice may be waiting on the timer; it is stopped so that this loop alone
    // writes the rest.
    m_next.stop();
    while (!m_finished) {
        bool done = false;
        QString why;
        if (!writeSlice(&done, &why))
            fail(why);
        else if (done)
            commit();
    }
    return m_result;
}

void HistoryCsvSaving::cancel()
{
    if (m_finished)
        return;
    m_cancelled = true;
    // Makes a later start() return at once, also when the save had not begun.
    m_started = true;
    if (m_file)
        m_file->cancelWriting();
    end({ false, {} });
}

bool HistoryCsvSaving::begin(QString *why)
{
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        *why = m_file->errorString();
        return false;
    }
    if (!m_model) {
        *why = tr("the history is not open");
        return false;
    }
    if (!m_model->countRows(m_filter, &m_total, why))
        return false;
    QStringList header;
    for (int column = 0; column < HistoryTableModel::ColumnCount; ++column)
        header.append(m_model->headerData(column, Qt::Horizontal).toString());
    const QByteArray line = HistoryCsv::record(header);
    if (m_file->write(line) != line.size()) {
        *why = m_file->errorString();
        return false;
    }
    return true;
}

bool HistoryCsvSaving::writeSlice(bool *done, QString *why)
{
    if (!m_model) {
        *why = tr("the history was closed");
        return false;
    }
    QList<HistoryTableModel::Record> rows;
    if (!m_model->readPage(m_filter, m_after, kSliceRows, &rows, why))
        return false;
    QByteArray lines;
    for (const HistoryTableModel::Record &row : std::as_const(rows))
        lines +=
            HistoryCsv::record(m_model->rowTexts(row.sentAt, row.endpoint, row.url, row.status));
    if (m_file->write(lines) != lines.size()) {
        *why = m_file->errorString();
        return false;
    }
    m_written += rows.size();
    // An empty page keeps the last position. With 4000 rows the two full pages do not set *done,
    // and a third, empty one does; with 4500 the third page of 500 does.
    if (!rows.isEmpty())
        m_after = rows.constLast().position;
    *done = rows.size() < kSliceRows;
    return true;
}

void HistoryCsvSaving::nextSlice()
{
    if (m_finished)
        return;
    bool done = false;
    QString why;
    if (!writeSlice(&done, &why)) {
        fail(why);
        return;
    }
    if (done) {
        commit();
        return;
    }
    // What is told here may turn the event loop (a modal progress dialog does) and cancel.
    emit progressed(m_written, m_total);
    if (!m_finished)
        m_next.start();
}

void HistoryCsvSaving::commit()
{
    if (!m_file->commit()) {
        end(SavedFile::failed(m_path, m_file->errorString()));
        return;
    }
    emit progressed(m_written, m_total);
    end({ true, {} });
}

void HistoryCsvSaving::fail(const QString &why)
{
    if (m_file)
        m_file->cancelWriting();
    // The file's own error is read here because end() drops m_file.
    end(SavedFile::failed(m_path, why.isEmpty() && m_file ? m_file->errorString() : why));
}

void HistoryCsvSaving::end(const SavedFile &result)
{
    // Everything is settled before finished() goes out, so a slot can read result() at once.
    m_next.stop();
    m_file.reset();
    m_result = result;
    m_finished = true;
    emit finished();
}
