#pragma once
#include "tree/KTTreeNode.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <vector>

// The rows of a tree list over a KTTreeNode tree. A node's child rows exist only while its row is
// expanded; they are made in one batch when it opens and dropped when it closes. Cells are filled once,
// when a row is made. GUI thread only.
class KTTreeListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        AlignmentOffsetRole = Qt::UserRole + 1, // int, pixels
        CustomBackgroundRole,                   // QColor, only for a node with a custom background
    };

    struct Row {
        KTTreeNode* node = nullptr;
        Row* parent = nullptr;
        int index = 0; // among the rows of its parent
        int shown = 1; // this row and every row shown below it
        bool folder = false;
        bool populated = false;
        quint8 style = 0; // bold 1, italic 2, underline 4
        int alignment = 0;
        int alignmentOffset = 0;
        QString picture; // icon key
        QStringList cells;
        std::vector<Row> children;
    };

    // Asked once for every cell as its row is made: (row in the list, column, text in and out).
    using CellHook = std::function<void(int row, int column, QString& value)>;

    explicit KTTreeListModel(QObject* parent = nullptr);

    void setCellHook(CellHook hook) { m_hook = std::move(hook); }
    void setColumns(int count);
    int columns() const { return m_columns; }

    // Shows a new tree (or none) and hands back the one shown before.
    KTTreeNodeRef replaceRoot(KTTreeNodeRef root);
    const KTTreeNodeRef& root() const { return m_root; }

    // Makes the child rows of a row (expand) or drops every row below it (collapse).
    void populate(const QModelIndex& index);
    void depopulate(const QModelIndex& index);

    // Rows in list order, as the list shows them: row 0 is the root.
    int shownRows() const { return m_top.empty() ? 0 : m_top.front().shown; }
    const Row* rowAt(int listRow) const;
    int listRowOf(const Row* row) const;
    QModelIndex indexOfListRow(int listRow) const;
    const Row* rowOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The picture of an icon key, made on the GUI thread once per key.
    static QIcon iconForKey(const QString& key);

private:
    Row makeRow(KTTreeNode* node, Row* parent, int index, int listRow) const;

    KTTreeNodeRef m_root;
    std::vector<Row> m_top; // the root's row, or nothing
    CellHook m_hook;
    int m_columns = 1;
};
