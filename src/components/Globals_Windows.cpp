#include "components/Globals_Windows.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace Globals {

namespace {
// A window "is a" Splash when its class or one of its base classes has that name (namespaces aside).
bool isKindOf(const QWidget* widget, QLatin1StringView className)
{
    for (const QMetaObject* meta = widget->metaObject(); meta; meta = meta->superClass()) {
        QLatin1StringView name(meta->className());
        const qsizetype colon = name.lastIndexOf(QLatin1StringView("::"));
        if (colon >= 0)
            name = name.sliced(colon + 2);
        if (name == className)
            return true;
    }
    return false;
}

// Top-level widgets in the order in which their windows were opened.
QList<QWidget*> windowsInOrder()
{
    QList<QWidget*> widgets = QApplication::topLevelWidgets();
    const QList<QWindow*> order = QGuiApplication::topLevelWindows();
    auto rank = [&](const QWidget* w) {
        const qsizetype i = w->windowHandle() ? order.indexOf(w->windowHandle()) : -1;
        return i < 0 ? order.size() : i;
    };
    std::stable_sort(widgets.begin(), widgets.end(), [&](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
    return widgets;
}
} // namespace

QWidget* IsWindowOpen(const QString& name)
{
    const QString lower = name.toLower();
    QLatin1StringView className;
    if (lower == QLatin1StringView("splash"))
        className = QLatin1StringView("Splash");
    else if (lower == QLatin1StringView("splashmenu"))
        className = QLatin1StringView("SplashMenu");
    else
        return nullptr;
    if (!qApp)
        return nullptr;
    // Only shown windows count as open: the menu handlers close what they get and ask again.
    for (QWidget* window : windowsInOrder()) {
        if (window->isVisible() && isKindOf(window, className))
            return window;
    }
    return nullptr;
}

} // namespace Globals
