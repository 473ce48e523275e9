// Draws the program's pictures as PNG files with alpha, named after their accessors.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>

namespace {
// Folder face, outline and back panel colours; the two arrow colours are what tell a split picture
// from an unsplit one.
const QColor kFolder(0xF4B942);
const QColor kFolderDark(0xC98A1B);
const QColor kFolderBack(0xE3A127);
const QColor kSplitArrow(0x2F7BD9);
const QColor kUnsplitArrow(0x2E9E5B);

// Pictures are drawn on their design grid; scale 2 gives the "@2x" picture for doubled screens.
double g_scale = 1;

// An empty, fully transparent image of w by h design units, sized in pixels as units times
// g_scale, rounded: 32 x 32 at scale 2 gives 64 x 64 pixels.
QImage canvas(int w, int h)
{
    QImage image(qRound(w * g_scale), qRound(h * g_scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A painter on the picture, drawing in design units.
void begin(QPainter& p, QImage& image)
{
    // The scale is set before anything is drawn, so callers draw in design units; any later
    // p.scale multiplies onto it.
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(g_scale, g_scale);
}

// A folder in rectangle r: back panel with its tab, a lighter front panel.
void folder(QPainter& p, const QRectF& r, double line)
{
    // At least 1 so tiny folders keep round corners: a height of 7 gives 0.56, raised to 1.
    const double radius = std::max(1.0, r.height() * 0.08);
    QPainterPath back;
    // The tab (45% wide, 30% high) and the body (from 12% down) overlap; simplified() below merges
    // them into one outline, so no seam between them is stroked.
    back.addRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.3), radius, radius);
    back.addRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.12, r.width(), r.height() * 0.88), radius, radius);
    p.setPen(QPen(kFolderDark, line));
    p.setBrush(kFolderBack);
    p.drawPath(back.simplified());

    // The front covers the lower 70%, so only the back's tab and top strip show above it.
    const QRectF front(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7);
    QLinearGradient g(front.topLeft(), front.bottomLeft());
    g.setColorAt(0, kFolder.lighter(118));
    g.setColorAt(1, kFolder);
    p.setBrush(g);
    p.drawRoundedRect(front, radius, radius);
}

