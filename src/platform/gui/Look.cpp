/*
 * Sets the Fusion style and its palette on the running QApplication, once; a property marks it
 * done, so later calls do nothing.
 */
#include "platform/gui/Look.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace Look {
void apply()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->property("quillet.look").toBool())
        return;
    app->setProperty("quillet.look", true);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion); // the application takes ownership
        QApplication::setPalette(fusion->standardPalette());
    }
}
} // namespace Look
