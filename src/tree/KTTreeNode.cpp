/*
 * A tree node that owns its children through shared references and points back to its parent with
 * a plain pointer. Each node keeps its own row under the parent. A large folder also gets a hash
 * of child names, built on the first findChild. Once built, the index is kept in step by AddChild,
 * by setting column 0, and by Destroy. Sort reorders the children and renumbers their rows. The
 * destructor, Sort and Destroy walk the subtree with explicit stacks rather than recursion.
 */
#include "tree/KTTreeNode.h"

#include "job/SortNumericalKT_Module.h"
#include "platform/Text.h"

#include <algorithm>
#include <vector>

namespace {
// Below this many children a linear search is as quick as an index and costs no memory.
constexpr int kIndexFrom = 32;
// A null reference that Child can return by reference for indexes outside the children.
const KTTreeNodeRef kNoNode;
} // namespace

KTTreeNode::KTTreeNode() : Attribs(std::in_place) {}

KTTreeNode::KTTreeNode(const KTTreeNodeAttribs& attribs) : Attribs(attribs) {}

KTTreeNode::KTTreeNode(const KTTreeNodeAttribs* attribs) : Attribs(attribs ? *attribs : KTTreeNodeAttribs()) {}

KTTreeNodeRef KTTreeNode::create(const KTTreeNodeAttribs* attribs)
{
    return std::make_shared<KTTreeNode>(attribs);
}

KTTreeNode::~KTTreeNode()
{
    // Release the subtree without recursion: folder trees can be very deep.
    std::vector<KTTreeNodeRef> pending;
    auto release = [&pending](KTTreeNode* node) {
        for (auto& child : node->Children) {
            if (child && child->Parent == node)
                child->Parent = nullptr; // a child kept elsewhere must not point at a dead parent
            pending.push_back(std::move(child));
        }
        node->Children.clear();
    };
    release(this);
    while (!pending.empty()) {
        KTTreeNodeRef node = std::move(pending.back());
        pending.pop_back();
        // Only a node whose last owner is this local copy is taken apart here. A node still held
        // elsewhere keeps its subtree, and only this reference is dropped.
        if (node && node.use_count() == 1)
            release(node.get());
    }
}

const KTTreeNodeRef& KTTreeNode::Child(int index) const
{
    if (index < 0 || index >= Children.size())
        return kNoNode;
    return Children.at(index);
}

KTTreeNodeRef KTTreeNode::AddChild(const KTTreeNodeAttribs* attribs)
{
    auto child = std::make_shared<KTTreeNode>(attribs);
    child->Parent = this;
    child->m_row = int(Children.size());
    Children.append(child);
    // The new child has no text yet, so it is indexed under the empty name; a later Value(0, ...)
    // moves it.
    if (m_index)
        m_index->insert(QString(), child.get());
    return child;
}

QString KTTreeNode::Value(int column) const
{
    if (column < 0 || column >= Values.size())
        return QString();
    return Values.at(column);
}

void KTTreeNode::Value(int column, const QString& text)
{
    if (column < 0)
        return;
    // Must come before the assignment below, because nameChanged finds the child in the index
    // under its old name.
    if (column == 0 && Parent && Parent->m_index) {
        const QString old = Value(0);
        if (old != text)
            Parent->nameChanged(this, old, text);
    }
    // Columns skipped on the way are filled with "" so every earlier index stays valid.
    if (Values.size() <= column) {
        Values.reserve(column + 1);
        while (Values.size() <= column)
            Values.append(QString(""));
    }
    Values[column] = text;
}

void KTTreeNode::nameChanged(KTTreeNode* child, const QString& oldName, const QString& newName)
{
    m_index->remove(oldName, child);
    m_index->insert(newName, child);
}

void KTTreeNode::buildIndex() const
{
    m_index = std::make_unique<QMultiHash<QString, KTTreeNode*>>();
    m_index->reserve(Children.size());
    for (const auto& child : Children)
        if (child)
            m_index->insert(child->Value(0), child.get());
}

KTTreeNode* KTTreeNode::findChild(const QString& name) const
{
    // Small folders without an index are searched linearly. Once built, the index stays in use
    // even if the folder later shrinks.
    if (!m_index && Children.size() < kIndexFrom) {
        for (const auto& child : Children)
            if (child && textEquals(child->Value(0), name))
                return child.get();
        return nullptr;
    }
    if (!m_index)
        buildIndex();
    // Equal names are rare (unsplit duplicates): the first in display order wins.
    KTTreeNode* first = nullptr;
    // equal_range yields same-named children in hash order, so the smallest m_row is chosen to
    // match display order.
    for (auto [it, end] = m_index->equal_range(name); it != end; ++it)
        if (!first || it.value()->m_row < first->m_row)
            first = it.value();
    return first;
}

void KTTreeNode::Sort(int column, bool ascending, bool recursive)
{
    std::vector<KTTreeNode*> todo{this};
    while (!todo.empty()) {
        KTTreeNode* node = todo.back();
        todo.pop_back();
        struct Entry {
            QString key;
            KTTreeNodeRef node;
        };
        std::vector<Entry> entries;
        entries.reserve(node->Children.size());
        // The children are moved out with their keys, and Children is rebuilt below from the
        // sorted entries.
        for (auto& child : node->Children)
            entries.push_back({child ? child->Value(column) : QString(), std::move(child)});
        node->Children.clear();
        // Stable, so equal keys keep their order ascending and come out exactly reversed descending.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return SortNumericalKT_Module::CompareNumerical(a.key, b.key) < 0;
        });
        // Reversing the stable ascending order also reverses equal keys, so descending is the
        // exact mirror of ascending.
        if (!ascending)
            std::reverse(entries.begin(), entries.end());
        node->Children.reserve(qsizetype(entries.size()));
        for (auto& entry : entries) {
            // Renumbering keeps indexInParent and findChild's tie-break in step with the new
            // order.
            if (entry.node)
                entry.node->m_row = int(node->Children.size());
            node->Children.append(std::move(entry.node));
        }
        // Only children that have children of their own are pushed; each node's own sort finishes
        // before any of its children is sorted.
        if (recursive)
            for (const auto& child : node->Children)
                if (child && child->ChildCount() > 0)
                    todo.push_back(child.get());
    }
}

void KTTreeNode::Destroy()
{
    // Moves this node under the empty name in the parent's index, so findChild no longer finds it
    // by its old name while it stays among the parent's children.
    if (Parent && Parent->m_index && ValueCount() > 0) {
        const QString old = Value(0);
        if (!old.isEmpty())
            Parent->nameChanged(this, old, QString());
    }
    std::vector<KTTreeNodeRef> pending;
    auto takeApart = [&pending](KTTreeNode* node) {
        node->Attribs.reset();
        node->m_index.reset();
        for (auto& child : node->Children)
            pending.push_back(std::move(child));
        node->Children.clear();
        node->Parent = nullptr;
        node->Values.clear();
    };
    takeApart(this);
    while (!pending.empty()) {
        KTTreeNodeRef node = std::move(pending.back());
        pending.pop_back();
        // Unlike the destructor, Destroy takes apart every descendant, even ones still held
        // through other references.
        if (node)
            takeApart(node.get());
    }
}
