/*
 * Builds the job window's frame and controls in a fixed order: first the frame and content area,
 * then the toolbar, the eight-page stacked panel and each page's controls, in four steps. Every
 * control comes from a maker that names it, moves its design rectangle into its parent's
 * coordinates through place(), and sets its text size and colours. Fixed captions are then shrunk
 * to fit. Each page gets a hidden end marker whose top gives the window's height on that page.
 * Default and cancel buttons get shortcuts that click them only while shown and enabled, and the
 * default keys are also collected in a list.
 */
#include "jobwindow/layout/MainLayout.h"

#include "components/DataBox.h"
#include "components/KTTreeListBox.h"
#include "components/ProgressBarKT.h"
#include "jobwindow/layout/LayoutControls.h"
#include "jobwindow/layout/MainTexts.h"
#include "jobwindow/layout/QuilletMenuBar.h"
#include "jobwindow/layout/QuilletToolBar.h"
#include "platform/gui/Look.h"
#include "platform/gui/TextFit.h"
#include "platform/gui/TextSize.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>

namespace Main {

namespace {
// Return and Enter in an open list only choose the row. Qt's list closes itself while the key is still being
// checked for shortcuts, so the page's Return shortcut would then press the default button with the same key (and
// start a job). Claiming the key for the list, as the list's own handling goes on, keeps it from the shortcuts.
class KeyStaysInOpenList : public QObject {
public:
    // Parented to the combo box, so the filter is deleted with it. The view is read once here, so
    // a view set later is not watched.
    explicit KeyStaysInOpenList(QComboBox* list) : QObject(list), m_view(list->view())
    {
        m_view->installEventFilter(this); // after the list's own filter, so it sees the key first
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only while the list is open. When it is closed its view is hidden, and Return reaches
        // the page's shortcuts as usual.
        if (watched == m_view && event->type() == QEvent::ShortcutOverride && m_view->isVisible()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Accepting ShortcutOverride tells Qt a widget wants the key, so no shortcut fires for
            // it.
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                event->accept();
        }
        // Returning false lets the view still handle the event, now marked as claimed.
        return false;
    }

private:
    QAbstractItemView* m_view;
};
} // namespace

// Used for the object names of array members and pages, such as "GUI_Page(3)" or "GUI_PageEnd(5)".
QString memberName(const char* array, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}

MainLayout::MainLayout(QWidget* parent) : QMainWindow(parent)
{
    // Layout() must run first: it creates m_content, which place() and every maker measure
    // against.
    Layout();
    CreateControls();
}

MainLayout::~MainLayout() = default;

void MainLayout::Layout()
{
    Look::apply();
    QuilletMenuBar::instance()->install(this); // before the other properties
    setObjectName(QStringLiteral("Main"));
    // No maximise hint among these, in keeping with the fixed width set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString());
    setUnifiedTitleAndToolBarOnMac(false);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("MainContent"));
    QPalette palette = m_content->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kBackColor));
    m_content->setPalette(palette);
    // Without auto-fill the palette's window colour would not be painted behind the controls.
    m_content->setAutoFillBackground(true);
    setCentralWidget(m_content);
    setFixedWidth(kWidth);
    // Only the width is fixed; the height starts at the design's and is left free to change per
    // page.
    resize(kWidth, kDesignHeight);
}

void MainLayout::CreateControls()
{
    // The steps depend on one another. Step 0 creates all eight pages that pageEnd() and the later
    // forms are placed on. Progress rows 0 to 3 come before row 4.
    _CreateControls0();
    _CreateControls1();
    _CreateControls2();
    _CreateControls3();
}

void MainLayout::_CreateControls0()
{
    GUI_QLToolBar = new QuilletToolBar(this);
    addToolBar(Qt::TopToolBarArea, GUI_QLToolBar);

    GUI_Panel = new QStackedWidget(m_content);
    GUI_Panel->setObjectName(QStringLiteral("GUI_Panel"));
    // The panel starts at the content's origin, so its pages share the design's window
    // coordinates.
    GUI_Panel->setGeometry(0, 0, kWidth, 700);
    // All eight pages exist before any form is built, so page(index) works for every index in the
    // later steps.
    for (int i = 0; i < kPageCount; ++i) {
        auto* p = new QWidget(GUI_Panel);
        p->setObjectName(memberName("GUI_Page", i));
        GUI_Panel->addWidget(p);
    }
    GUI_Panel->setCurrentIndex(0);
    createSplitForm0();
}