// A curved arrow from a to b whose end points along the curve.
void arrow(QPainter& p, QPointF a, QPointF b, const QColor& colour, double width, double head)
{
    // With the control point at b's height, the curve's tangent at b is horizontal, so the arrow
    // arrives level whatever the height of a.
    const QPointF control((a.x() + b.x()) / 2, b.y());
    QPainterPath path(a);
    // Leave room for the head.
    const QPointF dir = b - control;
    const double len = std::hypot(dir.x(), dir.y());
    // The length is zero when a.x equals b.x, which would divide by zero; the head then points
    // right.
    const QPointF unit = len > 0 ? dir / len : QPointF(1, 0);
    // The line stops 0.8 of a head short of b, so its round cap is hidden under the head instead
    // of poking past the tip.
    const QPointF end = b - unit * head * 0.8;
    path.quadTo(control, end);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    // The tip has its point at b and its base one head back, 1.2 heads wide: head 9 gives a base 9
    // units back and 10.8 wide.
    const QPointF normal(-unit.y(), unit.x());
    QPolygonF tip;
    tip << b << b - unit * head + normal * head * 0.6 << b - unit * head - normal * head * 0.6;
    // A thin outline with round joins softens the triangle's corners.
    p.setPen(QPen(colour, width * 0.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPolygon(tip);
}

// One folder on one side, three on the other, arrows between; drawn on a 128 x 128 design grid.
void splitPictogram(QPainter& p, bool unsplit)
{
    const QColor arrowColour = unsplit ? kUnsplitArrow : kSplitArrow;
    // On the 128 grid the big folder sits left (x 10) for split and right (x 74) for unsplit; the
    // three small ones take the other side, stacked at y 18, 50 and 82.
    const QRectF big(unsplit ? 74 : 10, 42, 44, 36);
    const double smallX = unsplit ? 12 : 84;
    const QRectF smalls[3] = {QRectF(smallX, 18, 32, 24), QRectF(smallX, 50, 32, 24), QRectF(smallX, 82, 32, 24)};
    for (const QRectF& r : smalls)
        folder(p, r, 1.6);
    folder(p, big, 2.0);
    // Split arrows run from the one folder to the three and unsplit arrows the other way, so the
    // direction shows the operation. The 3-unit gaps keep the ends off the outlines.
    for (const QRectF& r : smalls) {
        if (unsplit)
            arrow(p, QPointF(r.right() + 3, r.center().y() + 3), QPointF(big.left() - 3, big.center().y() + 6),
                  arrowColour, 4, 9);
        else
            arrow(p, QPointF(big.right() + 3, big.center().y() + 6), QPointF(r.left() - 3, r.center().y() + 3),
                  arrowColour, 4, 9);
    }
}

// The same idea, drawn for 32 x 32 with fewer details and bolder arrows, so that it stays readable when a
// toolbar shows it at 24.
void smallPictogram(QPainter& p, bool unsplit, const QColor& arrowColour)
{
    // The .5 offsets put the edges of a 1-unit outline on pixel centres at scale 1, keeping the
    // small picture sharp.
    const QRectF big(unsplit ? 17.5 : 0.5, 9.5, 14, 12);
    const double smallX = unsplit ? 0.5 : 22.5;
    const QRectF smalls[3] = {QRectF(smallX, 1.5, 9, 7), QRectF(smallX, 12.5, 9, 7), QRectF(smallX, 23.5, 9, 7)};
    for (const QRectF& r : smalls)
        folder(p, r, 0.9);
    folder(p, big, 1.0);
    for (const QRectF& r : smalls) {
        if (unsplit)
            arrow(p, QPointF(r.right() + 1, r.center().y() + 1), QPointF(big.left() - 0.5, big.center().y() + 1.5),
                  arrowColour, 2.0, 4.0);
        else
            arrow(p, QPointF(big.right() + 0.5, big.center().y() + 1.5), QPointF(r.left() - 0.5, r.center().y() + 1),
                  arrowColour, 2.0, 4.0);
    }
}

void disc(QPainter& p, const QColor& tint)
{
    // The highlight sits up and left of the disc's centre (64, 64) and fades to the tint by radius
    // 80.
    QRadialGradient g(QPointF(52, 44), 80);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, tint);
    p.setPen(QPen(tint.darker(125), 1.5));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 124, 124));
}

// A tinted disc under the full-size pictogram, on the 128 design grid.
QImage logo(bool unsplit)
{
    QImage image = canvas(128, 128);
    QPainter p;
    begin(p, image);
    disc(p, unsplit ? QColor(0xCDEBD8) : QColor(0xCFE2F7));
    splitPictogram(p, unsplit);
    return image;
}

QImage bevel(bool unsplit)
{
    QImage image = canvas(64, 64);
    QPainter p;
    begin(p, image);
    // Halving fits the 128-grid pictogram into 64 units; with g_scale 2 it comes out at 128
    // pixels.
    p.scale(0.5, 0.5);
    splitPictogram(p, unsplit);
    return image;
}

QImage toolbar(bool unsplit)
{
    QImage image = canvas(32, 32);
    QPainter p;
    begin(p, image);
    smallPictogram(p, unsplit, unsplit ? kUnsplitArrow : kSplitArrow);
    return image;
}

