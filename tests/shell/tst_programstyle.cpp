#include "shell/ProgramIcon.h"
#include "shell/ProgramStyle.h"
#include "shell/StartupWarmUp.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTest>

#include <memory>

#include <pthread.h>
#include <sched.h>

#include <zlib.h>

namespace {

// The largest difference of one colour channel between two pictures of the same size; -1 when
// their sizes differ.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({ largest, std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                                 std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                                 std::abs(qBlue(lineA[x]) - qBlue(lineB[x])),
                                 std::abs(qAlpha(lineA[x]) - qAlpha(lineB[x])) });
        }
    }
    return largest;
}

// A text box's panel and frame as `style` draws it, at `rect` of a white picture of
// `canvas` logical pixels at `density`.
QImage panel(const QStyle &style, const QSize &canvas, const QRect &rect, QStyle::State state,
             qreal density)
{
    QImage image(canvas * density, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(density);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionFrame option;
    option.rect = rect;
    option.state = state;
    option.palette = QApplication::palette();
    if (!(state & QStyle::State_Enabled))
        option.palette.setCurrentColorGroup(QPalette::Disabled);
    option.lineWidth = 1;
    style.drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter);
    return image;
}

} // namespace

class tst_ProgramStyle : public QObject
{
    Q_OBJECT

private slots:
    void lineEditFrameAsFusionDrawsIt_data();
    void lineEditFrameAsFusionDrawsIt();
    void iconsDrawAsTheirPictures_data();
    void iconsDrawAsTheirPictures();
    void picturesReadAsQtReadsThem();
    void damagedPicturesReadAsNone();
    void pictureReadAheadStandsInForItsFile();
    void warmUpReadsTheFirstFramesPictures();
    void warmUpLeavesTheCallersProcessorsAlone();
};

void tst_ProgramStyle::lineEditFrameAsFusionDrawsIt_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("state");
    QTest::addColumn<qreal>("density");
    const int enabled = QStyle::State_Enabled | QStyle::State_Active;
    // One size after another in several states: a drawing kept for one state must not stand in
    // for another.
    for (const QSize &size : { QSize(120, 24), QSize(41, 19), QSize(300, 31) }) {
        for (qreal density : { 1.0, 2.0 }) {
            const QByteArray at = QByteArray::number(size.width()) + "x"
                + QByteArray::number(size.height()) + " @" + QByteArray::number(density);
            QTest::newRow("enabled " + at) << size << enabled << density;
            QTest::newRow("focus " + at) << size << (enabled | QStyle::State_HasFocus) << density;
            QTest::newRow("disabled " + at) << size << int(QStyle::State_Active) << density;
        }
    }
}

// The frame kept and copied is the frame Fusion draws, in its place, the first time and from the
// cache alike (up to a rounding step of the anti-aliased edge).
void tst_ProgramStyle::lineEditFrameAsFusionDrawsIt()
{
    QFETCH(QSize, size);
    QFETCH(int, state);
    QFETCH(qreal, density);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ProgramStyle ours;
    QCOMPARE(ours.baseStyle()->name().toLower(), QStringLiteral("fusion"));
    const QSize canvas = size + QSize(13, 9);
    const QRect rect(QPoint(7, 5), size);
    const QImage expected = panel(*fusion, canvas, rect, QStyle::State(state), density);
    const QImage first = panel(ours, canvas, rect, QStyle::State(state), density);
    const QImage again = panel(ours, canvas, rect, QStyle::State(state), density);
    QVERIFY(expected != panel(*fusion, canvas, rect, QStyle::State(state ^ QStyle::State_HasFocus),
                              density)); // the states do look different
    const int firstDifference = largestDifference(first, expected);
    QVERIFY2(firstDifference >= 0 && firstDifference <= 2,
             qPrintable(QString::number(firstDifference)));
    const int againDifference = largestDifference(again, expected);
    QVERIFY2(againDifference >= 0 && againDifference <= 2,
             qPrintable(QString::number(againDifference)));
}

void tst_ProgramStyle::iconsDrawAsTheirPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("density");
    QTest::addColumn<int>("mode");
    for (const QString &name : { QStringLiteral("submit"), QStringLiteral("quorvel") }) {
        for (const QSize &size : { QSize(28, 28), QSize(24, 24), QSize(16, 16), QSize(64, 64) }) {
            for (qreal density : { 1.0, 2.0 }) {
                for (int mode : { QIcon::Normal, QIcon::Disabled }) {
                    QTest::addRow("%s %dpx @%g %s", qPrintable(name), size.width(), density,
                                  mode == QIcon::Normal ? "normal" : "disabled")
                        << name << size << density << mode;
                }
            }
        }
    }
}

// An icon that reads its pictures when first drawn draws as the icon of both pictures read at
// once: the picture of the screen's density, made smaller to fit, greyed when disabled.
void tst_ProgramStyle::iconsDrawAsTheirPictures()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(qreal, density);
    QFETCH(int, mode);
    QIcon whole;
    const QPixmap small = pngPixmap(QStringLiteral(":/quorvel/icons/%1.png").arg(name));
    QPixmap large = pngPixmap(QStringLiteral(":/quorvel/icons/%1@2x.png").arg(name));
    QVERIFY(!small.isNull() && !large.isNull());
    large.setDevicePixelRatio(2);
    whole.addPixmap(small);
    whole.addPixmap(large);

    const QIcon icon = programIcon(name);
    QCOMPARE(icon.availableSizes(), whole.availableSizes());
    QCOMPARE(icon.actualSize(size), whole.actualSize(size));
    const QImage expected =
        whole.pixmap(size, density, QIcon::Mode(mode)).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    const QImage drawn = icon.pixmap(size, density, QIcon::Mode(mode))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), expected.size());
    QCOMPARE(drawn.devicePixelRatio(), expected.devicePixelRatio());
    QCOMPARE(largestDifference(drawn, expected), 0);
}

