#pragma once
// Fixtures for copy stage tests: a temporary tree, hand-planned job records (as the sort leaves them) and one
// run of the copy stage through the scripted host.
#include "fixtures/FsFixtures.h"
#include "host/ScriptedCopyOwner.h"
#include "host/ScriptedHost.h"
#include "job/QLWorkUnitClass.h"
#include "platform/Names.h"
#include "stages/copy/Mr_CopyClass.h"

#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace CopyRun {

// The window's stand-in and the stage it owns; the host first, so its register outlives the stage's thread.
struct Rig {
    ScriptedHost host;
    ScriptedCopyOwner owner{host};
    Mr_CopyClass stage{&owner};
};

// A temporary folder: "src" and "dst" below it are the usual source folder and destination location.
struct Tree {
    QTemporaryDir dir;
    QByteArray root = dir.path().toUtf8();
    // Names that are not UTF-8 are beyond QTemporaryDir's own clean-up.
    ~Tree() { FolderItem::fromPathBytes(root).removeTree(); }
    QByteArray path(const QByteArray& rel) const { return rel.isEmpty() ? root : root + '/' + rel; }
    FolderItem item(const QByteArray& rel) const { return FolderItem::fromPathBytes(path(rel)); }
    bool build(const QList<QByteArray>& lines) { return FsFixtures::build(root, lines); }
};

inline std::shared_ptr<QLWorkUnitClass> job(int type, const FolderItem& source, const FolderItem& destination,
                                            int copyBehave)
{
    auto wu = QLWorkUnitClass::create(type);
    if (type == 0)
        wu->sSourceFolder = source;
    else
        wu->uSourceFolder = {source};
    wu->DestinationFolder = destination;
    wu->CopyBehave = copyBehave;
    return wu;
}

// An item planned for DestinationFolder/relPath.../name, as the sort plans it.
inline std::shared_ptr<QLWorkItemClass> addItem(QLWorkUnitClass& wu, const FolderItem& source,
                                                const QList<QByteArray>& relPath, const QByteArray& name)
{
    auto item = std::make_shared<QLWorkItemClass>();
    item->SourceFI = source;
    item->SourceName = Names::fromBytes(source.nameBytes());
    FolderItem planned = wu.DestinationFolder;
    for (const QByteArray& folder : relPath) {
        item->DestinationRelPath.append(Names::fromBytes(folder));
        planned = planned.childBytes(folder);
    }
    item->DestinationName = Names::fromBytes(name);
    item->DestinationAbsolutePath = planned.childBytes(name).pathWithoutSlash();
    wu.QLWorkItemsAppendNew(item);
    return item;
}

// Runs the stage once on the record and waits for its end: "CopyDone", "CopyFailed", or empty when neither came.
inline QString run(Mr_CopyClass& stage, ScriptedCopyOwner& owner, std::shared_ptr<QLWorkUnitClass> wu,
                   int timeoutMs = 120000)
{
    stage.AddWorkUnit(std::move(wu));
    if (!stage.Run())
        return {};
    const QString end = owner.waitForEnd(timeoutMs);
    stage.waitUntilFinished(timeoutMs);
    return end;
}

inline QByteArray bytesOf(const QString& text)
{
    return Names::toBytes(text);
}

inline struct stat lstatOf(const QByteArray& path)
{
    struct stat st {};
    ::lstat(path.constData(), &st);
    return st;
}

inline QByteArray linkTarget(const QByteArray& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

// Every entry below a folder as "relative path" lines ("name/" for folders, "name->target" for links,
// "name=content" for files, "name|" for special files), sorted: two trees compare as two lists.
inline QStringList listing(const QByteArray& root, const QByteArray& rel = {})
{
    QStringList out;
    const QByteArray folder = rel.isEmpty() ? root : root + '/' + rel;
    const FolderItem item = FolderItem::fromPathBytes(folder);
    for (const FolderItem::Entry& e : item.listChildren()) {
        const QByteArray r = rel.isEmpty() ? e.nameBytes : rel + '/' + e.nameBytes;
        const QString text = Names::fromBytes(r);
        if (e.info.isFolder()) {
            out.append(text + QLatin1Char('/'));
            out.append(listing(root, r));
        } else if (e.info.isAlias()) {
            out.append(text + QStringLiteral("->") + Names::fromBytes(linkTarget(e.pathBytes)));
        } else if (e.info.isFile()) {
            out.append(text + QLatin1Char('=') + Names::fromBytes(FsFixtures::readFile(e.pathBytes)));
        } else {
            out.append(text + QLatin1Char('|')); // a special file is never opened
        }
    }
    out.sort();
    return out;
}

} // namespace CopyRun
