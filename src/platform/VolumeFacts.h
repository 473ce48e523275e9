#pragma once
#include <QByteArray>
#include <QStringList>

// What a destination volume can keep and do, found by trying it once inside a probe folder.
struct VolumeFacts {
    bool keepsOwners = true;
    bool keepsModes = true;
    bool renameNoReplace = true;
    bool hardLinks = true;
    bool symlinks = true;
    bool caseSensitive = true;
    qint64 largestFile = -1;
    QByteArray refusedCharacters;
    int error = 0;
    static VolumeFacts probe(int folderFd);
    QByteArray cpPreserve() const;
    QStringList notKept() const;
};
