/*
 * Runs the preview stage. With the job's preview off it reports a single finished step and
 * continues at once. Otherwise it builds the tree of the destination from the job's items, adding
 * what the destination already holds in an unsplit job, and hands the root to the window. The
 * stage then waits with the work unit kept until a button calls letGo, which raises PreviewDone or
 * CancelledByUser, releases the job and stops the thread.
 */
#include "stages/preview/Mr_PreviewClass.h"

#include "platform/Text.h"
#include "stages/preview/PreviewTree.h"
#include "tree/NodeIcon.h"

namespace {

const NamedText kTexts[] = {
    {"kUserCancelled", "User cancelled."},
    {"kNoValidWorkUnit", "Mr. Preview does not have a valid WorkUnit."},
    {"kNoParent", "Mr. Preview does not have a parent."},
    {"kMrPreviewSays", "Mr. Preview says: "},
};

const NamedText kCaptions[] = {
    {"Part1_BuildListBox_Caption", "Preparing Preview"},
    {"Part1_BuildListBox_NoPreview_Caption", "Preview was disabled"},
};

} // namespace

Mr_PreviewClass::Mr_PreviewClass(Events* owner)
    // PreviewDone comes from ButtonContinue, once the user has decided.
    : Stage(owner, {kTexts, "Mr_PreviewClass.", "kMrPreviewSays", kCaptions, "kPreview."},
            {&Events::PreviewStart, nullptr, &Events::PreviewFailed})
{
}

Mr_PreviewClass::~Mr_PreviewClass()
{
    stopAndWait();
}

// ---- Frame ----

bool Mr_PreviewClass::askParent()
{
    // The window is asked for again on every run; because hasParentCheck is true, a null answer
    // fails the run.
    m = raiseEvent(&Events::WhoIsMyDaddy);
    return m != nullptr;
}

bool Mr_PreviewClass::runSteps()
{
    Part1_BuildListBox(); // the run ends either way; the buttons decide what follows
    return true;
}

// ---- Buttons ----

void Mr_PreviewClass::ButtonContinue()
{
    letGo(true);
}

void Mr_PreviewClass::ButtonCancel()
{
    letGo(false);
}

void Mr_PreviewClass::letGo(bool continued)
{
    // A local copy keeps the job alive for the event, since WUC is reset right after it.
    const std::shared_ptr<QLWorkUnitClass> wu = WUC;
    raiseEvent(continued ? &Events::PreviewDone : &Events::CancelledByUser, wu);
    WUC.reset();
    Kill(); // on the stage's own worker (preview off) this ends the run here
}

// ---- The step ----

QString Mr_PreviewClass::CreateIcon() const
{
    return NodeIcon::folderKey();
}

bool Mr_PreviewClass::Part1_BuildListBox()
{
    if (!WUC->PreviewBehave) {
        // With preview off the window still gets a caption and a one-of-one progress before the
        // stage continues on its own thread.
        if (cancelledBy(&Events::Part1_BuildListBox_Started, Caption("Part1_BuildListBox_NoPreview_Caption"), 1))
            return false;
        if (cancelledBy(&Events::Part1_BuildListBox_ProgressUpdate, 1, 1))
            return false;
        ButtonContinue();
        return true;
    }

    const auto& items = WUC->QLWorkItems;
    const int total = int(items.size());
    if (cancelledBy(&Events::Part1_BuildListBox_Started, Caption("Part1_BuildListBox_Caption"), total))
        return false;

    NormalFolder = CreateIcon();
    PreviewTree::Builder tree(NormalFolder, [this] { checkpoint(); });
    tree.createRoot(WUC->DestinationFolder);
    if (WUC->Type() == JobType::kUnsplit)
        tree.addExistingContent(WUC->DestinationFolder);
    for (int i = 0; i < total; ++i) {
        // Progress counts items already placed, so three items give updates 0, 1 and 2, then 3
        // after the loop.
        if (cancelledBy(&Events::Part1_BuildListBox_ProgressUpdate, i, total))
            return false;
        tree.placeItem(*items.at(i));
    }
    if (cancelledBy(&Events::Part1_BuildListBox_ProgressUpdate, total, total))
        return false;
    tree.finish();

    // The window owns the tree from here on; the stage keeps no node.
    KTTreeNodeRef root = tree.takeRoot();
    const auto wu = WUC;
    return !cancelledBy(&Events::Part1_BuildListBox_Finished, wu, std::move(root));
}
