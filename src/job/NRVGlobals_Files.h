#pragma once
#include "platform/FolderItem.h"

#include <QString>

// Shared file routines: package test, same-item and ancestor tests, copy, move, delete, error texts.
// A null FolderItem stands for an item that is not given. No state; any thread.
namespace NRVGlobals {
bool IsBundle(const FolderItem& item);
bool IsEqualTo(const FolderItem& a, const FolderItem& b);
bool Contains(const FolderItem& a, const FolderItem& b);
bool CopyFileOrFolder(const FolderItem& source, const FolderItem& destination);
bool MoveFileOrFolder(const FolderItem& source, const FolderItem& destination);
// mode: "copy" or "move". The source item keeps the error code of the first failure for the caller.
bool MoveCopyFileOrFolder(const FolderItem& source, const FolderItem& destination, const QString& mode);
bool DeleteFileOrFolder(const FolderItem& item);
QString FolderItem_Error_Descriptions(qint32 code);
} // namespace NRVGlobals
