#include "stages/listbuilder/Mr_ListBuilderClass.h"

#include "stages/listbuilder/RenameTags.h"

QString Mr_ListBuilderClass::NB_IntToLetters(int n) const
{
    return RenameTags::IntToLetters(n);
}

bool Mr_ListBuilderClass::NB_IsThisTagOkay(const QString& tag) const
{
    return RenameTags::IsThisTagOkay(NB_DestFolderNames, tag);
}

Mr_ListBuilderClass::Walk Mr_ListBuilderClass::LB_CreateTag(const FolderItem& sourceFolder)
{
    const int mode = WUC->uNameBehave;
    QString tag;
    if (RenameTags::IsTagMode(mode)) {
        tag = RenameTags::ChooseTag(mode, sourceFolder.name(), NB_DestFolderNames, [this] { checkpoint(); });
        NB_DestFolderNames.append(tag); // stays even when the folder's walk is cancelled
    }
    const int done = int(WUC->QLWorkItems.size());
    const int total = lb_SourceItems_Total;
    if (raiseEvent(&Events::Part3_SourceListBuild_ProgressUpdate, done, total))
        return Walk::Cancelled;
    return walkSource(sourceFolder, tag);
}
