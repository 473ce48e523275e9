/*
 * Reads the program's PNG pictures from the resources folder, converts them to premultiplied ARGB,
 * and keeps each successful load in one hash guarded by a recursive mutex, so later calls return
 * the cached picture. Mask accessors use the same cache under their own names. On a miss, they
 * take the picture named by dropping the last four characters and turn its alpha into a grey
 * image. icon() keeps its own static hash of icons, apart from the mutex and the picture cache.
 */
#include "components/Pictures.h"

#include "platform/StandardFolders.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>

namespace {
QRecursiveMutex g_mutex;        // a mask is made from its picture while the cache is held
QHash<QString, QImage> g_cache; // key: accessor name; only successful loads are kept

QImage readFile(const QString& fileName)
{
    const QString folder = StandardFolders::resources();
    // A missing folder, or a path that is not a directory, gives a null picture. cached() does not
    // keep it, so the next call reads again.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QImageReader reader(folder + fileName);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage cached(const QString& name, QImage (*make)(const QString&))
{
    // The mutex must be recursive because maskOf's maker calls picture(), which comes back into
    // cached() on the same thread while the lock is still held.
    QMutexLocker locker(&g_mutex);
    const auto found = g_cache.constFind(name);
    if (found != g_cache.constEnd())
        return *found;
    QImage image = make(name);
    if (!image.isNull())
        g_cache.insert(name, image);
    return image;
}

QImage picture(const QString& name)
{
    return cached(name, [](const QString& n) { return readFile(n + QStringLiteral(".png")); });
}

// The mask of a picture is its alpha, shown as grey: black where the picture shows, white where it is hidden.
QImage alphaAsGrey(const QImage& image)
{
    if (image.isNull())
        return {};
    // ARGB32 guarantees four-byte pixels for the QRgb scan lines below. Alpha 255 gives 0 (black),
    // alpha 0 gives 255 (white), and alpha 64 gives 191.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage mask(source.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            out[x] = static_cast<uchar>(255 - qAlpha(in[x]));
    }
    return mask;
}

// Dropping four characters also strips "Mask", so "ToolBadgeSmallMask" reads "ToolBadgeSmall". The
// mask is cached under its own name, apart from its picture.
QImage maskOf(const QString& maskName)
{
    // "normpicmask" is the alpha of the picture "normpic", which is read once for both.
    return cached(maskName, [](const QString& n) { return alphaAsGrey(picture(n.left(n.size() - 4))); });
}
} // namespace

namespace Pictures {
QImage bevelsplit()
{
    return picture(QStringLiteral("bevelsplit"));
}
QImage bevelunsplit()
{
    return picture(QStringLiteral("bevelunsplit"));
}
QImage bevelpreferences()
{
    return picture(QStringLiteral("bevelpreferences"));
}
QImage normpic()
{
    return picture(QStringLiteral("normpic"));
}
QImage normpicsmall()
{
    return picture(QStringLiteral("normpicsmall"));
}
QImage revpic()
{
    return picture(QStringLiteral("revpic"));
}
QImage revpicsmall()
{
    return picture(QStringLiteral("revpicsmall"));
}
QImage preferencespic()
{
    return picture(QStringLiteral("preferencespic"));
}
QImage logsmall()
{
    return picture(QStringLiteral("logsmall"));
}
QImage ToolBadgeSmall()
{
    return picture(QStringLiteral("ToolBadgeSmall"));
}
QImage normpicmask()
{
    return maskOf(QStringLiteral("normpicmask"));
}
QImage normpicsmallmask()
{
    return maskOf(QStringLiteral("normpicsmallmask"));
}
QImage revpicmask()
{
    return maskOf(QStringLiteral("revpicmask"));
}
QImage revpicsmallmask()
{
    return maskOf(QStringLiteral("revpicsmallmask"));
}
QImage preferencespicmask()
{
    return maskOf(QStringLiteral("preferencespicmask"));
}
QImage logsmallmask()
{
    return maskOf(QStringLiteral("logsmallmask"));
}
QImage ToolBadgeSmallMask()
{
    return maskOf(QStringLiteral("ToolBadgeSmallMask"));
}
// Unlike the other masks, this one is read from its own file "DimpleKTMask.png" and is not made
// from an alpha.
QImage DimpleKTMask()
{
    return picture(QStringLiteral("DimpleKTMask"));
}
QImage DimpleKTBlack()
{
    return picture(QStringLiteral("DimpleKTBlack"));
}
QImage DimpleKTWhite()
{
    return picture(QStringLiteral("DimpleKTWhite"));
}

QIcon icon(const QString& name)
{
    static QHash<QString, QIcon> icons;
    const auto found = icons.constFind(name);
    if (found != icons.constEnd())
        return *found;
    const QString folder = StandardFolders::resources();
    const QString file = folder + name + QStringLiteral(".png");
    // A missing file gives a null icon that is not stored, so a later call looks for the file
    // again.
    if (folder.isEmpty() || !QFileInfo(file).isFile())
        return {};
    QIcon made;
    made.addFile(file); // picks up "<name>@2x.png" beside it
    icons.insert(name, made);
    return made;
}
} // namespace Pictures
