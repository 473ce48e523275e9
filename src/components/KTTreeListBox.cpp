/*
 * A tree view over KTTreeListModel that shows a node tree as rows opened one level at a time.
 * Expanding a row loads that row's children into the model, and collapsing drops them again, both
 * under CS_Objects. TreeRoot swaps in a new root and destroys the old tree. The owner's Events
 * hooks see each cell text as it is filled, key presses (non-text keys as control characters) and
 * double clicks, before the list's own handling. Rows are counted as a flat list from 0 at the
 * root. Painting picks each row's colour by that flat position and keeps alternating below the
 * last row.
 */
#include "components/KTTreeListBox.h"

#include "components/KTTreeListModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThread>

namespace {
// Moves a cell's content by the node's alignment offset.
class OffsetDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The offset shifts the cell's paint rectangle sideways; an offset of 0 paints as usual.
        const int offset = index.data(KTTreeListModel::AlignmentOffsetRole).toInt();
        if (offset == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem moved = option;
        moved.rect.translate(offset, 0);
        QStyledItemDelegate::paint(painter, moved, index);
    }
};

// The key's text as the owner sees it; keys without text get the classic control characters.
QString keyText(const QKeyEvent* event)
{
    // Navigation and editing keys map to fixed control codes; any other key passes on the event's
    // own text, which may be empty.
    switch (event->key()) {
    case Qt::Key_Left:
        return QString(QChar(28));
    case Qt::Key_Right:
        return QString(QChar(29));
    case Qt::Key_Up:
        return QString(QChar(30));
    case Qt::Key_Down:
        return QString(QChar(31));
    case Qt::Key_Home:
        return QString(QChar(1));
    case Qt::Key_End:
        return QString(QChar(4));
    case Qt::Key_PageUp:
        return QString(QChar(11));
    case Qt::Key_PageDown:
        return QString(QChar(12));
    case Qt::Key_Enter:
        return QString(QChar(3));
    case Qt::Key_Return:
        return QString(QChar(13));
    case Qt::Key_Tab:
        return QString(QChar(9));
    case Qt::Key_Backspace:
        return QString(QChar(8));
    case Qt::Key_Delete:
        return QString(QChar(127));
    case Qt::Key_Escape:
        return QString(QChar(27));
    default:
        return event->text();
    }
}
} // namespace

KTTreeListBox::KTTreeListBox(QWidget* parent) : QTreeView(parent), m_model(new KTTreeListModel(this))
{
    setModel(m_model);
    setItemDelegate(new OffsetDelegate(this));
    // The hook is called for every cell the model builds, both for the root row and for children
    // loaded on expand.
    m_model->setCellHook([this](int row, int column, QString& value) {
        if (m_events)
            m_events->EnterValueFromTree(row, column, value);
    });
    setUniformRowHeights(true);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false); // the double click is ours
    setAlternatingRowColors(false); // drawn here, down to the bottom of the list
    setAnimated(false);
    setIconSize(QSize(16, 16));
    QPalette p = palette();
    p.setColor(QPalette::Base, evenRowColor());
    p.setColor(QPalette::AlternateBase, oddRowColor());
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
    // Expand and collapse drive the model: a row's children exist only while that row is expanded.
    connect(this, &QTreeView::expanded, this, &KTTreeListBox::rowExpanded);
    connect(this, &QTreeView::collapsed, this, &KTTreeListBox::rowCollapsed);
}

KTTreeListBox::~KTTreeListBox()
{
    // No tree outlives its display. The rows go first: they point into the tree.
    if (KTTreeNodeRef old = m_model->replaceRoot(nullptr))
        old->Destroy();
}

void KTTreeListBox::TreeRoot(KTTreeNodeRef root)
{
    // A call from another thread posts itself again to the list's thread with the same root and
    // returns at once.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, root] { TreeRoot(root); }, Qt::QueuedConnection);
        return;
    }
    {
        // The lock is held while the rows are rebuilt, so other holders of CS_Objects never see a
        // half-replaced set of rows.
        QMutexLocker lock(&CS_Objects);
        if (root == m_model->root())
            return; // the tree shown: taking it apart first would show it destroyed
        const bool valid = bool(root);
        KTTreeNodeRef old = m_model->replaceRoot(std::move(root));
        if (old)
            old->Destroy();
        // ValidTreeWasAdded is called only for a non-null root, while the lock is still held.
        if (valid && m_events)
            m_events->ValidTreeWasAdded();
    }
    setFocus();
}

