#pragma once
// Fixtures for list builder tests: a temporary tree, job records, one run through the scripted host.
#include "fixtures/FsFixtures.h"
#include "host/ListBuilderHost.h"
#include "host/ScriptedHost.h"
#include "job/QLWorkUnitClass.h"
#include "stages/listbuilder/Mr_ListBuilderClass.h"

#include <QStringList>
#include <QTemporaryDir>

namespace ListBuilderRun {

inline QList<QByteArray> bytesOf(const QStringList& lines)
{
    QList<QByteArray> out;
    for (const QString& l : lines)
        out.append(l.toUtf8());
    return out;
}

// A temporary folder with a tree built from FsFixtures lines.
struct Tree {
    QTemporaryDir dir;
    QByteArray root = dir.path().toUtf8();
    bool build(const QStringList& lines) { return FsFixtures::build(root, bytesOf(lines)); }
    FolderItem item(const QString& rel) const { return FolderItem(QString::fromUtf8(root) + '/' + rel); }
};

inline std::shared_ptr<QLWorkUnitClass> splitJob(const FolderItem& source, const FolderItem& destination,
                                                 int aliases = 1, int invisibles = 7)
{
    auto wu = QLWorkUnitClass::create(0);
    wu->sSourceFolder = source;
    wu->DestinationFolder = destination;
    wu->AliasesBehave = aliases;
    wu->InvisiblesBehave = invisibles;
    return wu;
}

inline std::shared_ptr<QLWorkUnitClass> unsplitJob(const QList<FolderItem>& sources, const FolderItem& destination,
                                                   int nameBehave = 1)
{
    auto wu = QLWorkUnitClass::create(1);
    wu->uSourceFolder = sources;
    wu->DestinationFolder = destination;
    wu->uNameBehave = nameBehave;
    wu->AliasesBehave = 1;
    wu->InvisiblesBehave = 7;
    return wu;
}

// Runs the stage once on the record and waits for its end: "ListBuildingDone", "ListBuildingFailed",
// or empty when neither came.
inline QString run(Mr_ListBuilderClass& stage, ListBuilderHost& owner, std::shared_ptr<QLWorkUnitClass> wu,
                   int timeoutMs = 60000)
{
    stage.AddWorkUnit(std::move(wu));
    if (!stage.Run())
        return {};
    const QString end = owner.waitForEnd(timeoutMs);
    stage.waitUntilFinished(timeoutMs);
    return end;
}

// An item as "A/B/name" with marks: "@" alias file, "+" package, "~" invisible.
inline QString itemText(const QLWorkItemClass& item)
{
    QStringList parts = item.SourceRelPath;
    parts.append(item.SourceName);
    QString text = parts.join('/');
    if (item.Alias)
        text += '@';
    if (item.Bundle)
        text += '+';
    if (item.Invisible)
        text += '~';
    return text;
}

inline QStringList itemTexts(const QLWorkUnitClass& wu)
{
    QStringList out;
    for (const auto& item : wu.QLWorkItems)
        out.append(itemText(*item));
    return out;
}

// Counts of the log lists: "aliases found/skipped/resolved invisibles found/.DS_Store/icon/others".
inline QString logCounts(const QLWorkUnitClass& wu)
{
    return QStringLiteral("%1/%2/%3 %4/%5/%6/%7")
        .arg(wu.Log_Aliases_Found.size())
        .arg(wu.Log_Aliases_Skipped.size())
        .arg(wu.Log_Aliases_Resolved.size())
        .arg(wu.Log_Invisibles_Found.size())
        .arg(wu.Log_Invisibles_Skipped_DSStore.size())
        .arg(wu.Log_Invisibles_Skipped_Icon.size())
        .arg(wu.Log_Invisibles_Skipped_AllOthers.size());
}

} // namespace ListBuilderRun
