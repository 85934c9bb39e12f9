#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl-C (SIGINT) as a Qt signal. The signal handler only writes a byte into a pipe; the event
// loop reads it and emits requested(), so a command ends its work in ordinary code: the request
// in hand is given up, what happened is still printed and the program returns from main(),
// leaving nothing half written. Only one Interruption exists at a time.
class Interruption : public QObject
{
    Q_OBJECT

public:
    explicit Interruption(QObject *parent = nullptr);
    // Gives SIGINT back to what handled it before.
    ~Interruption() override;

    bool isRequested() const { return m_requested; }

signals:
    // Ctrl-C was pressed; emitted once, later presses are ignored.
    void requested();

private:
    void onPipeReadable();

    QSocketNotifier *m_notifier = nullptr;
    bool m_requested = false;
};