void KTTreeListBox::rowExpanded(const QModelIndex& index)
{
    {
        QMutexLocker lock(&CS_Objects);
        // Each expand rebuilds the children's rows, so the cell hook runs again for them.
        m_model->populate(index);
    }
    setFocus();
}

void KTTreeListBox::rowCollapsed(const QModelIndex& index)
{
    {
        QMutexLocker lock(&CS_Objects);
        // Dropping the children also drops any grandchildren loaded below them.
        m_model->depopulate(index);
    }
    setFocus();
}

int KTTreeListBox::ObjectCount() const
{
    return m_model->shownRows();
}

KTTreeNode* KTTreeListBox::Object(int row) const
{
    const auto* r = m_model->rowAt(row);
    // A row outside the shown range gives null.
    return r ? r->node : nullptr;
}

QString KTTreeListBox::Cell(int row, int column) const
{
    const auto* r = m_model->rowAt(row);
    // A column beyond the node's values, or a missing row, gives an empty string.
    return r && column >= 0 && column < r->cells.size() ? r->cells.at(column) : QString();
}

QModelIndex KTTreeListBox::indexOfRow(int row) const
{
    return m_model->indexOfListRow(row);
}

int KTTreeListBox::rowOfIndex(const QModelIndex& index) const
{
    const auto* r = m_model->rowOf(index);
    return r ? m_model->listRowOf(r) : -1;
}

bool KTTreeListBox::isRowExpanded(int row) const
{
    const QModelIndex index = indexOfRow(row);
    return index.isValid() && isExpanded(index);
}

void KTTreeListBox::setRowExpanded(int row, bool expanded)
{
    const QModelIndex index = indexOfRow(row);
    if (index.isValid())
        setExpanded(index, expanded);
}

int KTTreeListBox::ListIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    // Only the first selected row counts; single selection allows at most one.
    return selected.isEmpty() ? -1 : rowOfIndex(selected.first());
}

