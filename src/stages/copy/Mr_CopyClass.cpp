#include "stages/copy/Mr_CopyClass.h"

#include "job/NRVGlobals_Files.h"
#include "job/NRVGlobals_Text.h"
#include "platform/Text.h"
#include "stages/copy/CopyGuard.h"
#include "stages/copy/kCopy.h"

namespace {

const NamedText kTexts[] = {
    {"kUserCancelled", "User cancelled."},
    {"kNoValidWorkUnit", "Mr. Copy does not have a valid WorkUnit."},
    {"kMrCopySays", "Mr. Copy says: "},
    {"kCouldNotCreateDestinationLocation", "Could not create Destination Location."},
    {"kCouldNotCreateParentFolderS", "Could not create Parent Folder(s)."},
    {"kCouldNotCreateDestinationFolderItem", "Could not create Destination FolderItem."},
    {"kAbsolutePathDoesNotMatch", "AbsolutePath does not match."},
    {"kCouldNotOverwriteDestinationFile", "Could not overwrite the Destination File."},
    {"kMovingFailed", "Moving failed. Error: %1"},
    {"kCopyingFailed", "Copying failed. Error: %1"},
    {"kTbErrorSource", "Copy/Move ToolBox said: No Source."},
    {"kTbErrorDestination", "Copy/Move ToolBox said: No Destination."},
    {"kManualRenameHeadline", "Enter a new Name for \"%1\"."},
    {"kDuplicateAskingReturnedUndefinedType",
     "Asking the User what to do with a Duplicate returned an Undefined Type of DuplicateBehave... This is a Bug."},
    {"kDuplicateHandlingReturnedUndefinedType",
     "While handling a Duplicate, the WorkUnit gave an Undefined Type of DuplicateBehave... This is a Bug."},
};

} // namespace

Mr_CopyClass::Mr_CopyClass(Events* owner)
    : Stage(owner, {kTexts, "Mr_CopyClass.", "kMrCopySays", kCopy::captions(), "kCopy."},
            {&Events::CopyStart, &Events::CopyDone, &Events::CopyFailed})
{
}

Mr_CopyClass::~Mr_CopyClass()
{
    stopAndWait();
}

QString Mr_CopyClass::FailureMessage(int copyBehave, const QString& reason)
{
    const char* name = copyBehave == CopyMode::kMove ? "kMovingFailed" : "kCopyingFailed";
    QString message = NRVGlobals::FillWith(namedText(kTexts, "Mr_CopyClass.", name), {reason});
    bool isNumber = false;
    const int code = reason.toInt(&isNumber);
    if (isNumber)
        message += NRVGlobals::FolderItem_Error_Descriptions(code);
    return message;
}

// ---- Frame ----

bool Mr_CopyClass::runSteps()
{
    m_guard = std::make_unique<CopyGuard>(*WUC);
    m_replaceResolved.clear();
    const bool ok = Part1_BuildDestinationFolderItems() && Part2_CheckForAndResolveDuplicates() &&
                    Part3_MoveOrCopyTheFiles() && Part4_CheckForAndResolveErrors();
    m_guard.reset();
    return ok;
}

// Step 2 (duplicates) is in Mr_CopyClass_Duplicates.cpp.

// ---- Step 4 ----

bool Mr_CopyClass::Part4_CheckForAndResolveErrors()
{
    return true;
}
