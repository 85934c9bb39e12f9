// Reads a sitemap index of 20 gzip sitemaps of 50,000 URLs each (1,000,000 URLs) from a server
// on 127.0.0.1, keeps the URLs changed since a date, cleans them, leaves out what a history of
// 1,000,000 received URLs already holds, builds the posts (sending none), and prints the time and
// the peak memory; then times python3's xml.etree.ElementTree.iterparse on the same files unpacked,
// parsing only, for comparison.

#include "indexnow/IndexNowClient.h"
#include "sitemaps/SitemapReader.h"
#include "history/SubmissionHistory.h"
#include "sitemaps/UrlCleaner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include "net/HttpClient.h"
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <zlib.h>

namespace {

constexpr int kFiles = 20;
constexpr int kUrlsPerFile = 50'000;
constexpr int kRepetitions = 3;
// Half of the URLs are dated before this day and are left out by the filter.
const QDate kChangedSince(2024, 7, 1);
// The history already holds every URL of the site, received on this day, so the URLs changed
// after it are sent again and the others are left out.
const QDateTime kSentAt(QDate(2024, 9, 1), QTime(12, 0), Qt::UTC);
const QDateTime kNow(QDate(2024, 12, 1), QTime(12, 0), Qt::UTC);
const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr qsizetype kUrlsPerPost = 10'000;

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

QByteArray gzip(const QByteArray &data)
{
    z_stream stream {};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// One sitemap as a site generator writes it: pretty-printed, every URL dated, dates with and
// without a time, half of them before kChangedSince.
QByteArray sitemapFile(const QByteArray &origin, int file)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    xml.reserve(kUrlsPerFile * 150);
    for (int i = 0; i < kUrlsPerFile; ++i) {
        const int month = (i % 2 == 0) ? 3 + i % 3 : 7 + i % 5;
        const QByteArray day = QByteArray::number(1 + i % 28).rightJustified(2, '0');
        xml += "  <url>\n    <loc>" + origin + "/section-" + QByteArray::number(file) + "/article-"
            + QByteArray::number(i) + "-a-readable-title.html</loc>\n" + "    <lastmod>2024-"
            + QByteArray::number(month).rightJustified(2, '0') + "-" + day
            + (i % 3 == 0 ? QByteArray("T10:15:00+02:00") : QByteArray())
            + "</lastmod>\n    <changefreq>weekly</changefreq>\n  </url>\n";
    }
    return xml + "</urlset>\n";
}

// The site: a server in a thread of its own, so that serving takes nothing from the reader's
// time on the main thread.
class SiteThread : public QThread
{
public:
    quint16 startServing()
    {
        start();
        m_ready.acquire();
        return m_port;
    }
    void setFiles(const QHash<QByteArray, QByteArray> &files)
    {
        QMutexLocker lock(&m_mutex);
        m_files = files;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { answer(socket); });
            }
        });
        m_ready.release();
        exec();
    }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0;
             end = buffer.indexOf("\r\n\r\n")) {
            const QByteArray path = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
            buffer.remove(0, end + 4);
            QByteArray body;
            {
                QMutexLocker lock(&m_mutex);
                body = m_files.value(path);
            }
            const QByteArray status = body.isNull() ? "404 Not Found" : "200 OK";
            socket->write("HTTP/1.1 " + status
                          + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            socket->write(body);
        }
    }

    QSemaphore m_ready;
    quint16 m_port = 0;
    QMutex m_mutex;
    QHash<QByteArray, QByteArray> m_files;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The rest of the announcement: leave out what the engine already received, then cut the posts
// of at most 10,000 URLs. Returns how many URLs the posts hold and counts the posts.
struct Handed
{
    qsizetype urls = 0;
    qsizetype posts = 0;
    int unchanged = 0;
    int recent = 0;
};

