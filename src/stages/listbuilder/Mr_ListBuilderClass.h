#pragma once
#include "job/Leftovers.h"
#include "job/Stage.h"
#include "platform/FolderItem.h"
#include "stages/listbuilder/WalkFolders.h"

#include <QStringList>
#include <vector>

// The list builder's owner interface: the job window; tests and the runner use a scripted owner. Every event comes on
// the stage's thread; a Boolean answer True means the user has cancelled.
class Mr_ListBuilderClassEvents : public RegisteredThread::Events {
public:
    virtual void ListBuildingFailed(const QString& /*message*/, std::shared_ptr<QLWorkUnitClass> /*wu*/) {}
    virtual bool ListBuildingStart() { return false; }
    virtual bool Part2_SourceItemsCount_Finished() { return false; }
    virtual bool Part2_SourceItemsCount_Started(const QString& /*caption*/) { return false; }
    virtual bool Part3_SourceListBuild_Finished() { return false; }
    virtual bool Part3_SourceListBuild_Started(const QString& /*caption*/, int /*total*/) { return false; }
    virtual bool Part3_SourceListBuild_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
    virtual bool Part1_DestinationCheck_Started(const QString& /*caption*/) { return false; }
    virtual bool Part1_DestinationCheck_Finished() { return false; }
    virtual void ListBuildingDone(std::shared_ptr<QLWorkUnitClass> /*wu*/) {}
    virtual bool Part1_DestinationCheck_AbortCheck() { return false; }
    virtual bool Part2_SourceItemsCount_ProgressUpdate(int /*count*/) { return false; }
    virtual bool Part1_DestinationCheck_ProgressUpdate(int /*done*/, int /*total*/) { return false; }
};

// The list builder stage: checks the destination, counts the source items and collects the job's
// item list (aliases, invisible files, packages and, in unsplit jobs, rename tags applied).
class Mr_ListBuilderClass : public Stage<Mr_ListBuilderClassEvents> {
public:
    using Events = Mr_ListBuilderClassEvents;

    explicit Mr_ListBuilderClass(Events* owner = nullptr);
    ~Mr_ListBuilderClass() override;

    // Folder levels that the item list walk enters at most below a source folder.
    static constexpr int kMaxFolderLevels = 1000;

    // Read-only views for the owner and tests.
    const QStringList& destFolderNames() const { return NB_DestFolderNames; }
    int sourceItemsTotal() const { return lb_SourceItems_Total; }
    int sourceItemsBuild() const { return lb_SourceItems_Build; }

protected:
    bool runSteps() override;
    bool beforeDone() override;

private:
    enum class Walk { Ok, Cancelled, Failed }; // Failed: already reported by the walk

    // One child of a folder, read once: its own lstat and, for a link, its resolved target.
    struct Child {
        FolderItem::WalkEntry entry;
        // The link's target where it really is (every link on its way resolved, named from the source folder
        // that holds it, if one does); null for a child that is not a link, or a link that leads nowhere.
        FolderItem target;
        FileInfo targetInfo; // lstat of the target
        QString sortName;    // the target's name for a link that leads somewhere, else the child's own name
    };

    bool Part2_SourceItemsCount();
    bool Part3_SourceListBuild();
    bool Part1_DestinationCheck();
    bool collectDestinationNames(); // False: cancelled (reported)
    bool reportNamesCollected();    // False: cancelled (reported)
    QString NB_IntToLetters(int n) const;
    bool NB_IsThisTagOkay(const QString& tag) const;
    // relPath is the relative path of folder itself; folderInfo its lstat (device and inode). The folder is the
    // one entered last in m_folders: it is read and left through its descriptor.
    Walk LB_GetFIInfo(const FolderItem& folder, const FileInfo& folderInfo, const QStringList& relPath,
                      bool inResolvedAlias, const FolderItem& root, const QString& tag);
    Walk LB_CreateTag(const FolderItem& sourceFolder);

    Walk walkSource(const FolderItem& sourceFolder, const QString& tag);
    Walk applyAliasRule(const Child& child, const QStringList& relPath, const FolderItem& root, const QString& tag);
    bool admitInvisible(const Child& child);
    // The link child in the folder held as dirFd, followed once by the system from that folder.
    void resolveLink(int dirFd, Child& child);
    // A path where it really is, named from the job's source folder that holds it where one does.
    QByteArray sourceTerms(const QByteArray& realPath) const;
    // Keeps the identity of the folder that holds a resolved link's target, for the copy stage; False when that
    // folder no longer holds the very target that was found.
    bool noteTargetFolder(const Child& child);
    // A folder or an entry that the walk could not read: named with its reason in the job's messages, so the
    // job does not end as a success while something was left out.
    void reportUnreadable(const QString& message);
    // An entry under a job's temporary name, or a package marked unfinished, kept where it is: named in the job's
    // notes with what it may hold and whose it is.
    void noteEarlierLeftover(const QByteArray& path, const Leftovers::Found& found);
    // parentFd: the folder it was to be entered from, where known (-1: a top).
    void reportUnreadableFolder(const QByteArray& folderPath, int err, int parentFd = -1);
    // What one listing could not read: the folder itself (err, or all it holds), else each entry that failed.
    void reportUnreadableListing(const QByteArray& folderPath, int err, bool nothingListed,
                                 const QList<FolderItem::UnreadEntry>& unreadable);
    void appendItem(const FolderItem& source, const QString& name, const QStringList& relPath, double byteSize,
                    bool invisible, bool alias, bool bundle, const QString& tag, const FileInfo& seen);
    bool enterFolder(const FileInfo& info); // False: the walk is too deep or loops (reported)
    void leaveFolder();

    QStringList NB_DestFolderNames;
    int lb_SourceItems_Total = 0;
    int lb_SourceItems_Build = 0;

    // Folders on the current walk chain (the source folder's parents first), by device and inode.
    std::vector<FolderId> m_walkChain;
    QList<FolderItem::WalkEntry> m_walkEntries; // one folder's listing at a time; keeps its room from folder to folder
    int m_walkDepth = 0;
    quint64 m_sourceDevice = 0; // the volume of the source folder being walked
    WalkFolders m_folders;      // the walk's way down, by descriptor
    // The job's source folders as given and where they really are (real path first), longest real path first.
    QList<QPair<QByteArray, QByteArray>> m_sourceRoots;
};
