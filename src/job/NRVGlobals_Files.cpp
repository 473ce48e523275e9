#include "job/NRVGlobals_Files.h"

namespace NRVGlobals {
bool IsBundle(const FolderItem& item) { return item.isPackage(); }
bool IsEqualTo(const FolderItem&, const FolderItem&) { return false; }
bool Contains(const FolderItem&, const FolderItem&) { return false; }
bool CopyFileOrFolder(const FolderItem& s, const FolderItem& d) { return MoveCopyFileOrFolder(s, d, "copy"); }
bool MoveFileOrFolder(const FolderItem& s, const FolderItem& d) { return MoveCopyFileOrFolder(s, d, "move"); }
bool MoveCopyFileOrFolder(const FolderItem&, const FolderItem&, const QString&) { return false; }
bool DeleteFileOrFolder(const FolderItem&) { return false; }
QString FolderItem_Error_Descriptions(qint32) { return {}; }
} // namespace NRVGlobals
