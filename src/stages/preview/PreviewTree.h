#pragma once
#include "job/QLWorkItemClass.h"
#include "platform/FolderItem.h"
#include "tree/KTTreeNode.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The preview tree: the destination as it will look once the job is done. Built on the preview
// stage's worker; nodes carry icon keys, never icons.
namespace PreviewTree {

// The legend's colours: new items black, existing items, duplicates.
constexpr quint32 kNewText = 0x000000;
constexpr quint32 kInvisibleText = 0x555555;
constexpr quint32 kExistingText = 0x1C00C0;
constexpr quint32 kExistingInvisibleText = 0x635FC0;
constexpr quint32 kDuplicateBackground = 0xBD807F;

// Attributes of an incoming item by its flags, and of an entry already in the destination.
KTTreeNodeAttribs itemAttribs(bool invisible, bool alias);
KTTreeNodeAttribs existingAttribs(bool invisible, bool alias);
KTTreeNodeAttribs existingFolderAttribs();

// NodeIcon::keyForFileName, remembered per extension: a folder of 100,000 files asks the MIME database for
// each of its few extensions once. A name that a MIME pattern other than "*.ext" may match (*.tar.gz, Makefile,
// README*, *~) is always asked anew, so every answer is the one the database gives for that name. One tree's own.
class MimeKeys {
public:
    QString forFileName(const QString& name);

private:
    QHash<QString, QString> m_byExtension;
    QString m_noDot;
};

// Icon keys from the name and the kind alone: no file is opened.
QString iconKeyForItem(const QLWorkItemClass& item, MimeKeys* mime = nullptr);
QString iconKeyForEntry(const FolderItem::Entry& entry, MimeKeys* mime = nullptr);
// The folder that holds a custom icon file: a package or an ordinary folder.
QString iconKeyForFolderName(const QString& name);

// "Icon" + carriage return: the file that gives its folder a custom icon.
bool isCustomIconName(const QString& name);

// The size column as decimal text that reads back exactly, and its value.
QString sizeText(double bytes);
double sizeValue(const QString& text);

// Builds one tree. yield is called at every point where the work may pause or stop (it may unwind).
class Builder {
public:
    Builder(QString normalFolder, std::function<void()> yield);

    // The root named after the destination (column 0), default attributes.
    KTTreeNode* createRoot(const FolderItem& destination);
    // Unsplit jobs: everything that the destination folder already holds, with the folders above it.
    // The destination is resolved once; no link below it is followed, so the walk always ends.
    void addExistingContent(const FolderItem& destination);
    // One item under its destination path; an item meeting a name already there marks that node instead.
    void placeItem(const QLWorkItemClass& item);
    // Root picture, natural order at every level, folder sizes.
    void finish();

    KTTreeNodeRef root() const { return m_root; }
    KTTreeNodeRef takeRoot() { return std::move(m_root); }

private:
    KTTreeNode* folderOnPath(KTTreeNode* node, const QString& name, const KTTreeNodeAttribs& attribs);

    QString m_normalFolder;
    std::function<void()> m_yield;
    KTTreeNodeRef m_root;
    MimeKeys m_mime;
    KTTreeNodeAttribs m_itemAttribs[2][2];     // [invisible][alias]
    KTTreeNodeAttribs m_existingAttribs[2][2]; // [invisible][alias]
};

// One row per node, depth first from the root (depth 0): depth, name, size column, text colour "RRGGBB",
// styles ("b", "i", "u" as set, or "-"), background "RRGGBB" when custom, else "-".
QList<QStringList> describe(const KTTreeNode* root);

// Fills the size column of every folder node at and below node: the sum of its children's sizes.
// Nodes whose size column is already set (items, existing leaves) are left alone and not descended into.
void CalculateSize(KTTreeNode* node, const std::function<void()>& yield);

} // namespace PreviewTree
