#pragma once
#include <QtGlobal>

// Names for the values of the job record's integer fields (QLWorkUnitClass, QLWorkItemClass). The fields keep
// their integer types and values, as the checker stores them and every stage reads them; these name the numbers.

namespace JobType { // QLWorkUnitClass::Type()
constexpr int kSplit = 0;
constexpr int kUnsplit = 1;
} // namespace JobType

namespace CopyMode { // CopyBehave; 0 while no row of the form's menu is chosen
constexpr qint32 kCopy = 1;
constexpr qint32 kMove = 2;
constexpr qint32 kBurnFolder = 3; // never offered by the form; the folders get the burn folder suffix
} // namespace CopyMode

namespace SortMode { // sSortBehave; 0 in an unsplit job
constexpr qint32 kAlphabetical = 1;
constexpr qint32 kFewestFolders = 2;
} // namespace SortMode

namespace MaxLimits { // sMaxBehave, a bit set; 0 in an unsplit job
constexpr qint32 kSize = 1;
constexpr qint32 kItems = 2;
} // namespace MaxLimits

namespace DuplicateMode { // uDuplicateBehave; 0 in a split job
constexpr qint32 kAsk = 1;
constexpr qint32 kAutoRename = 2;
constexpr qint32 kReplace = 3;
constexpr qint32 kSkip = 4;
constexpr qint32 kManualRename = 5;
// A mode that settles a duplicate (anything but kAsk).
constexpr bool resolves(int mode)
{
    return mode >= kAutoRename && mode <= kManualRename;
}
} // namespace DuplicateMode

// The window's answer to the copy stage's duplicate question: a DuplicateMode that settles this duplicate, that mode
// + kForAll to settle every later duplicate of the job alike, or kAbort; 0 is no answer yet and never given.
namespace DuplicateAnswer {
constexpr int kForAll = 16;
constexpr int kAbort = -1;
} // namespace DuplicateAnswer

// The answer to the copy stage's rename prompt.
namespace RenameAnswer {
constexpr int kRenamed = 0;   // the name entered
constexpr int kSkipFile = -1; // "Skip File"
} // namespace RenameAnswer

namespace NameMode { // uNameBehave, the unsplit rename mode; 0 in a split job
constexpr qint32 kOff = 1;
constexpr qint32 kSourceFolderName = 2;
constexpr qint32 kRandomNumbers = 3;
constexpr qint32 kAscendingNumbers = 4;
constexpr qint32 kRandomLetters = 5;
constexpr qint32 kAscendingLetters = 6;
} // namespace NameMode

namespace InvisiblesBits {       // InvisiblesBehave, a bit set
constexpr qint32 kOthers = 1;    // every other invisible file
constexpr qint32 kIconFiles = 2; // folder icon files ("Icon\r")
constexpr qint32 kDSStore = 4;   // ".DS_Store"
constexpr qint32 kAll = kOthers | kIconFiles | kDSStore;
} // namespace InvisiblesBits

namespace AliasesMode { // AliasesBehave
constexpr qint32 kLeaveOut = 0;
constexpr qint32 kAsAliasFiles = 1;
constexpr qint32 kResolveFiles = 2;
constexpr qint32 kResolveFilesAndFolders = 3;
} // namespace AliasesMode

namespace PoolNumber {            // QLWorkItemClass::DestinationPool; a split item's folder is 1..N
constexpr qint32 kUnassigned = 0; // and every unsplit item
constexpr qint32 kLeftovers = -1;
} // namespace PoolNumber
