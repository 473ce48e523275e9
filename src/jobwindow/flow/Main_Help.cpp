// Hover help: the page's help box explains the control under the pointer.
#include "components/DataBox.h"
#include "components/KTTreeListBox.h"
#include "components/Mr_Manual.h"
#include "jobwindow/flow/Main.h"
#include "jobwindow/layout/LayoutControls.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace Main {

void Main::setUpHoverHelp()
{
    // The controls with help of their own; what lies inside them gives their help.
    const auto shows = [this](QWidget* control, QLabel* helpText) {
        m_helpControls.insert(control, {helpText, false});
    };
    const auto clears = [this](QWidget* control, QLabel* helpText, QLabel* also = nullptr) {
        m_helpControls.insert(control, {helpText, true, also});
    };
    for (QWidget* control :
         std::initializer_list<QWidget*>{sSourceFolderBox, sDestFolderBox, sMaxBox, sCopyBehaveBox, sSpecialFilesBox,
                                         sSortBehaveBox, sLogFileBox, sPreview, sDoItButton, sHelpBox})
        shows(control, sHelpText);
    clears(sLogo, sHelpText);
    for (int i = 3; i <= 8; ++i)
        clears(sSep[i], sHelpText);
    for (QWidget* control : std::initializer_list<QWidget*>{uHelpBox, uSourceFolderBox, uDestFolderBox, uCopyBehaveBox,
                                                            uDuplicateBehaveBox, uNameBox, uPreview, uDoItButton})
        shows(control, uHelpText);
    clears(uLogo, uHelpText);
    clears(uSep[3], uHelpText);
    // The split form's separators on this page empty the split form's help; this page's own help was
    // emptied when the pointer left the box above.
    for (int i = 0; i <= 2; ++i)
        clears(sSep[i], uHelpText, sHelpText);
    for (QWidget* control :
         std::initializer_list<QWidget*>{PreListBox, PreCancel, PreOK, PreLegendColorDescNewItems,
                                         PreLegendColorDescExistingItems, PreLegendColorDescDuplicates})
        shows(control, PreHelpText);

    for (int page : {0, 1, 3}) {
        QWidget* p = GUI_Panel->widget(page);
        p->installEventFilter(this);
        for (QWidget* w : p->findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    sHelpText->setText(
        Mr_Manual::GetHelpString(QStringLiteral("sHelpBox")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    uHelpText->setText(
        Mr_Manual::GetHelpString(QStringLiteral("uHelpBox")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

bool Main::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::Leave) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::Enter) {
            m_hovered = widget;
        } else if (m_hovered && (m_hovered == widget || widget->isAncestorOf(m_hovered))) {
            m_hovered = widget->parentWidget(); // left for the area around it
        }
        // Leaving one control for another comes as two events: the help changes once, after both.
        if (!m_helpPending) {
            m_helpPending = true;
            QMetaObject::invokeMethod(
                this, [this] { updateHoverHelp(); }, Qt::QueuedConnection);
        }
    }
    return MainLayout::eventFilter(watched, event);
}

QString Main::helpKeyUnderPointer() const
{
    for (QWidget* w = m_hovered; w && w != this; w = w->parentWidget()) {
        const auto found = m_helpControls.constFind(w);
        if (found != m_helpControls.constEnd())
            return found->clears ? QString() : w->objectName();
    }
    return {};
}

void Main::updateHoverHelp()
{
    m_helpPending = false;
    // The control with help nearest to the pointer, and the help text it fills.
    QLabel* helpText = nullptr;
    QString key;
    for (QWidget* w = m_hovered; w && w != this; w = w->parentWidget()) {
        const auto found = m_helpControls.constFind(w);
        if (found == m_helpControls.constEnd())
            continue;
        helpText = found->helpText;
        if (found->alsoClears)
            found->alsoClears->clear();
        if (!found->clears)
            key = w->objectName();
        break;
    }
    if (!helpText) {
        // Over no control with help: the help text of the page under the pointer is empty.
        const int page = m_hovered ? pageOf(m_hovered) : GUI_Panel->currentIndex();
        helpText = page == 0 ? sHelpText : page == 1 ? uHelpText : page == 3 ? PreHelpText : nullptr;
    }
    if (!helpText)
        return;
    QString help;
    if (!key.isEmpty()) {
        help = Mr_Manual::GetHelpString(key);
        if (help == key)
            help.clear(); // a name without help text never shows as it is
        help.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    if (helpText->text() != help)
        helpText->setText(help);
}

} // namespace Main
