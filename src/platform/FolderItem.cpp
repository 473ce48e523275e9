#include "platform/FolderItem.h"

// Work in progress: the real implementation follows.
qint64 FileInfo::sizeOnDisk() const { return kind == Kind::File || kind == Kind::Link ? (length + 4095) / 4096 * 4096 : 0; }
FolderItem FolderItem::Entry::item() const { return FolderItem::fromPathBytes(pathBytes); }
QString FolderItem::Entry::path() const { return Names::fromBytes(pathBytes) + (info.isFolder() ? "/" : ""); }
bool FolderItem::Entry::visible() const { return isVisibleName(name()); }
bool FolderItem::Entry::isPackage() const { return info.isFolder() && isPackageName(name()); }
FolderItem::FolderItem(const QString& path) : m_path(Names::toBytes(path)) {}
FolderItem FolderItem::fromPathBytes(const QByteArray& path) { FolderItem f; f.m_path = path; return f; }
QString FolderItem::path() const { return Names::fromBytes(m_path); }
QString FolderItem::pathWithoutSlash() const { return Names::fromBytes(m_path); }
QByteArray FolderItem::nameBytes() const { return m_path; }
QString FolderItem::name() const { return Names::fromBytes(m_path); }
FolderItem FolderItem::parent() const { return {}; }
FolderItem FolderItem::child(const QString&) const { return {}; }
FolderItem FolderItem::childBytes(const QByteArray&) const { return {}; }
FileInfo FolderItem::info() const { return {}; }
bool FolderItem::exists() const { return false; }
bool FolderItem::isFolder() const { return false; }
bool FolderItem::isAlias() const { return false; }
bool FolderItem::isFile() const { return false; }
bool FolderItem::isSpecial() const { return false; }
bool FolderItem::isPackage() const { return false; }
bool FolderItem::visible() const { return false; }
bool FolderItem::isWritable() const { return false; }
qint64 FolderItem::length() const { return 0; }
qint64 FolderItem::sizeOnDisk() const { return 0; }
QDateTime FolderItem::modificationDate() const { return {}; }
QDateTime FolderItem::creationDate() const { return {}; }
quint64 FolderItem::device() const { return 0; }
quint64 FolderItem::inode() const { return 0; }
QList<FolderItem::Entry> FolderItem::listChildren() const { return {}; }
int FolderItem::count() const { return 0; }
FolderItem FolderItem::resolve() const { return {}; }
bool FolderItem::createAsFolder() const { return false; }
bool FolderItem::copyTo(const FolderItem&) const { return false; }
bool FolderItem::moveTo(const FolderItem&) const { return false; }
bool FolderItem::remove() const { return false; }
bool FolderItem::removeTree() const { return false; }
bool FolderItem::moveToTrash() const { return false; }
void FolderItem::clearError() const {}
int FolderItem::errorCodeForErrno(int err) { return err; }
bool FolderItem::isPackageName(const QString&) { return false; }
bool FolderItem::isVisibleName(const QString&) { return true; }
void FolderItem::setFaultHook(FaultHook) {}
bool FolderItem::fail(int, const QString&) const { return false; }
bool FolderItem::succeed() const { return true; }