void MainLayout::_CreateControls1()
{
    createSplitForm1();
    // On page 0, the marker's top of 571 is the height the window takes.
    GUI_PageEnd[0] = pageEnd(0, 571);
    createUnsplitForm();
    GUI_PageEnd[1] = pageEnd(1, 571);
    createProgressHead();
    for (int row = 0; row < 4; ++row)
        createProgressRow(row);
}

void MainLayout::_CreateControls2()
{
    createProgressRow(4);
    GUI_PageEnd[2] = pageEnd(2, 292);
    createPreviewPage();
    GUI_PageEnd[3] = pageEnd(3, 616);
    createDuplicatePaneHead();
}

void MainLayout::_CreateControls3()
{
    createDuplicatePaneRest();
    GUI_PageEnd[4] = pageEnd(4, 583);
    // Page 5 gets only its end marker here.
    GUI_PageEnd[5] = pageEnd(5, 478);
    createResultPages();
}

QWidget* MainLayout::page(int index) const
{
    // QStackedWidget::widget gives null for an index outside 0..7.
    return GUI_Panel->widget(index);
}

int MainLayout::pageOf(const QWidget* control) const
{
    // Walks up the parents to the widget whose parent is the panel, which is the page. A control
    // outside the panel, or the panel itself, runs out of parents and gives -1.
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        if (w->parentWidget() == GUI_Panel)
            return GUI_Panel->indexOf(const_cast<QWidget*>(w));
    }
    return -1;
}

QRect MainLayout::windowRect(const QWidget* control) const
{
    // mapTo needs m_content to be an ancestor of the control.
    return QRect(control->mapTo(m_content, QPoint(0, 0)), control->size());
}

void MainLayout::fitFixedText(QWidget* control)
{
    TextFit::shrinkToFit(control, TextSize::of(control));
}

namespace {
void setTextColour(QWidget* widget, QRgb colour)
{
    QPalette palette = widget->palette();
    // Set for both active and inactive windows, so the colour stays when the window loses focus.
    // The disabled group is left to the style.
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor::fromRgb(colour));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor::fromRgb(colour));
    widget->setPalette(palette);
}
} // namespace

QLabel* MainLayout::staticText(QWidget* parent, const QString& name, const QRect& rect, const QString& text, int size,
                               Qt::Alignment align, bool multiLine, bool bold, QRgb colour)
{
    auto* label = place(new QLabel(parent), parent, name, rect);
    // Plain text, so a name containing '<' is shown as typed rather than read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(shownText(text));
    // AlignTop is always added, so wrapped and single-line texts both start at the rectangle's
    // top.
    label->setAlignment(align | Qt::AlignTop);
    label->setWordWrap(multiLine);
    label->setFocusPolicy(Qt::NoFocus);
    TextSize::set(label, size, bold);
    setTextColour(label, colour);
    return label;
}

QPushButton* MainLayout::pushButton(QWidget* parent, const QString& name, const QRect& rect, const QString& caption,
                                    int size, bool bold)
{
    auto* button = place(new QPushButton(caption, parent), parent, name, rect);
    button->setAutoDefault(false);
    TextSize::set(button, size, bold);
    fitFixedText(button);
    return button;
}

QCheckBox* MainLayout::checkBox(QWidget* parent, const QString& name, const QRect& rect, const QString& caption,
                                int size)
{
    auto* box = place(new QCheckBox(caption, parent), parent, name, rect);
    // Every check box starts unticked; the window built on this sets the values.
    box->setChecked(false);
    TextSize::set(box, size);
    fitFixedText(box);
    return box;
}

QComboBox* MainLayout::popupMenu(QWidget* parent, const QString& name, const QRect& rect, const QStringList& rows,
                                 int size)
{
    auto* popup = place(new QComboBox(parent), parent, name, rect);
    new KeyStaysInOpenList(popup);
    popup->addItems(rows);
    // With no rows nothing is selected (-1); otherwise the first row is.
    popup->setCurrentIndex(rows.isEmpty() ? -1 : 0);
    TextSize::set(popup, size);
    fitFixedText(popup);
    return popup;
}

