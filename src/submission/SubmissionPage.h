#pragma once

#include <QWidget>

class ClickList;
class QAbstractItemModel;
class QLabel;
class QProgressBar;
class QPushButton;

// The "Submit" page: the progress of the engine in hand, the queue of engines left, and the
// buttons that start and cancel a run.
class SubmissionPage : public QWidget
{
    Q_OBJECT

public:
    explicit SubmissionPage(QWidget *parent = nullptr);

    // The rows of "Search Engines left to submit to", which the run takes off as it goes.
    QAbstractItemModel &queueModel();

    void setEngineInHand(const QString &label);
    // The bar names the engine in hand and its place in the run ("lycos.com, 3 of 24").
    void setPlaceInRun(const QString &label, int place, int total);
    // `value` is the run's percentage.
    void setProgress(float value);
    // While a run is busy it can be cancelled but not started again.
    void setRunning(bool running);

signals:
    void startRequested();
    void cancelRequested();

private:
    QLabel *m_lblengine = nullptr;
    QProgressBar *m_Prg = nullptr;
    ClickList *m_ToSubmit = nullptr;
    QPushButton *m_Command1 = nullptr;
    QPushButton *m_cmdcancel = nullptr;
};
