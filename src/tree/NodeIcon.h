#pragma once
#include <QString>

// Icon keys stored in KTTreeNodeAttribs::NodePicture. A key is a MIME type name found from the
// file name alone, or one of the keys below for entries whose kind is not in the name.
namespace NodeIcon {
inline constexpr const char kFolder[] = "inode/directory";
inline constexpr const char kLink[] = "inode/symlink";
inline constexpr const char kPackage[] = "inode/x-quillet-package";

QString folderKey();
QString linkKey();
QString packageKey();
// The MIME type of a file by its name's extension only (never opens the file); any thread.
QString keyForFileName(const QString& fileName);
} // namespace NodeIcon
