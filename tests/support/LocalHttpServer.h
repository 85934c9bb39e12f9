#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP server on 127.0.0.1 for tests. It records the raw request line of every request
// ("GET /path?query HTTP/1.1") and answers with the status it is told, or not at all.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Answer, Silent };

    explicit LocalHttpServer(QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString host() const;

    void setMode(Mode mode) { m_mode = mode; }
    // The status line sent back, such as "200 OK" or "404 Not Found".
    void setStatus(const QByteArray &status) { m_status = status; }
    // Every request for another path is sent on to `path` with a redirect first.
    void setRedirectTo(const QByteArray &path, const QByteArray &status = "302 Found")
    {
        m_redirectTo = path;
        m_redirectStatus = status;
    }
    // Every request is answered with exactly these bytes, whatever the status and redirect say.
    void setRawAnswer(const QByteArray &answer) { m_rawAnswer = answer; }

    const QList<QByteArray> &requestLines() const { return m_requestLines; }

private:
    void onNewConnection();

    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    QByteArray m_status = "200 OK";
    QByteArray m_redirectTo;
    QByteArray m_redirectStatus;
    QByteArray m_rawAnswer;
    QList<QByteArray> m_requestLines;
    QHash<QTcpSocket *, QByteArray> m_buffers; // what each connection sent and was not yet read
};
