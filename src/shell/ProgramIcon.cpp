#include "ProgramIcon.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <optional>

QPixmap pngPixmap(const QString &file)
{
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

namespace {

// Draws as an icon of the two pictures added with QIcon::addPixmap() would, but reads each
// picture at its first use. The size of the small one comes from its header, which is read
// without unpacking the picture.
class ProgramIconEngine final : public QIconEngine
{
public:
    explicit ProgramIconEngine(const QString &name)
        : m_small { QStringLiteral(":/quorvel/icons/%1.png").arg(name), std::nullopt }
        , m_large { QStringLiteral(":/quorvel/icons/%1@2x.png").arg(name), std::nullopt }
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
        if (!m_baseSize) {
            QImageReader reader(m_small.file, "png");
            reader.setAutoDetectImageFormat(false);
            m_baseSize = reader.size();
        }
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