// A gear: teeth round a ring, in the design size of the picture.
void gear(QPainter& p, QPointF c, double outer, const QColor& colour)
{
    const int teeth = 8;
    const double inner = outer * 0.74;
    QPainterPath path;
    // Sixteen arcs of pi/8 each alternate between tooth tops (even i, outer radius) and gaps (odd
    // i, inner radius). The 0.08 radian shifts narrow each top and widen each gap, and the
    // straight lines joining neighbouring arcs make slanted flanks.
    for (int i = 0; i < teeth * 2; ++i) {
        const double r = (i % 2 == 0) ? outer : inner;
        const double a0 = (i - 0.5) * M_PI / teeth + (i % 2 == 0 ? 0.08 : -0.08);
        const double a1 = (i + 0.5) * M_PI / teeth - (i % 2 == 0 ? 0.08 : -0.08);
        const QPointF p0 = c + QPointF(std::cos(a0), std::sin(a0)) * r;
        const QPointF p1 = c + QPointF(std::cos(a1), std::sin(a1)) * r;
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    // With OddEvenFill this circle, a third of the outer radius, is cut out as the hub hole.
    path.addEllipse(c, outer * 0.32, outer * 0.32);
    path.setFillRule(Qt::OddEvenFill);
    QLinearGradient g(c - QPointF(0, outer), c + QPointF(0, outer));
    g.setColorAt(0, colour.lighter(140));
    g.setColorAt(1, colour);
    // The pen grows with the gear, so both gears keep the same look.
    p.setPen(QPen(colour.darker(150), outer * 0.06));
    p.setBrush(g);
    p.drawPath(path);
}

QImage preferences(int size)
{
    QImage image = canvas(size, size);
    QPainter p;
    begin(p, image);
    // Drawn on a 64 grid and scaled to size: 32 gives a factor of 0.5. The smaller gear is drawn
    // second, so it lies on top where the two overlap.
    p.scale(size / 64.0, size / 64.0);
    gear(p, QPointF(26, 26), 22, QColor(0x7A8591));
    gear(p, QPointF(46, 46), 15, QColor(0x4F83C2));
    return image;
}

QImage logSheet()
{
    QImage image = canvas(32, 32);
    QPainter p;
    begin(p, image);
    QPainterPath sheet;
    // The outline skips the top-right corner, from (20, 2) to (27, 9); the triangle below fills it
    // as the folded corner.
    sheet.moveTo(6, 2);
    sheet.lineTo(20, 2);
    sheet.lineTo(27, 9);
    sheet.lineTo(27, 30);
    sheet.lineTo(6, 30);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0x8A96A3), 1.2));
    p.setBrush(QColor(0xFDFDFB));
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(20, 2);
    corner.lineTo(20, 9);
    corner.lineTo(27, 9);
    corner.closeSubpath();
    p.setBrush(QColor(0xD9DEE4));
    p.drawPath(corner);
    p.setPen(QPen(QColor(0x5C6B7A), 1.4, Qt::SolidLine, Qt::RoundCap));
    const double lengths[] = {10, 16, 13, 16, 9, 14};
    // Six lines of text 2.9 apart from y 13; the last is at 27.5, inside the page's bottom at 30.
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(9.5, 13 + i * 2.9), QPointF(9.5 + lengths[i], 13 + i * 2.9));
    p.setPen(QPen(QColor(0x2F7BD9), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 6), QPointF(16.5, 6));
    return image;
}

