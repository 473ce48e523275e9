#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>

class QLabel;

namespace Main {

class MainLayout;

// Hover help of the two forms and the preview page: the page's help text explains the control with help that the
// pointer entered, and empties when it leaves. GUI thread.
class HoverHelp : public QObject {
    Q_OBJECT
public:
    explicit HoverHelp(MainLayout& window);

    // The help key of the control with help that the pointer is in now ("" when none, or one that empties).
    QString helpKeyUnderPointer() const;
    // The page was hidden: the control the pointer was in has been left, whether or not a leave event comes.
    void pageHidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HelpControl {
        QLabel* helpText = nullptr; // the page's help text this control fills
        bool clears = false;        // the logo and the separators only empty it
    };
    void entered(QWidget* control);
    void left(QWidget* control);

    QHash<QWidget*, HelpControl> m_controls;
    QPointer<QWidget> m_entered; // the control with help that the pointer entered last and has not left
};

} // namespace Main
