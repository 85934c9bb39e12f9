#include "ProgramIcon.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtEndian>

#include <optional>

#include <png.h>

namespace {

// The program's pictures are icons of a few kilobytes; a larger file is no picture of ours.
constexpr qint64 kMaxPngBytes = 1024 * 1024;
constexpr quint32 kMaxPngSide = 1024;

// The PNG file's chunks that make its pixels: libpng's simple reader turns a picture whose
// gAMA, cHRM or iCCP says another colour space than sRGB into sRGB, where Qt's reader, and so
// every picture the program drew before, takes the pixels as they are. Qt's own pictures carry
// such chunks (gAMA 55000). Empty when the chunks do not fit the file.
QByteArray pixelChunks(const QByteArray &file)
{
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (!file.startsWith(QByteArrayView(kSignature, 8)))
        return {};
    QByteArray kept = file.first(8);
    for (qsizetype at = 8; at < file.size();) {
        if (file.size() - at < 12)
            return {};
        const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
        if (length > quint32(file.size() - at - 12))
            return {};
        const QByteArrayView type(file.constData() + at + 4, 4);
        const qsizetype chunk = 12 + qsizetype(length);
        if (type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT"
            || type == "IEND")
            kept += QByteArrayView(file.constData() + at, chunk);
        at += chunk;
    }
    return kept;
}

// The file's bytes and libpng's reading of its header; `image.opaque` is null when it failed.
struct PngFile
{
    QByteArray bytes;
    png_image image {};

    explicit PngFile(const QString &file)
    {
        image.version = PNG_IMAGE_VERSION;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxPngBytes)
            return;
        bytes = pixelChunks(in.read(kMaxPngBytes));
        if (bytes.isEmpty())
            return;
        if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
            return; // libpng has let go of what it held
        if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide
            || image.height > kMaxPngSide)
            png_image_free(&image);
    }
    ~PngFile() { png_image_free(&image); }
    PngFile(const PngFile &) = delete;
    PngFile &operator=(const PngFile &) = delete;

    bool isRead() const { return image.opaque != nullptr; }
};

// Pictures read ahead, by file; only the window's thread touches it.
QHash<QString, QImage> &keptPictures()
{
    static QHash<QString, QImage> pictures;
    return pictures;
}

} // namespace

QImage pngImage(const QString &file)
{
    PngFile png(file);
    if (!png.isRead())
        return {};
    // 8 bits a channel in the order of QImage's ARGB32, which is one 32-bit word a pixel.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png.image.format = PNG_FORMAT_BGRA;
#else
    png.image.format = PNG_FORMAT_ARGB;
#endif
    QImage picture(int(png.image.width), int(png.image.height), QImage::Format_ARGB32);
    if (picture.isNull()
        || !png_image_finish_read(&png.image, nullptr, picture.bits(),
                                  png_int_32(picture.bytesPerLine()), nullptr))
        return {};
    return picture;
}

QPixmap pngPixmap(const QString &file)
{
    QHash<QString, QImage> &kept = keptPictures();
    if (const auto found = kept.find(file); found != kept.end()) {
        QImage picture = std::move(*found);
        kept.erase(found);
        return QPixmap::fromImage(std::move(picture));
    }
    return QPixmap::fromImage(pngImage(file));
}

QSize pngSize(const QString &file)
{
    const QHash<QString, QImage> &kept = keptPictures();
    if (const auto found = kept.constFind(file); found != kept.cend())
        return found->size();
    const PngFile png(file);
    return png.isRead() ? QSize(int(png.image.width), int(png.image.height)) : QSize();
}

void keepReadPictures(QHash<QString, QImage> pictures)
{
    keptPictures().insert(std::move(pictures));
}

QString programIconFile(const QString &name, bool large)
{
    return QStringLiteral(":/quorvel/icons/%1%2.png")
        .arg(name, large ? QStringLiteral("@2x") : QString());
}

namespace {

// Draws as an icon of the two pictures added with QIcon::addPixmap() would, but reads each
// picture at its first use. The size of the small one comes from its header, which is read
// without unpacking the picture.
class ProgramIconEngine final : public QIconEngine
{
public:
    explicit ProgramIconEngine(const QString &name)
        : m_small { programIconFile(name, false), std::nullopt }
        , m_large { programIconFile(name, true), std::nullopt }
    { }

    QIconEngine *clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuorvelProgramIcon"); }
    bool isNull() override { return baseSize().isEmpty(); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        if (baseSize().isEmpty())
            return {};
        QList<QSize> sizes { baseSize() };
        if (QFile::exists(m_large.file))
            sizes.append(baseSize() * 2);
        return sizes;
    }

    // As an icon of added pictures: a picture is never made larger, and the one of the asked
    // density is taken, the small one where no density is given.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const QSize picture = baseSize();
        return picture.width() <= size.width() && picture.height() <= size.height()
            ? picture
            : picture.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const bool large = scale > 1.0 && QFile::exists(m_large.file);
        const quint64 key = (quint64(size.width()) << 40) | (quint64(size.height()) << 16)
            | (quint64(large) << 8) | quint64(mode);
        if (const auto found = m_drawn.constFind(key); found != m_drawn.cend())
            return *found;
        QPixmap drawn = picture(large ? m_large : m_small);
        if (drawn.isNull())
            return drawn;
        if (drawn.width() > size.width() || drawn.height() > size.height())
            drawn = drawn.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Disabled and selected icons look as the style makes them of any other icon.
        if (mode != QIcon::Normal && QApplication::style()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            const QPixmap generated =
                QApplication::style()->generatedIconPixmap(mode, drawn, &option);
            if (!generated.isNull())
                drawn = generated;
        }
        m_drawn.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal density = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * density, mode, state, density));
    }

private:
    struct Picture
    {
        QString file;
        std::optional<QPixmap> read;
    };

    QSize baseSize()
    {
        if (!m_baseSize)
            m_baseSize = pngSize(m_small.file);
        return *m_baseSize;
    }

    static const QPixmap &picture(Picture &picture)
    {
        if (!picture.read)
            picture.read = pngPixmap(picture.file);
        return *picture.read;
    }

    Picture m_small;
    Picture m_large;
    std::optional<QSize> m_baseSize;
    QHash<quint64, QPixmap> m_drawn; // by size, picture and mode
};

} // namespace

QIcon programIcon(const QString &name)
{
    return QIcon(new ProgramIconEngine(name));
}
