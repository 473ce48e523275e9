#pragma once
#include "tree/KTTreeNodeAttribs.h"

#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class KTTreeNode;
using KTTreeNodeRef = std::shared_ptr<KTTreeNode>;

// A node of the preview and result trees: built and sorted on a stage thread, then handed whole
// to a tree list. No lock: one thread at a time. Kept small, since a tree may hold 100,000 nodes.
class KTTreeNode {
public:
    KTTreeNode();
    explicit KTTreeNode(const KTTreeNodeAttribs& attribs);
    explicit KTTreeNode(const KTTreeNodeAttribs* attribs); // null = defaults
    ~KTTreeNode();
    KTTreeNode(const KTTreeNode&) = delete;
    KTTreeNode& operator=(const KTTreeNode&) = delete;

    static KTTreeNodeRef create(const KTTreeNodeAttribs* attribs = nullptr);

    // Back reference, null for a root. Owners hold nodes through KTTreeNodeRef.
    KTTreeNode* Parent = nullptr;
    // Own display attributes; empty only after Destroy.
    std::optional<KTTreeNodeAttribs> Attribs;

    int ChildCount() const { return int(Children.size()); }
    bool IsRoot() const { return Parent == nullptr; }
    // The child at index (0 = first in display order); a null reference outside the children.
    const KTTreeNodeRef& Child(int index) const;
    // Appends a child with its own copy of attribs (defaults when null) and returns it.
    KTTreeNodeRef AddChild(const KTTreeNodeAttribs* attribs = nullptr);
    KTTreeNodeRef AddChild(const KTTreeNodeAttribs& attribs) { return AddChild(&attribs); }

    // Text of a column; "" beyond the last assigned column.
    QString Value(int column) const;
    // Assigns the text of a column, growing the values with "" up to it.
    void Value(int column, const QString& text);
    int ValueCount() const { return int(Values.size()); }
    // All column texts at once (shared, no copy made).
    const QStringList& values() const { return Values; }

    // Natural order of the children's texts in a column; descending is the exact reverse of ascending.
    void Sort(int column, bool ascending, bool recursive);
    // Takes this node and everything below it apart (values, attributes, children, parent).
    // The node stays in its parent's children.
    void Destroy();

    // The first child whose column-0 text equals name (the program's one text comparison), or null.
    // Large folders are searched through an index kept per node, with the same result.
    KTTreeNode* findChild(const QString& name) const;
    // Position under the parent (-1 for a root).
    int indexInParent() const { return Parent ? m_row : -1; }

protected:
    QList<KTTreeNodeRef> Children;

private:
    void nameChanged(KTTreeNode* child, const QString& oldName, const QString& newName);
    void buildIndex() const;

    QStringList Values;
    int m_row = -1;
    mutable std::unique_ptr<QMultiHash<QString, KTTreeNode*>> m_index;
};