// The program's own PNG reader gives every picture it reads (the program's icons, and Qt's own
// pictures that the style draws) as Qt's image reader gives it, pixel for pixel, once both are
// pixmaps.
void tst_ProgramStyle::picturesReadAsQtReadsThem()
{
    QStringList files;
    for (const QString &folder :
         { QStringLiteral(":/quorvel/icons"), QStringLiteral(":/qt-project.org/styles/commonstyle/images") }) {
        const QStringList names = QDir(folder).entryList({ QStringLiteral("*.png") }, QDir::Files);
        QVERIFY2(!names.isEmpty(), qPrintable(folder));
        for (const QString &name : names)
            files.append(folder + u'/' + name);
    }
    for (const QString &file : std::as_const(files)) {
        QImageReader reader(file);
        const QImage expected = QPixmap::fromImage(reader.read()).toImage().convertToFormat(
            QImage::Format_ARGB32);
        QVERIFY2(!expected.isNull(), qPrintable(file));
        QCOMPARE(pngSize(file), expected.size());
        const QImage read = pngPixmap(file).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(largestDifference(read, expected) == 0, qPrintable(file));
    }
}

void tst_ProgramStyle::damagedPicturesReadAsNone()
{
    QFile good(QStringLiteral(":/quorvel/icons/submit.png"));
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray png = good.readAll();
    // A header that claims a picture of 100,000 by 1 pixels, its checksum made to match.
    QByteArray wide = png;
    qToBigEndian<quint32>(100000, wide.data() + 16);
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(wide.constData() + 12), 17)),
                          wide.data() + 29);
    QTemporaryDir dir;
    const QList<std::pair<const char *, QByteArray>> cases = {
        { "empty", QByteArray() },
        { "text", QByteArray("not a picture") },
        { "cut in its header", png.left(20) },
        { "cut in its pixels", png.left(png.size() / 2) },
        { "too wide", wide },
    };
    for (const auto &[name, bytes] : cases) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        QVERIFY2(pngPixmap(file).isNull(), name);
    }
    QVERIFY(!pngSize(dir.filePath(QStringLiteral("too wide"))).isValid());
    QVERIFY(!pngSize(dir.filePath(QStringLiteral("text"))).isValid());
    QVERIFY(pngPixmap(dir.filePath(QStringLiteral("missing"))).isNull());
}

// A picture read ahead is what pngSize() and the next pngPixmap() of its file give; after
// that the file is read again.
void tst_ProgramStyle::pictureReadAheadStandsInForItsFile()
{
    const QString file = programIconFile(QStringLiteral("about"), false);
    const QSize ownSize = pngSize(file);
    QImage standIn(5, 3, QImage::Format_ARGB32);
    standIn.fill(qRgba(10, 20, 30, 255));
    keepReadPictures({ { file, standIn } });

    QCOMPARE(pngSize(file), QSize(5, 3));
    QCOMPARE(pngSize(file), QSize(5, 3));
    QCOMPARE(pngPixmap(file).toImage().convertToFormat(QImage::Format_ARGB32), standIn);
    QCOMPARE(pngSize(file), ownSize);
    QCOMPARE(pngPixmap(file).size(), ownSize);
}

// The warm-up reads the pictures the first window draws at start (every icon of the program at
// one density, and the pictures the style draws its group box and tool bar button from), and
// each is the picture its file holds.
void tst_ProgramStyle::warmUpReadsTheFirstFramesPictures()
{
    StartupWarmUp warmUp;
    warmUp.finish();
    QStringList expected = ProgramStyle::picturesAtStart();
    for (const char *icon :
         { "about", "engines", "profile", "quorvel", "sitedata", "submit", "website" })
        expected.append(programIconFile(QLatin1String(icon), false));
    QStringList read = warmUp.picturesRead();
    read.sort();
    expected.sort();
    QCOMPARE(read, expected);
    for (const QString &file : std::as_const(read)) {
        const QImage own = QPixmap::fromImage(pngImage(file)).toImage();
        QVERIFY2(!own.isNull(), qPrintable(file));
        QVERIFY2(largestDifference(pngPixmap(file).toImage(), own) == 0, qPrintable(file));
    }
}

// The warm-up's thread is kept off the processor the window's thread is on, and only it: the
// window's thread may run where it could before, and with a single processor to run on the work
// is still done, on that processor.
void tst_ProgramStyle::warmUpLeavesTheCallersProcessorsAlone()
{
    const auto affinity = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        pthread_getaffinity_np(pthread_self(), sizeof set, &set);
        return set;
    };
    const cpu_set_t before = affinity();
    QStringList readWithEveryProcessor;
    {
        StartupWarmUp warmUp;
        warmUp.finish();
        readWithEveryProcessor = warmUp.picturesRead();
        QVERIFY(!readWithEveryProcessor.isEmpty());
    }
    cpu_set_t after = affinity();
    QVERIFY(CPU_EQUAL(&before, &after));

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    QStringList read;
    {
        StartupWarmUp warmUp;
        warmUp.finish();
        read = warmUp.picturesRead();
    }
    after = affinity();
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    QVERIFY(CPU_EQUAL(&one, &after));
    QCOMPARE(read.size(), readWithEveryProcessor.size());
}

QTEST_MAIN(tst_ProgramStyle)
#include "tst_programstyle.moc"
