/*
 * Shows a single About window, and `showBox` brings the existing one to the front instead of
 * making a second. The static `QPointer` returned by `current()` tracks it; because the box
 * deletes itself on close, that pointer becomes null and the next request builds a new box. The
 * constructor places labels at fixed positions, fills the icon and version, adds the shared window
 * commands and centres the box on the available area. `Text` looks its texts up under the
 * "AboutBox." prefix.
 */
#include "app/AboutBox.h"

#include "app/ShellWindows.h"
#include "components/Pictures.h"
#include "platform/AppServices.h"
#include "platform/Text.h"

#include <QLabel>
#include <QPointer>

namespace {
constexpr NamedText kTexts[] = {
    {"kAppAboutBoxDescription", "Copyright \xc2\xa9 the Quillet developers.\rSplits folders and merges them again."},
};

// A `QPointer` nulls itself when the box is destroyed, so `openBox` returns null after it closes.
QPointer<AboutBox>& current()
{
    static QPointer<AboutBox> box;
    return box;
}
} // namespace

QString AboutBox::Text(const char* name)
{
    return namedText(kTexts, "AboutBox.", name);
}

AboutBox* AboutBox::openBox()
{
    return current();
}

AboutBox* AboutBox::showBox()
{
    if (!current())
        current() = new AboutBox;
    AboutBox* box = current();
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

AboutBox::AboutBox()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    // Deletion on close is what clears `current()`.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setFixedSize(kWidth, kHeight);

    icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setGeometry(110, 8, 64, 64);
    const Qt::Alignment centred = Qt::AlignHCenter;
    name = ShellWindows::staticText(this, QStringLiteral("name"), QRect(24, 84, 236, 19), QStringLiteral("Quillet"), 14,
                                    true, centred);
    version = ShellWindows::staticText(this, QStringLiteral("version"), QRect(24, 111, 236, 12), App::ShortVersion(),
                                       10, false, centred);
    description = ShellWindows::staticText(this, QStringLiteral("description"), QRect(24, 131, 236, 39),
                                           Text("kAppAboutBoxDescription"), 11, false, centred, true);
    BadgeCanvas = new QLabel(this);
    BadgeCanvas->setObjectName(QStringLiteral("BadgeCanvas"));
    BadgeCanvas->setGeometry(69, 182, 146, 20);
    const QIcon badge = Pictures::icon(QStringLiteral("ToolBadgeSmall"));
    if (!badge.isNull())
        BadgeCanvas->setPixmap(badge.pixmap(QSize(146, 20), devicePixelRatioF()));

    icon_Open();
    version_Open();
    // The shared Close Window command closes this box.
    ShellWindows::addSharedCommands(this, [this] { _MenuCloseWindow_Action(); });

    // Centred on the screen.
    const QRect available = ShellWindows::availableArea();
    // Example: a 1920×1080 area at 0,0 puts the box at (818, 429).
    move(available.topLeft() + QPoint((available.width() - kWidth) / 2, (available.height() - kHeight) / 2));
}

void AboutBox::icon_Open()
{
    // The program's own icon, as the desktop shows it; without the file the canvas stays empty.
    const QIcon application = Pictures::icon(QStringLiteral("quillet"));
    if (!application.isNull())
        icon->setPixmap(application.pixmap(QSize(64, 64), devicePixelRatioF()));
}

void AboutBox::version_Open()
{
    version->setText(App::ShortVersion());
}

bool AboutBox::_MenuCloseWindow_Action()
{
    close();
    return false;
}
