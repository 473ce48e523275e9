#pragma once
#include "job/QLWorkUnitClass.h"
#include "platform/HeldFolders.h"

#include <QHash>
#include <QList>

// The folders one run of the copy stage acts in, each resolved once and reached by descriptor from then on:
// the job's source folders and the folders below them as the list builder saw them (its identities), and the
// destination location with the folders made or used in it. A source folder inside one of the job's source
// folders is reached from that folder name by name, never through a link; one elsewhere (where a resolved link
// led) is opened by its path once.
class CopyFolders {
public:
    explicit CopyFolders(const QLWorkUnitClass& job);

    HeldFolders& held() { return m_held; }

    // Where an item's source lies: its folder and its name in it.
    struct Source {
        HeldFolders::Ref folder = HeldFolders::kNone;
        QByteArray name;
        bool insideSources = false; // reached from a source folder of the job with no link on the way
    };
    Source source(const FolderItem& item);
    // The folder at a path on the source side (see above); kNone for a relative or empty path.
    HeldFolders::Ref sourceFolder(const QByteArray& path, bool* insideSources = nullptr);
    // The source folder of the job that holds the path; empty when none does.
    QByteArray sourceRootOf(const QByteArray& path) const;

    // The destination location as the job holds it (resolved once, by the checker); kNone while it is not held.
    HeldFolders::Ref location();
    // Lets go of the location and of every folder held below it (the location is gone; a new one takes its place).
    void dropLocation();

private:
    const QLWorkUnitClass& m_job;
    HeldFolders m_held;
    QList<QByteArray> m_roots; // the job's source folders, longest first
    QHash<QByteArray, HeldFolders::Ref> m_rootRefs;
    struct Known {
        HeldFolders::Ref folder = HeldFolders::kNone;
        bool inside = false;
    };
    QHash<QByteArray, Known> m_byPath; // one entry per source folder looked up
    HeldFolders::Ref m_location = HeldFolders::kNone;
};
