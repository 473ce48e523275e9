/*
 * A tree model whose rows are built lazily. replaceRoot makes a single top row, populate adds a
 * row's children when it is expanded, and depopulate drops them on collapse. Each Row caches its
 * node's cell texts, style bits, alignment and picture key. It also links to its parent, records
 * its index among its siblings, and counts in shown itself plus all loaded descendants. rowAt and
 * listRowOf sum those counts to convert between a flat list position and a row. Model indexes
 * carry a pointer to their Row, valid only while the vector holding that row is not cleared or
 * replaced. Icons are cached by key in one table for the whole application.
 */
#include "components/KTTreeListModel.h"

#include "tree/NodeIcon.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>

namespace {
// Bit flags packed into a row's style byte.
enum Style : quint8 { Bold = 1, Italic = 2, Underline = 4 };

// Created on the first lookup and deleted by the post routine.
QHash<QString, QIcon>* g_icons = nullptr;

void dropIcons()
{
    delete g_icons;
    g_icons = nullptr;
}

QIcon standardIcon(QStyle::StandardPixmap which)
{
    return QApplication::style() ? QApplication::style()->standardIcon(which) : QIcon();
}

QIcon makeIcon(const QString& key)
{
    // The folder, package and link keys have fixed icons; any other key is looked up as a MIME
    // type name. Each falls back from a theme icon to the style's standard icon.
    if (key == QLatin1String(NodeIcon::kFolder))
        return QIcon::fromTheme("folder", standardIcon(QStyle::SP_DirIcon));
    if (key == QLatin1String(NodeIcon::kPackage))
        return QIcon::fromTheme("package-x-generic", QIcon::fromTheme("folder", standardIcon(QStyle::SP_DirIcon)));
    if (key == QLatin1String(NodeIcon::kLink))
        return QIcon::fromTheme("inode-symlink", standardIcon(QStyle::SP_FileLinkIcon));
    const QMimeType type = QMimeDatabase().mimeTypeForName(key);
    QIcon fallback = standardIcon(QStyle::SP_FileIcon);
    // An unknown MIME type name gets the plain file icon.
    if (!type.isValid())
        return fallback;
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

Qt::Alignment alignmentFor(int code)
{
    // Code 2 centres the text, codes 3 and 4 align it right, and any other code aligns it left.
    switch (code) {
    case 2:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case 3:
    case 4: // decimal: numbers line up on the right
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}
} // namespace

KTTreeListModel::KTTreeListModel(QObject* parent) : QAbstractItemModel(parent) {}

QIcon KTTreeListModel::iconForKey(const QString& key)
{
    if (key.isEmpty())
        return QIcon();
    if (!g_icons) {
        g_icons = new QHash<QString, QIcon>;
        qAddPostRoutine(dropIcons); // before the application's pixmaps go
    }
    auto it = g_icons->constFind(key);
    // Each icon is built once per key; an empty key is never cached.
    if (it == g_icons->constEnd())
        it = g_icons->insert(key, makeIcon(key));
    return it.value();
}

void KTTreeListModel::setColumns(int count)
{
    // There is always at least one column; setting the same count causes no reset.
    count = qMax(1, count);
    if (count == m_columns)
        return;
    beginResetModel();
    m_columns = count;
    endResetModel();
}

KTTreeListModel::Row KTTreeListModel::makeRow(KTTreeNode* node, Row* parent, int index, int listRow) const
{
    Row row;
    row.node = node;
    row.parent = parent;
    row.index = index;
    // Whether a row is a folder is decided when it is built, from its node's child count at that
    // moment.
    row.folder = node->ChildCount() >= 1;
    if (node->Attribs) {
        const KTTreeNodeAttribs& a = *node->Attribs;
        row.style = quint8((a.TextBold ? Bold : 0) | (a.TextItalic ? Italic : 0) | (a.TextUnderline ? Underline : 0));
        row.alignment = a.Alignment;
        row.alignmentOffset = a.AlignmentOffset;
        row.picture = a.NodePicture;
    }
    // The cells share the node's texts until the hook changes one.
    row.cells = node->values();
    for (int column = 0; column < row.cells.size(); ++column) {
        QString value = row.cells.at(column);
        // The hook gets the flat list row this row will take; for children that is the first
        // child's row plus the row's index among the kept children.
        if (m_hook)
            m_hook(listRow, column, value);
        // Only text the hook actually changed is stored; unchanged cells keep sharing the node's
        // strings.
        if (!value.isSharedWith(row.cells.at(column)) && value != row.cells.at(column))
            row.cells[column] = value;
    }
    return row;
}

KTTreeNodeRef KTTreeListModel::replaceRoot(KTTreeNodeRef root)
{
    beginResetModel();
    // The rows are cleared inside the reset, so no view keeps indexes into rows that no longer
    // exist.
    m_top.clear();
    // The old root is handed back, not destroyed; the caller decides what to do with it.
    KTTreeNodeRef old = std::exchange(m_root, std::move(root));
    if (m_root)
        m_top.push_back(makeRow(m_root.get(), nullptr, 0, 0));
    endResetModel();
    return old;
}

void KTTreeListModel::populate(const QModelIndex& index)
{
    Row* row = const_cast<Row*>(rowOf(index));
    // Rows that are already loaded, or that are not folders, are left alone, so repeated expand
    // signals do nothing.
    if (!row || row->populated || !row->folder)
        return;
    // The first child sits right after its parent in the flat list.
    const int first = listRowOf(row) + 1;
    std::vector<Row> rows;
    const int count = row->node->ChildCount();
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const KTTreeNodeRef& child = row->node->Child(i);
        // Null children are skipped, so a row's index counts kept children only: with children A,
        // null, B, row B gets index 1.
        if (child)
            rows.push_back(makeRow(child.get(), row, int(rows.size()), first + int(rows.size())));
    }
    // Marked loaded even when every child was null, so the row is not scanned again until it is
    // collapsed.
    row->populated = true;
    if (rows.empty())
        return;
    beginInsertRows(index.siblingAtColumn(0), 0, int(rows.size()) - 1);
    row->children = std::move(rows);
    // Each ancestor's count grows by the number of new children: a root with shown 1 that loads 3
    // children gets shown 4.
    for (Row* r = row; r; r = r->parent)
        r->shown += int(row->children.size());
    endInsertRows();
}

void KTTreeListModel::depopulate(const QModelIndex& index)
{
    Row* row = const_cast<Row*>(rowOf(index));
    if (!row || !row->populated)
        return;
    row->populated = false;
    if (row->children.empty())
        return;
    // shown - 1 counts all loaded descendants, grandchildren included, since clearing drops them
    // too: shown 6 (itself, 3 children, one of them with 2 loaded) drops 5.
    const int dropped = row->shown - 1;
    beginRemoveRows(index.siblingAtColumn(0), 0, int(row->children.size()) - 1);
    row->children.clear();
    for (Row* r = row; r; r = r->parent)
        r->shown -= dropped;
    endRemoveRows();
}

const KTTreeListModel::Row* KTTreeListModel::rowAt(int listRow) const
{
    if (listRow < 0 || listRow >= shownRows())
        return nullptr;
    const Row* row = &m_top.front();
    while (listRow > 0) {
        // Example: with root children A (shown 1) and B (shown 3), list row 3 becomes 2 after the
        // root, then 1 after passing A. That lands in B, and then 0 inside B, which is B's first
        // child.
        --listRow; // past this row, into its children
        for (const Row& child : row->children) {
            if (listRow < child.shown) {
                row = &child;
                break;
            }
            listRow -= child.shown;
        }
    }
    return row;
}

int KTTreeListModel::listRowOf(const Row* row) const
{
    int listRow = 0;
    // Walking up, each level adds 1 for its parent row plus the shown counts of the siblings
    // before it.
    for (; row && row->parent; row = row->parent) {
        listRow += 1;
        const auto& siblings = row->parent->children;
        for (int i = 0; i < row->index; ++i)
            listRow += siblings[size_t(i)].shown;
    }
    return listRow;
}

QModelIndex KTTreeListModel::indexOfListRow(int listRow) const
{
    const Row* row = rowAt(listRow);
    return row ? createIndex(row->index, 0, const_cast<Row*>(row)) : QModelIndex();
}

const KTTreeListModel::Row* KTTreeListModel::rowOf(const QModelIndex& index) const
{
    // Indexes from any other model are rejected.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<const Row*>(index.internalPointer());
}

QModelIndex KTTreeListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= m_columns)
        return {};
    const std::vector<Row>* rows = &m_top;
    if (parent.isValid()) {
        if (parent.column() != 0)
            return {};
        rows = &rowOf(parent)->children;
    }
    if (size_t(row) >= rows->size())
        return {};
    return createIndex(row, column, const_cast<Row*>(&(*rows)[size_t(row)]));
}

