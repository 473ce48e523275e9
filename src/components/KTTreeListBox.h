#pragma once
#include "tree/KTTreeNode.h"

#include <QRecursiveMutex>
#include <QTreeView>

class KTTreeListModel;

// Shows a KTTreeNode tree as rows: a folder row for every node with children, opened one level at a
// time; per-node text styles, colour, picture and background over alternating row colours. The list owns
// the tree it is given and takes it apart when it gets another one or none, or goes away.
class KTTreeListBox : public QTreeView {
    Q_OBJECT
public:
    // Implemented by the window that owns the list; an event nobody answers answers false.
    class Events {
    public:
        virtual ~Events() = default;
        virtual bool DoubleClick() { return false; } // true: handled, the list does nothing more
        virtual bool KeyDown(const QString& key)
        {
            Q_UNUSED(key);
            return false;
        } // true: handled
        // Once for every cell filled from a node, before the text goes into the cell; may change it.
        virtual void EnterValueFromTree(int row, int column, QString& value)
        {
            Q_UNUSED(row);
            Q_UNUSED(column);
            Q_UNUSED(value);
        }
        virtual void ValidTreeWasAdded() {} // a new root shows as row 0 (still inside TreeRoot)
    };

    explicit KTTreeListBox(QWidget* parent = nullptr);
    ~KTTreeListBox() override;

    void setEvents(Events* events) { m_events = events; }

    // Replaces the tree shown; null clears the list. The old tree is taken apart. Assigning the tree
    // already shown changes nothing. From another thread the assignment is queued to the list's thread: safe, as
    // the list is the queued call's context (dropped with it) and the tree is passed whole; it carries no job, so
    // the job window hands trees from its workers over through its own job-checked path, never this one.
    void TreeRoot(KTTreeNodeRef root);

    // Guards the rows while they change; the holder may enter again.
    QRecursiveMutex CS_Objects;

    // The rows as the list shows them, row 0 being the root.
    int ObjectCount() const;
    KTTreeNode* Object(int row) const;
    QString Cell(int row, int column) const;
    bool isRowExpanded(int row) const;
    void setRowExpanded(int row, bool expanded);
    QModelIndex indexOfRow(int row) const;
    int rowOfIndex(const QModelIndex& index) const;
    // The selected row, -1 for none.
    int ListIndex() const;
    void setListIndex(int row);

    // Columns and their widths: "4*,1*" (shares), "120" (pixels), "25%", separated by commas.
    void setColumnCount(int count);
    int ColumnCount() const;
    void setColumnWidths(const QString& widths);

    static QColor evenRowColor() { return QColor::fromRgb(0xFFFFFFu); }
    static QColor oddRowColor() { return QColor::fromRgb(0xECF2FEu); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rowExpanded(const QModelIndex& index);
    void rowCollapsed(const QModelIndex& index);
    void applyColumnWidths();
    int uniformRowHeight() const;

    KTTreeListModel* m_model;
    Events* m_events = nullptr;
    QString m_widths;
};
