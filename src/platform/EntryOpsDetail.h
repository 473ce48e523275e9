#pragma once
#include "platform/EntryOps.h"

#include <QByteArray>
#include <dirent.h>
#include <vector>

// What EntryOps' walks share among its own files; nobody else includes this.
namespace EntryOps::detail {

// Beyond this depth a tree cannot have been made through paths; a walk stops instead of exhausting the stack.
constexpr int kMaxDepth = 4096;

// As root, copies get their source's owner.
bool keepOwner();

struct Name {
    QByteArray bytes;
    unsigned char type = DT_UNKNOWN;
};

// The names in an open folder, read through a descriptor of its own so the held one keeps its place.
int readNames(int folderFd, std::vector<Name>& out);

Failure failAt(int err, const QByteArray& name);
// The failure of the call just made: errno is taken before anything else can change it.
Failure failAtErrno(const QByteArray& name);

} // namespace EntryOps::detail
