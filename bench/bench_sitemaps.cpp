// Announcing a site of 1,000,000 URLs from its sitemaps: a sitemap index of 20 gzip sitemaps of
// 50,000 URLs each, served from 127.0.0.1.
//
// First the command as a user runs it, `quorvel indexnow --dry-run --again`, timed from outside
// with its peak resident memory, side by side with Python 3's xml.etree.ElementTree.iterparse
// parsing the same sitemaps unpacked (iterparse_sitemaps.py beside this file), runs of the two
// taking turns. Then the pipeline inside one process, with a history of 1,000,000 received URLs
// to leave out what did not change (skipped with --command-only).
//
// bench_sitemaps [--quorvel PROGRAM] [--command-only | --serve]: PROGRAM is another build of the
// program, to compare two builds in the same conditions; --serve only serves the site, for a
// profiler to run the command against.
#include "history/SubmissionHistory.h"
#include "indexnow/IndexNowClient.h"
#include "sitemaps/SitemapReader.h"
#include "sitemaps/UrlCleaner.h"

#include "net/HttpClient.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int kFiles = 20;
constexpr int kUrlsPerFile = 50'000;
constexpr int kRepetitions = 3;
// The command and the baseline take turns this many times each; the medians are compared.
constexpr int kCommandRuns = 5;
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
                                 const Utf8List &urls, const QList<qint64> &lastModified)
{
    // The sitemap's instants are what the list keeps: no copy of the URLs.
    const AnnouncedUrlList announced(urls, lastModified);
    const SubmissionHistory::Filtered filtered = history.filter(kEndpoint, announced, kNow, false);
    Handed handed;
    handed.unchanged = filtered.unchanged;
    handed.recent = filtered.recent;
    QStringList batch;
    for (qsizetype start = 0; start < filtered.toSend.size(); start += kUrlsPerPost) {
        batch.clear();
        const qsizetype end = std::min(start + kUrlsPerPost, filtered.toSend.size());
        for (qsizetype i = start; i < end; ++i)
            batch.append(filtered.toSend.url(i));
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

PipelineRun runPipeline(const QUrl &origin, HttpClient *network, SubmissionHistory &history)
{
    PipelineRun run;
    QElapsedTimer timer;
    timer.start();
    SitemapReader reader(network);
    UrlCleaner cleaner(origin);
    QList<qint64> lastModified;
    QObject::connect(&reader, &SitemapReader::urlsRead, &reader,
                     [&](const SitemapEntries &entries) {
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct ChildRun
{
    bool ok = false; // started and exited with 0
    double ms = 0; // wall time, from before fork() to after its exit was collected
    double peakMegabytes = 0; // the child's own peak resident memory
};

// Runs `program` with standard output and standard error going to files, and measures it from
// outside: the wall time the caller waits, and the peak memory wait4() reports for that one
// child (QProcess tells neither). Linux counts into a child's peak what its parent had resident
// when it forked, so this runs in a small process of its own (--measure, below) and not in the
// benchmark, which holds the site's files.
ChildRun runMeasured(char **argv, const char *outPath, const char *errPath)
{
    ChildRun run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int outFd = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(126);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ms = timer.nsecsElapsed() / 1e6;
    run.peakMegabytes = usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Asks a small process of this program to run and measure `program`.
ChildRun measure(const QString &program, const QStringList &arguments, const QString &outPath,
                 const QString &errPath)
{
    QProcess launcher;
    launcher.start(QCoreApplication::applicationFilePath(),
                   QStringList { QStringLiteral("--measure"), outPath, errPath, program }
                       + arguments);
    ChildRun run;
    if (!launcher.waitForFinished(600'000) || launcher.exitCode() != 0)
        return run;
    const QList<QByteArray> words = launcher.readAllStandardOutput().trimmed().split(' ');
    run.ok = words.value(0) == "ok";
    run.ms = words.value(1).toDouble();
    run.peakMegabytes = words.value(2).toDouble();
    return run;
}

// Lines of the command's dry run: "<engine> (<address>): would post N URLs:", then one
// "  <url>" line per URL.
struct DryRunCount
{
    qint64 posts = 0;
    qint64 urls = 0;
};

DryRunCount countDryRun(const QString &path)
{
    DryRunCount count;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return count;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith("  "))
            ++count.urls;
        else if (line.contains("would post"))
            ++count.posts;
    }
    return count;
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
    std::printf("pipeline peak resident memory: %.0f MB\n", peakMegabytes());
    return 0;
}

int main(int argc, char *argv[])
{
    // bench_sitemaps --measure OUT ERR PROGRAM [ARGUMENT]...: before anything else is loaded.
    if (argc >= 5 && qstrcmp(argv[1], "--measure") == 0) {
        const ChildRun run = runMeasured(argv + 4, argv[2], argv[3]);
        std::printf("%s %f %f\n", run.ok ? "ok" : "failed", run.ms, run.peakMegabytes);
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--pipeline") == 0)
        return runPipelines(QUrl(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]));
    const QStringList arguments = app.arguments();
    QString program = QStringLiteral(QUORVEL_PROGRAM);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--quorvel"));
        at > 0 && at + 1 < arguments.size())
        program = arguments.at(at + 1);
    const bool commandOnly = arguments.contains(QStringLiteral("--command-only"));
    const bool serveOnly = arguments.contains(QStringLiteral("--serve"));
    // Debian's own Python first: a python3 earlier on the PATH may be a wrapper script that
    // adds its own start-up to every run.
    QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), { QStringLiteral("/usr/bin") });
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));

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
    QStringList unpackedFiles;
    for (int file = 0; file < kFiles; ++file) {
        const QByteArray name = "sitemap-" + QByteArray::number(file).rightJustified(2, '0');
        const QByteArray xml = sitemapFile(origin, file);
        unpackedFiles.append(dir.filePath(QString::fromLatin1(name + ".xml")));
        QFile unpacked(unpackedFiles.last());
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
    std::printf("sitemaps: %d files of %d URLs, %.1f MB gzip, %.1f MB unpacked\n", kFiles,
                kUrlsPerFile, packedBytes / 1e6, unpackedBytes / 1e6);

    // The program runs from a folder of its own, so its history (beside profiles.txt, beside
    // the program) is a fresh one and not the build's.
    const QString installed = dir.filePath(QStringLiteral("program/quorvel"));
    QDir(dir.path()).mkdir(QStringLiteral("program"));
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(installed).constData())
            != 0
        && !QFile::copy(program, installed)) {
        std::printf("%s: cannot be copied\n", qPrintable(program));
        return 1;
    }
    // The program's modules (the program itself behind its launcher, the HTTP client's way to
    // libcurl) go beside the copy, where the program looks for them too. A tree from before
    // either module has none to copy.
    const QFileInfo programInfo(program);
    for (const QString &name :
         { QStringLiteral("libquorvel-program.so"), QStringLiteral("libquorvel-curl.so") }) {
        for (const QString &module :
             { programInfo.dir().filePath(name),
               programInfo.dir().filePath(QStringLiteral("../modules/") + name) }) {
            if (!QFileInfo::exists(module))
                continue;
            const QString beside = dir.filePath(QStringLiteral("program/") + name);
            if (::link(QFile::encodeName(module).constData(), QFile::encodeName(beside).constData())
                    != 0
                && !QFile::copy(module, beside)) {
                std::printf("%s: cannot be copied\n", qPrintable(module));
                return 1;
            }
            break;
        }
    }
    const QStringList command { QStringLiteral("indexnow"),
                                QStringLiteral("--site"),
                                QString::fromLatin1(origin),
                                QStringLiteral("--key"),
                                kKey,
                                QStringLiteral("--sitemap"),
                                QString::fromLatin1(origin + "/sitemap-index.xml"),
                                QStringLiteral("--dry-run"),
                                QStringLiteral("--again") };
    const QStringList baseline = QStringList { QStringLiteral(ITERPARSE_SCRIPT) } + unpackedFiles;
    const QString outPath = dir.filePath(QStringLiteral("out.txt"));
    const QString errPath = dir.filePath(QStringLiteral("err.txt"));
    std::printf("quorvel %s, stdout to a file\n", qPrintable(command.join(QLatin1Char(' '))));
    std::fflush(stdout);
    if (serveOnly) {
        // For a profiler: the site stays up until the benchmark is stopped.
        std::printf("serving until stopped; the unpacked files are in %s\n",
                    qPrintable(dir.path()));
        std::fflush(stdout);
        site.wait();
        return 0;
    }
    std::vector<double> commandMs;
    std::vector<double> commandPeak;
    std::vector<double> pythonMs;
    for (int i = 0; i < kCommandRuns; ++i) {
        const ChildRun ours = measure(installed, command, outPath, errPath);
        if (!ours.ok) {
            QFile err(errPath);
            err.open(QIODevice::ReadOnly);
            std::printf("the command failed: %s\n", err.read(2000).constData());
            return 1;
        }
        commandMs.push_back(ours.ms);
        commandPeak.push_back(ours.peakMegabytes);
        if (python.isEmpty())
            continue;
        const ChildRun theirs =
            measure(python, baseline, dir.filePath(QStringLiteral("python.txt")), errPath);
        if (!theirs.ok) {
            std::printf("python3 iterparse failed\n");
            return 1;
        }
        pythonMs.push_back(theirs.ms);
    }
    const DryRunCount printed = countDryRun(outPath);
    std::printf("the command printed %lld URLs in %lld posts\n", printed.urls, printed.posts);
    std::printf("quorvel indexnow --dry-run --again: median %.0f ms (fastest %.0f); peak resident "
                "%.0f MB (median; goal: under 150)\n",
                median(commandMs), *std::min_element(commandMs.begin(), commandMs.end()),
                median(commandPeak));
    if (python.isEmpty()) {
        std::printf("python3 not found: no baseline\n");
    } else {
        QFile counted(dir.filePath(QStringLiteral("python.txt")));
        counted.open(QIODevice::ReadOnly);
        std::printf("python3 iterparse counted %s <loc>: median %.0f ms (fastest %.0f)\n",
                    counted.readAll().trimmed().split(' ').value(0).constData(), median(pythonMs),
                    *std::min_element(pythonMs.begin(), pythonMs.end()));
        std::printf("command / iterparse: %.2f (medians of %d, taking turns; goal: at most 0.50)\n",
                    median(commandMs) / median(pythonMs), kCommandRuns);
    }
    std::fflush(stdout);
    if (commandOnly) {
        site.quit();
        site.wait();
        return 0;
    }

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
    std::fflush(stdout);

    QProcess pipeline;
    pipeline.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pipeline.start(QCoreApplication::applicationFilePath(),
                   { QStringLiteral("--pipeline"), QString::fromLatin1(origin), historyFile });
    if (!pipeline.waitForFinished(600'000) || pipeline.exitCode() != 0) {
        std::printf("the pipeline did not finish\n");
        return 1;
    }
    for (const QByteArray &line : pipeline.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }

    site.quit();
    site.wait();
    return 0;
}
