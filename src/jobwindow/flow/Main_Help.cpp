// Hover help: the page's help box explains the control that the pointer entered.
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
    // The controls with help of their own; what lies inside them is part of them (the pointer moving from a
    // box into one of its controls does not leave the box).
    const auto shows = [this](QWidget* control, QLabel* helpText) {
        m_helpControls.insert(control, {helpText, false});
    };
    const auto clears = [this](QWidget* control, QLabel* helpText) {
        m_helpControls.insert(control, {helpText, true});
    };
    for (QWidget* control :
         std::initializer_list<QWidget*>{sSourceFolderBox, sDestFolderBox, sMaxBox, sCopyBehaveBox, sSpecialFilesBox,
                                         sSortBehaveBox, sLogFileBox, sPreview, sDoItButton, sHelpBox})
        shows(control, sHelpText);
    clears(sLogo, sHelpText);
    // All nine separators belong to the split form: those on the unsplit form empty the split form's help too,
    // and leave their own page's help as it is.
    for (int i = 0; i <= 8; ++i)
        clears(sSep[i], sHelpText);
    for (QWidget* control : std::initializer_list<QWidget*>{uHelpBox, uSourceFolderBox, uDestFolderBox, uCopyBehaveBox,
                                                            uDuplicateBehaveBox, uNameBox, uPreview, uDoItButton})
        shows(control, uHelpText);
    clears(uLogo, uHelpText);
    clears(uSep[3], uHelpText);
    for (QWidget* control :
         std::initializer_list<QWidget*>{PreListBox, PreCancel, PreOK, PreLegendColorDescNewItems,
                                         PreLegendColorDescExistingItems, PreLegendColorDescDuplicates})
        shows(control, PreHelpText);

    for (auto it = m_helpControls.cbegin(); it != m_helpControls.cend(); ++it)
        it.key()->installEventFilter(this);
    sHelpText->setText(
        Mr_Manual::GetHelpString(QStringLiteral("sHelpBox")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    uHelpText->setText(
        Mr_Manual::GetHelpString(QStringLiteral("uHelpBox")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

bool Main::eventFilter(QObject* watched, QEvent* event)
{
    // The help changes only where the pointer enters or leaves a control with help; the form's background
    // and the controls without help leave it as it is. Leaving one control for another comes as the leave,
    // then the enter, within one delivery: nothing is drawn in between.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::Leave) && watched->isWidgetType()) {
        auto* control = static_cast<QWidget*>(watched);
        if (m_helpControls.contains(control)) {
            if (type == QEvent::Enter)
                helpEntered(control);
            else
                helpLeft(control);
        }
    }
    return MainLayout::eventFilter(watched, event);
}

void Main::helpEntered(QWidget* control)
{
    const HelpControl& entry = m_helpControls[control];
    m_entered = control;
    QString help;
    if (!entry.clears) {
        help = Mr_Manual::GetHelpString(control->objectName());
        if (help == control->objectName())
            help.clear(); // a name without help text never shows as it is
        help.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    if (entry.helpText->text() != help)
        entry.helpText->setText(help);
}

void Main::helpLeft(QWidget* control)
{
    if (m_entered == control)
        m_entered = nullptr;
    m_helpControls[control].helpText->clear();
}

void Main::pageHidden()
{
    // The page's controls no longer lie under the pointer: the one it was in has been left, whether or not
    // a leave event comes for it.
    if (m_entered)
        helpLeft(m_entered);
}

QString Main::helpKeyUnderPointer() const
{
    if (!m_entered)
        return {};
    return m_helpControls.value(m_entered).clears ? QString() : m_entered->objectName();
}

} // namespace Main
