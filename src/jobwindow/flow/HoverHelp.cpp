#include "jobwindow/flow/HoverHelp.h"

#include "components/DataBox.h"
#include "components/KTTreeListBox.h"
#include "components/Mr_Manual.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/MainLayout.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace Main {

HoverHelp::HoverHelp(MainLayout& m) : QObject(&m)
{
    // The controls with help of their own; what lies inside them is part of them (the pointer moving from a
    // box into one of its controls does not leave the box).
    const auto shows = [this](QWidget* control, QLabel* helpText) { m_controls.insert(control, {helpText, false}); };
    const auto clears = [this](QWidget* control, QLabel* helpText) { m_controls.insert(control, {helpText, true}); };
    for (QWidget* control : std::initializer_list<QWidget*>{m.sSourceFolderBox, m.sDestFolderBox, m.sMaxBox,
                                                            m.sCopyBehaveBox, m.sSpecialFilesBox, m.sSortBehaveBox,
                                                            m.sLogFileBox, m.sPreview, m.sDoItButton, m.sHelpBox})
        shows(control, m.sHelpText);
    clears(m.sLogo, m.sHelpText);
    // All nine separators belong to the split form: those on the unsplit form empty the split form's help too,
    // and leave their own page's help as it is.
    for (int i = 0; i <= 8; ++i)
        clears(m.sSep[i], m.sHelpText);
    for (QWidget* control :
         std::initializer_list<QWidget*>{m.uHelpBox, m.uSourceFolderBox, m.uDestFolderBox, m.uCopyBehaveBox,
                                         m.uDuplicateBehaveBox, m.uNameBox, m.uPreview, m.uDoItButton})
        shows(control, m.uHelpText);
    clears(m.uLogo, m.uHelpText);
    clears(m.uSep[3], m.uHelpText);
    for (QWidget* control :
         std::initializer_list<QWidget*>{m.PreListBox, m.PreCancel, m.PreOK, m.PreLegendColorDescNewItems,
                                         m.PreLegendColorDescExistingItems, m.PreLegendColorDescDuplicates})
        shows(control, m.PreHelpText);

    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        it.key()->installEventFilter(this);
    m.sHelpText->setText(
        Mr_Manual::GetHelpString(QStringLiteral("sHelpBox")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    m.uHelpText->setText(
        Mr_Manual::GetHelpString(QStringLiteral("uHelpBox")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

bool HoverHelp::eventFilter(QObject* watched, QEvent* event)
{
    // The help changes only where the pointer enters or leaves a control with help; the form's background
    // and the controls without help leave it as it is. Leaving one control for another comes as the leave,
    // then the enter, within one delivery: nothing is drawn in between.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::Leave) && watched->isWidgetType()) {
        auto* control = static_cast<QWidget*>(watched);
        if (m_controls.contains(control)) {
            if (type == QEvent::Enter)
                entered(control);
            else
                left(control);
        }
    }
    return QObject::eventFilter(watched, event);
}

void HoverHelp::entered(QWidget* control)
{
    const HelpControl& entry = m_controls[control];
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

void HoverHelp::left(QWidget* control)
{
    if (m_entered == control)
        m_entered = nullptr;
    m_controls[control].helpText->clear();
}

void HoverHelp::pageHidden()
{
    if (m_entered)
        left(m_entered);
}

QString HoverHelp::helpKeyUnderPointer() const
{
    if (!m_entered)
        return {};
    return m_controls.value(m_entered).clears ? QString() : m_entered->objectName();
}

} // namespace Main