QLineEdit* MainLayout::editField(QWidget* parent, const QString& name, const QRect& rect, const QString& text, int size)
{
    auto* field = place(new QLineEdit(text, parent), parent, name, rect);
    // Text is right-aligned and black on white, whatever the window's palette.
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFrame(true);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    field->setPalette(palette);
    TextSize::set(field, size);
    return field;
}

QGroupBox* MainLayout::groupBox(QWidget* parent, const QString& name, const QRect& rect, const QString& caption,
                                int size)
{
    auto* box = place(new QGroupBox(caption, parent), parent, name, rect);
    TextSize::set(box, size);
    fitFixedText(box);
    return box;
}

DataBox* MainLayout::optionBox(QWidget* parent, const QString& name, const QRect& rect)
{
    auto* box = place(new DataBox(parent), parent, name, rect);
    // The option box never takes the keyboard focus itself.
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

FolderDropBox* MainLayout::dropBox(QWidget* parent, const QString& name, const QRect& rect)
{
    // Drops stay off until acceptFileTypes() is given a non-empty list.
    return place(new FolderDropBox(parent), parent, name, rect);
}

QFrame* MainLayout::separator(QWidget* parent, const QString& name, const QRect& rect)
{
    auto* line = place(new QFrame(parent), parent, name, rect);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

PictureCanvas* MainLayout::canvas(QWidget* parent, const QString& name, const QRect& rect, const QString& picture)
{
    auto* logo = place(new PictureCanvas(parent), parent, name, rect);
    logo->setBackdrop(picture);
    return logo;
}

// Example: pageEnd(2, 292) makes "GUI_PageEnd(2)", a frame at (20, 292) sized 760 by 10 on page 2.
QFrame* MainLayout::pageEnd(int index, int top)
{
    // The marker of a page's end: its top sets the window's height on that page. Never shown.
    QFrame* marker = separator(page(index), memberName("GUI_PageEnd", index), QRect(20, top, 760, 10));
    // Hidden and disabled, the marker neither shows nor takes input; only its position is used.
    marker->setVisible(false);
    marker->setEnabled(false);
    return marker;
}

ProgressBarKT* MainLayout::progressBar(QWidget* parent, const QString& name, const QRect& rect)
{
    return place(new ProgressBarKT(parent), parent, name, rect);
}

KTTreeListBox* MainLayout::treeList(QWidget* parent, const QString& name, const QRect& rect)
{
    auto* list = place(new KTTreeListBox(parent), parent, name, rect);
    list->setFrameShape(QFrame::StyledPanel);
    // A single-column tree with no header, one selected row at most, a permanent vertical scroll
    // bar, no horizontal one, no dragging, and a fixed column.
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setDragEnabled(false);
    list->setDragDropMode(QAbstractItemView::NoDragDrop);
    list->header()->setSectionsMovable(false);
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    list->setFocusPolicy(Qt::StrongFocus);
    return list;
}

void MainLayout::defaultButtonKeys(QPushButton* button, int index)
{
    // This gives only the default look; the key presses come from the two shortcuts below.
    button->setDefault(true);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, page(index));
        shortcut->setObjectName(button->objectName() + QStringLiteral(".Return"));
        shortcut->setContext(Qt::WindowShortcut); // only while the page shows: hidden pages take no keys
        connect(shortcut, &QShortcut::activated, button, [button] {
            // A hidden or disabled button is not clicked, so a busy page ignores the key.
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
        // Collected so that defaultKeys() can hand all Return and Enter shortcuts to the window
        // together.
        m_defaultKeys << shortcut;
    }
}

void MainLayout::cancelButtonKey(QPushButton* button, int index)
{
    // The Escape shortcut is not added to m_defaultKeys, so defaultKeys() does not return it.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), page(index));
    shortcut->setObjectName(button->objectName() + QStringLiteral(".Escape"));
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isVisible() && button->isEnabled())
            button->click();
    });
}

} // namespace Main
