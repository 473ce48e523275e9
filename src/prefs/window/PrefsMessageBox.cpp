#include "prefs/window/PrefsMessageBox.h"

#include "prefs/NRVPrefsManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace PrefsMessageBox {
namespace {
void showNow(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("PrefsMessageBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
} // namespace

void install()
{
    NRVPrefsManager::setMessageHook(&show);
}

void show(const QString& message)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "Quillet: %s\n", qPrintable(message));
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        showNow(message);
        return;
    }
    // A worker does not wait for the box: it could otherwise hang when the event loop has already ended.
    QMetaObject::invokeMethod(
        app, [message] { showNow(message); }, Qt::QueuedConnection);
}
} // namespace PrefsMessageBox
