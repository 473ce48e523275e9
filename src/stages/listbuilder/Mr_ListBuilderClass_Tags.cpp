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
    // The items checked so far, as the walk counts them (the list may hold more or fewer).
    if (raiseEvent(&Events::Part3_SourceListBuild_ProgressUpdate, lb_SourceItems_Build, lb_SourceItems_Total))
        return Walk::Cancelled;
    return walkSource(sourceFolder, tag);
}