QImage badge()
{
    QImage image = canvas(146, 20);
    QPainter p;
    begin(p, image);
    // The corner radius is half the pill's height of 19, so both ends are semicircles.
    const QRectF pill(0.5, 0.5, 145, 19);
    QLinearGradient g(pill.topLeft(), pill.bottomLeft());
    g.setColorAt(0, QColor(0x5E9BE0));
    g.setColorAt(1, QColor(0x2F6DB8));
    p.setPen(QPen(QColor(0x245A9A), 1));
    p.setBrush(g);
    p.drawRoundedRect(pill, 9.5, 9.5);
    // save and restore keep the shift and halving to the pictogram: its 32 grid becomes 16 units
    // at (4, 2), inside the 20-unit height.
    p.save();
    p.translate(4, 2);
    p.scale(0.5, 0.5);
    smallPictogram(p, false, Qt::white); // the split arrows in white: blue would vanish on the blue badge
    p.restore();
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The text starts at 24, clear of the pictogram, which ends at 20.
    p.drawText(QRectF(24, 0, 118, 20), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Built with Qt 6"));
    return image;
}

// The status light's faces carry only light and shade: the light takes hue and saturation from its colour.
QImage face(bool pressed)
{
    const int size = 48;
    QImage image = canvas(size, size);
    QPainter p;
    begin(p, image);
    const QRectF ball(1, 1, size - 2, size - 2);
    // Pressed, the highlight moves down and right and every stop is darker, so the light looks
    // pushed in.
    QRadialGradient g(pressed ? QPointF(size * 0.55, size * 0.62) : QPointF(size * 0.38, size * 0.32), size * 0.7);
    if (pressed) {
        g.setColorAt(0, QColor::fromHsvF(0, 0, 0.62));
        g.setColorAt(0.7, QColor::fromHsvF(0, 0, 0.42));
        g.setColorAt(1, QColor::fromHsvF(0, 0, 0.28));
    } else {
        g.setColorAt(0, QColor::fromHsvF(0, 0, 1.0));
        g.setColorAt(0.55, QColor::fromHsvF(0, 0, 0.86));
        g.setColorAt(1, QColor::fromHsvF(0, 0, 0.55));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(ball);
    // A darker rim so the light stands out on a light window.
    p.setBrush(Qt::NoBrush);
    // Set in by 1.5, the 3-wide pen lies wholly inside the ball's edge.
    p.setPen(QPen(QColor::fromHsvF(0, 0, pressed ? 0.22 : 0.45), 3));
    p.drawEllipse(ball.adjusted(1.5, 1.5, -1.5, -1.5));
    return image;
}

QImage faceMask()
{
    const int size = 48;
    // Drawn without canvas() but through begin(), so it relies on g_scale still being 1, as it is
    // when main draws the faces.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p;
    begin(p, image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    p.end();
    // The grayscale copy keeps one channel and no alpha: black for the disc, white around it.
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The application's icon: the split logo on a rounded tile, drawn for each size the desktop asks for.
QImage appIcon(int size)
{
    // Sized directly and scaled from the 128 grid, without g_scale, so each size asked for is
    // drawn from its own numbers.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    const QRectF tile(6, 6, 116, 116);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0, QColor(0xE6F0FB));
    g.setColorAt(1, QColor(0xB7D2F0));
    p.setPen(QPen(QColor(0x6F97C6), 2));
    p.setBrush(g);
    p.drawRoundedRect(tile, 22, 22);
    splitPictogram(p, false);
    return image;
}

bool save(const QImage& image, const QDir& dir, const char* name)
{
    // Scale 1 adds no suffix and scale 2 gives "@2x", as QString::arg prints 2.0 as "2".
    const QString suffix = g_scale == 1 ? QString() : QStringLiteral("@%1x").arg(g_scale);
    const QString path = dir.filePath(QString::fromLatin1(name) + suffix + QStringLiteral(".png"));
    // A failure is reported and returned; callers combine the results, so one failed file does not
    // stop the others.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}
// Declared here so main can call it; it is defined after main.
bool drawAll(const QDir& dir);
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Exit status 2 is a usage error; 1 is a folder that cannot be made or a picture that cannot
    // be written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources folder> [<desktop icon folder>]\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Makes the folder with any missing parents.
    if (!dir.exists() && !QDir().mkpath(dir.path()))
        return 1;
    bool ok = true;
    // The status light's faces are drawn large and scaled down, so they need no doubled picture.
    ok &= save(faceMask(), dir, "DimpleKTMask");
    ok &= save(face(true), dir, "DimpleKTBlack");
    ok &= save(face(false), dir, "DimpleKTWhite");
    ok &= save(appIcon(256), dir, "quillet");
    // Each set of pictures is drawn twice, at scale 1 and then 2, with the suffix chosen by
    // save().
    for (double scale : {1.0, 2.0}) {
        g_scale = scale;
        ok &= drawAll(dir);
    }
    // Set back to 1 once both scales are done.
    g_scale = 1;
    // The optional second argument takes the desktop icons at 48, 128 and 256; a failed save there
    // clears ok without a message.
    if (argc > 2) {
        QDir icons(QString::fromLocal8Bit(argv[2]));
        if (!icons.exists() && !QDir().mkpath(icons.path()))
            return 1;
        for (int size : {48, 128, 256}) {
            const QString path = icons.filePath(QStringLiteral("quillet-%1.png").arg(size));
            ok &= appIcon(size).save(path, "PNG");
        }
    }
    return ok ? 0 : 1;
}

namespace {
bool drawAll(const QDir& dir)
{
    bool ok = true;
    ok &= save(bevel(false), dir, "bevelsplit");
    ok &= save(bevel(true), dir, "bevelunsplit");
    ok &= save(preferences(64), dir, "bevelpreferences");
    ok &= save(logo(false), dir, "normpic");
    ok &= save(toolbar(false), dir, "normpicsmall");
    ok &= save(logo(true), dir, "revpic");
    ok &= save(toolbar(true), dir, "revpicsmall");
    ok &= save(preferences(32), dir, "preferencespic");
    ok &= save(logSheet(), dir, "logsmall");
    ok &= save(badge(), dir, "ToolBadgeSmall");
    return ok;
}
} // namespace