Handed checkHistoryAndBuildPosts(SubmissionHistory &history, const QUrl &origin,
                                 const QStringList &urls, const QList<qint64> &lastModified)
{
    QList<AnnouncedUrl> announced;
    announced.reserve(urls.size());
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const qint64 ms = lastModified.value(i, SitemapEntry::kNoDate);
        announced.append({ urls.at(i),
                           ms == SitemapEntry::kNoDate
                               ? QDateTime()
                               : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) });
    }
    const SubmissionHistory::Filtered filtered = history.filter(kEndpoint, announced, kNow, false);
    Handed handed;
    handed.unchanged = filtered.unchanged;
    handed.recent = filtered.recent;
    QStringList batch;
    for (qsizetype start = 0; start < filtered.toSend.size(); start += kUrlsPerPost) {
        batch.clear();
        const qsizetype end = std::min(start + kUrlsPerPost, filtered.toSend.size());
        for (qsizetype i = start; i < end; ++i)
            batch.append(filtered.toSend.at(i).url);
        const IndexNowClient::Body body =
            IndexNowClient::buildBody(origin.host(), kKey, QString(), batch);
        if (!body.error.isEmpty())
            std::printf("  post not built: %s\n", qPrintable(body.error));
        handed.urls += batch.size();
        ++handed.posts;
    }
    return handed;
}

struct PipelineRun
{
    double ms = 0;
    SitemapReader::Report report;
    UrlCleanResult cleaned;
    Handed handed;
};

PipelineRun runPipeline(const QUrl &origin, HttpClient *network,
                        SubmissionHistory &history)
{
    PipelineRun run;
    QElapsedTimer timer;
    timer.start();
    SitemapReader reader(network);
    UrlCleaner cleaner(origin);
    QList<qint64> lastModified;
    QObject::connect(&reader, &SitemapReader::urlsRead, &reader,
                     [&](const QList<SitemapEntry> &entries) {
                         for (const SitemapEntry &entry : entries) {
                             if (cleaner.add(entry.loc))
                                 lastModified.append(entry.lastModifiedMs);
                         }
                     });
    QEventLoop loop;
    QObject::connect(&reader, &SitemapReader::finished, &loop, &QEventLoop::quit);
    reader.start(origin, QStringLiteral("/sitemap-index.xml"), kChangedSince);
    loop.exec();
    run.cleaned = cleaner.takeResult();
    run.handed = checkHistoryAndBuildPosts(history, origin, run.cleaned.kept, lastModified);
    run.ms = timer.nsecsElapsed() / 1e6;
    run.report = reader.report();
    return run;
}

const char *kPythonParse = R"(import glob, sys, time
import xml.etree.ElementTree as ET
LOC = '{http://www.sitemaps.org/schemas/sitemap/0.9}loc'
start = time.perf_counter()
count = 0
for path in sorted(glob.glob(sys.argv[1] + '/sitemap-*.xml')):
    for event, element in ET.iterparse(path):
        if element.tag == LOC:
            count += 1