QModelIndex KTTreeListModel::parent(const QModelIndex& child) const
{
    const Row* row = rowOf(child);
    if (!row || !row->parent)
        return {};
    // The parent's row number is its index among its own siblings, the same number index() gives
    // it.
    return createIndex(row->parent->index, 0, row->parent);
}

int KTTreeListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    if (parent.column() != 0)
        return 0;
    return int(rowOf(parent)->children.size());
}

int KTTreeListModel::columnCount(const QModelIndex&) const
{
    return m_columns;
}

bool KTTreeListModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_top.empty();
    // Answers from folder rather than from loaded children, so the view can offer to expand a row
    // before its children are loaded.
    return parent.column() == 0 && rowOf(parent)->folder;
}

Qt::ItemFlags KTTreeListModel::flags(const QModelIndex& index) const
{
    const Row* row = rowOf(index);
    if (!row)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Leaves are flagged so the view never asks them for children.
    if (!row->folder)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant KTTreeListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = rowOf(index);
    if (!row)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return column < row->cells.size() ? row->cells.at(column) : QString();
    case Qt::DecorationRole:
        if (column == 0 && !row->picture.isEmpty())
            return iconForKey(row->picture);
        return {};
    case Qt::FontRole: {
        if (!row->style)
            return {};
        QFont font; // only the styles set here override the list's font
        if (row->style & Bold)
            font.setBold(true);
        if (row->style & Italic)
            font.setItalic(true);
        if (row->style & Underline)
            font.setUnderline(true);
        return font;
    }
    case Qt::ForegroundRole: // read when drawn, like the text colour of the node
        if (row->node->Attribs)
            return QColor::fromRgb(row->node->Attribs->TextColor);
        return {};
    case Qt::TextAlignmentRole:
        // Alignment code 2, 3 or 4 gives centre or right, and any other code gives left, as read
        // from the node when the row was built.
        return int(alignmentFor(row->alignment));
    case AlignmentOffsetRole:
        return row->alignmentOffset;
    case CustomBackgroundRole:
        if (row->node->Attribs && row->node->Attribs->UseCustomBackground)
            return QColor::fromRgb(row->node->Attribs->TextBackground);
        return {};
    default:
        return {};
    }
}