void KTTreeListBox::setListIndex(int row)
{
    const QModelIndex index = indexOfRow(row);
    if (!index.isValid()) {
        // A row that does not exist, such as -1, clears the selection instead.
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void KTTreeListBox::setColumnCount(int count)
{
    m_model->setColumns(count);
    applyColumnWidths();
}

int KTTreeListBox::ColumnCount() const
{
    return m_model->columns();
}

void KTTreeListBox::setColumnWidths(const QString& widths)
{
    m_widths = widths;
    applyColumnWidths();
}

// Example: a viewport 500 wide with "4*,100,20%" gives column 1 100 px and column 2 100 px,
// leaving 300 for column 0. With "1*,3*" in 400 px the widths are 100 and 300.
void KTTreeListBox::applyColumnWidths()
{
    const int columns = m_model->columns();
    if (m_widths.isEmpty() || columns < 1)
        return;
    const QStringList parts = m_widths.split(',');
    const int total = viewport()->width();
    QList<double> fixed(columns, -1), shares(columns, 0);
    int used = 0;
    double shareSum = 0;
    for (int c = 0; c < columns; ++c) {
        // Columns without a listed width get a share of 1.
        const QString part = c < parts.size() ? parts[c].trimmed() : QStringLiteral("*");
        if (part.endsWith('*')) {
            const QString n = part.chopped(1).trimmed();
            // A bare "*" is a share of 1; negative shares count as 0.
            shares[c] = n.isEmpty() ? 1 : qMax(0.0, n.toDouble());
            shareSum += shares[c];
        } else if (part.endsWith('%')) {
            fixed[c] = int(total * part.chopped(1).toDouble() / 100);
            used += int(fixed[c]);
        } else {
            // A plain part that is not a number gives width 0.
            fixed[c] = part.toInt();
            used += int(fixed[c]);
        }
    }
    // Fixed widths wider than the viewport leave 0 for the share columns.
    const int rest = qMax(0, total - used);
    for (int c = 0; c < columns; ++c) {
        const int width = fixed[c] >= 0 ? int(fixed[c]) : (shareSum > 0 ? int(rest * shares[c] / shareSum) : 0);
        setColumnWidth(c, width);
    }
}

void KTTreeListBox::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Reapplied on every resize, because percentage and share widths depend on the viewport's
    // width.
    applyColumnWidths();
}

void KTTreeListBox::keyPressEvent(QKeyEvent* event)
{
    // Column 0 is used because expansion state is kept on that column's index.
    const QModelIndex current = currentIndex().siblingAtColumn(0);
    // Plain Left and Right only fold and unfold the current row. They are consumed even when
    // nothing changes, so they never reach KeyDown or the default navigation.
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier) {
        if (current.isValid() && isExpanded(current))
            collapse(current);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier) {
        if (current.isValid() && !isExpanded(current))
            expand(current);
        event->accept();
        return;
    }
    // The owner sees the key first; false falls through to the tree view's default handling.
    if (m_events && m_events->KeyDown(keyText(event))) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void KTTreeListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // The clicked row is the selected one, as after the first click of the pair.
    const QModelIndex hit = indexAt(event->position().toPoint());
    // The clicked row is selected first, so both the owner's DoubleClick and the toggle below act
    // on it.
    if (hit.isValid() && !selectionModel()->isRowSelected(hit.row(), hit.parent()))
        setCurrentIndex(hit.siblingAtColumn(0));
    if (m_events && m_events->DoubleClick())
        return;
    const QModelIndexList selected = selectionModel()->selectedRows();
    // An unhandled double click toggles the selected row, which loads or drops its children
    // through the expanded and collapsed signals.
    if (!selected.isEmpty())
        setExpanded(selected.first(), !isExpanded(selected.first()));
}

int KTTreeListBox::uniformRowHeight() const
{
    // With uniform row heights the first row's height holds for all rows; an empty list falls back
    // to the font or icon height plus 4.
    const QModelIndex first = m_model->index(0, 0);
    if (first.isValid()) {
        const int h = rowHeight(first);
        if (h > 0)
            return h;
    }
    return qMax(fontMetrics().height(), iconSize().height()) + 4;
}

void KTTreeListBox::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's place in the list gives its colour; a node's own background wins.
    const QVariant custom = index.siblingAtColumn(0).data(KTTreeListModel::CustomBackgroundRole);
    QColor color;
    if (custom.isValid()) {
        color = custom.value<QColor>();
    } else {
        const int h = qMax(1, option.rect.height());
        // The flat list row comes from the pixel position: row height 20, rect y 40 and offset 60
        // give 100/20 = row 5, which is odd.
        const int listRow = (option.rect.y() + verticalOffset()) / h;
        color = listRow % 2 == 0 ? evenRowColor() : oddRowColor();
    }
    // The fill runs to the viewport's width, so the colour continues past the last column.
    painter->fillRect(
        QRect(0, option.rect.y(), qMax(option.rect.right() + 1, viewport()->width()), option.rect.height()), color);
    QTreeView::drawRow(painter, option, index);
}

void KTTreeListBox::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    // Empty rows below the last one keep alternating, as far down as the list reaches.
    const int h = uniformRowHeight();
    // Empty rows start right after the shown rows: 3 rows of height 20 at offset 0 start at y 60.
    int listRow = m_model->shownRows();
    int y = listRow * h - verticalOffset();
    const int bottom = viewport()->height();
    if (y >= bottom)
        return;
    if (y < 0) {
        // Skips whole rows that are above the view: y -30 with h 20 skips 2 rows to y 10, keeping
        // the alternation in step.
        const int skip = (-y + h - 1) / h;
        y += skip * h;
        listRow += skip;
    }
    QPainter painter(viewport());
    for (; y < bottom; y += h, ++listRow)
        painter.fillRect(QRect(0, y, viewport()->width(), h), listRow % 2 == 0 ? evenRowColor() : oddRowColor());
}