print(count, (time.perf_counter() - start) * 1000)
)";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// The pipeline runs in a process of its own, so that its peak memory is its own and not the
// generated files' or the server's.
int runPipelines(const QUrl &origin, const QString &historyFile)
{
    SubmissionHistory history(historyFile);
    if (!history.isOpen()) {
        std::printf("history: %s\n", qPrintable(history.error()));
        return 1;
    }
    HttpClient network;
    std::vector<double> pipelineMs;
    for (int i = 0; i < kRepetitions; ++i) {
        PipelineRun run = runPipeline(origin, &network, history);
        pipelineMs.push_back(run.ms);
        if (i + 1 < kRepetitions)
            continue;
        std::printf("read %lld URLs, %lld changed since %s, %lld after cleaning\n",
                    run.report.urlsFound, run.report.urlsKept,
                    qPrintable(kChangedSince.toString(Qt::ISODate)),
                    qint64(run.cleaned.kept.size()));
        std::printf("history left out %d unchanged and %d recent; %lld URLs in %lld posts\n",
                    run.handed.unchanged, run.handed.recent, qint64(run.handed.urls),
                    qint64(run.handed.posts));
        for (const QString &message : std::as_const(run.report.messages))
            std::printf("  reader said: %s\n", qPrintable(message));
    }
    std::printf("pipeline (read, unpack, parse, filter, clean, history, posts): fastest %.0f ms, "
                "median %.0f ms\n",
                *std::min_element(pipelineMs.begin(), pipelineMs.end()), median(pipelineMs));
    std::printf("fastest %f\n", *std::min_element(pipelineMs.begin(), pipelineMs.end()));
    std::printf("peak %f\n", peakMegabytes());
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--pipeline") == 0)
        return runPipelines(QUrl(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]));

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    SiteThread site;
    const quint16 port = site.startServing();
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port);

    QHash<QByteArray, QByteArray> files;
    QByteArray index = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    qint64 packedBytes = 0;
    qint64 unpackedBytes = 0;
    for (int file = 0; file < kFiles; ++file) {
        const QByteArray name = "sitemap-" + QByteArray::number(file).rightJustified(2, '0');
        const QByteArray xml = sitemapFile(origin, file);
        QFile unpacked(dir.filePath(QString::fromLatin1(name + ".xml")));
        if (!unpacked.open(QIODevice::WriteOnly) || unpacked.write(xml) != xml.size())
            return 1;
        const QByteArray packed = gzip(xml);
        files.insert("/" + name + ".xml.gz", packed);
        packedBytes += packed.size();
        unpackedBytes += xml.size();
        index += "  <sitemap><loc>" + origin + "/" + name + ".xml.gz</loc></sitemap>\n";
    }
    files.insert("/sitemap-index.xml", index + "</sitemapindex>\n");
    site.setFiles(files);
    files.clear();

    const QString historyFile = dir.filePath(QStringLiteral("quorvel.sqlite"));
    {
        QElapsedTimer filling;
        filling.start();
        SubmissionHistory history(historyFile);
        QList<AnnouncedUrl> batch;
        for (int file = 0; file < kFiles; ++file) {
            for (int i = 0; i < kUrlsPerFile; ++i) {
                batch.append({ QString::fromLatin1(origin + "/section-" + QByteArray::number(file)
                                                   + "/article-" + QByteArray::number(i)
                                                   + "-a-readable-title.html"),
                               QDateTime() });
                if (batch.size() == kUrlsPerPost) {
                    if (!history.recordBatch(kEndpoint, QStringLiteral("127.0.0.1"), batch, 200,
                                             kSentAt)) {
                        std::printf("history: %s\n", qPrintable(history.error()));
                        return 1;
                    }
                    batch.clear();
                }
            }
        }
        std::printf("history: %d URLs recorded as received in %.0f s\n", kFiles * kUrlsPerFile,
                    filling.elapsed() / 1000.0);
    }
    std::printf("sitemaps: %d files of %d URLs, %.1f MB gzip, %.1f MB unpacked\n", kFiles,
                kUrlsPerFile, packedBytes / 1e6, unpackedBytes / 1e6);
    std::fflush(stdout);

    QProcess pipeline;
    pipeline.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pipeline.start(QCoreApplication::applicationFilePath(),
                   { QStringLiteral("--pipeline"), QString::fromLatin1(origin), historyFile });
    if (!pipeline.waitForFinished(600'000) || pipeline.exitCode() != 0) {
        std::printf("the pipeline did not finish\n");
        return 1;
    }
    double ours = 0;
    double peak = 0;
    for (const QByteArray &line : pipeline.readAllStandardOutput().split('\n')) {
        if (line.startsWith("fastest "))
            ours = line.mid(8).toDouble();
        else if (line.startsWith("peak "))
            peak = line.mid(5).toDouble();
        else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }

    QFile script(dir.filePath(QStringLiteral("parse.py")));
    if (!script.open(QIODevice::WriteOnly) || script.write(kPythonParse) < 0)
        return 1;
    script.close();
    std::vector<double> pythonMs;
    for (int i = 0; i < kRepetitions; ++i) {
        QProcess python;
        python.start(QStringLiteral("python3"), { script.fileName(), dir.path() });
        if (!python.waitForFinished(600'000) || python.exitCode() != 0) {
            std::printf("python3 iterparse: could not run (%s)\n",
                        qPrintable(python.errorString()));
            return 0;
        }
        const QList<QByteArray> words = python.readAllStandardOutput().trimmed().split(' ');
        if (i == 0)
            std::printf("python3 iterparse counted %s <loc>\n", words.value(0).constData());
        pythonMs.push_back(words.value(1).toDouble());
    }
    const double best = *std::min_element(pythonMs.begin(), pythonMs.end());
    std::printf("python3 iterparse (parsing only): fastest %.0f ms, median %.0f ms\n", best,
                median(pythonMs));
    std::printf("pipeline / parse: %.2f (goal: at most 0.50); peak %.0f MB (goal: under 300)\n",
                ours / best, peak);

    site.quit();
    site.wait();
    return 0;
}
