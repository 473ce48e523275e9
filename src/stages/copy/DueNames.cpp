#include "stages/copy/DueNames.h"

#include "platform/Names.h"

#include <QMutex>

#include <algorithm>
#include <atomic>

namespace {

// A key shared by every two names that a volume folding letter case may take as one, and by some it keeps apart:
// Unicode case folding, after upper case, since exFAT compares names by its table of upper case letters (which
// may take "ı" for "I").
QByteArray broadKey(const QByteArray& name)
{
    return Names::fromBytes(name).toUpper().toCaseFolded().toUtf8();
}

QMutex g_foldSeamLock;
DueNames::FoldSeam g_foldSeam;
std::atomic<bool> g_foldSeamSet{false};

bool foldSeamSet()
{
    return g_foldSeamSet.load(std::memory_order_relaxed);
}

// The seam's answer for the pair, or nothing while it is not set.
std::optional<bool> foldSeam(const QByteArray& a, const QByteArray& b)
{
    if (!foldSeamSet())
        return std::nullopt;
    QMutexLocker lock(&g_foldSeamLock);
    if (!g_foldSeam)
        return std::nullopt;
    return g_foldSeam(a, b);
}

} // namespace

void DueNames::setFoldSeam(FoldSeam seam)
{
    QMutexLocker lock(&g_foldSeamLock);
    g_foldSeamSet = bool(seam);
    g_foldSeam = std::move(seam);
}

DueNames::DueNames(HeldFolders& held, const Items& items, const std::vector<HeldFolders::Ref>& itemFolder,
                   VolumeOf volumeOf)
    : m_held(held), m_items(items), m_itemFolder(itemFolder), m_volumeOf(std::move(volumeOf))
{
}

void DueNames::add(int index)
{
    QList<int>& list = m_due[slotOf(index, m_items[index]->DestinationFI)];
    list.insert(std::lower_bound(list.begin(), list.end(), index), index);
}

void DueNames::remove(int index)
{
    const auto it = m_due.find(slotOf(index, m_items[index]->DestinationFI));
    if (it == m_due.end())
        return;
    it->removeOne(index);
    if (it->isEmpty())
        m_due.erase(it);
}

int DueNames::occupant(int index) const
{
    const FolderItem& destination = m_items[index]->DestinationFI;
    const auto it = m_due.constFind(slotOf(index, destination));
    if (it == m_due.constEnd())
        return -1;
    const QByteArray name = destination.nameBytes();
    for (auto pos = std::lower_bound(it->cbegin(), it->cend(), index); pos != it->cbegin();) {
        --pos;
        if (sameName(index, name, *pos))
            return *pos;
    }
    return -1;
}

bool DueNames::taken(int index, const FolderItem& candidate) const
{
    const auto it = m_due.constFind(slotOf(index, candidate));
    const QByteArray name = candidate.nameBytes();
    return it != m_due.constEnd() &&
           std::any_of(it->cbegin(), it->cend(), [&](int other) { return sameName(index, name, other); });
}

HeldFolders::Ref DueNames::folderOf(int index) const
{
    return size_t(index) < m_itemFolder.size() ? m_itemFolder[size_t(index)] : HeldFolders::kNone;
}

// Where a destination volume folds letter case, two destinations of the job are one where every name from the job's
// first folder on that volume down is a name the volume takes as the other's (asked once per pair whose broad keys
// are equal; a folder's identity cannot tell, as FUSE volumes give each spelling an inode of its own). Elsewhere the
// slot is the path itself, and nothing is asked.
DueNames::Folding DueNames::foldingOf(HeldFolders::Ref folder) const
{
    if (folder == HeldFolders::kNone)
        return Folding();
    if (const auto known = m_folding.constFind(folder); known != m_folding.constEnd())
        return *known;
    Folding f;
    f.folds = !m_volumeOf(folder).caseSensitive || foldSeamSet();
    if (f.folds) {
        HeldFolders::Ref top = folder;
        const quint64 device = m_held.id(folder).device;
        while (m_held.parent(top) != HeldFolders::kNone && m_held.id(m_held.parent(top)).device == device) {
            f.names.prepend(m_held.name(top));
            top = m_held.parent(top);
        }
        const FolderId id = m_held.id(top);
        f.slot = QByteArray(1, '\0') + QByteArray::number(id.device) + ':' + QByteArray::number(id.inode);
        for (const QByteArray& name : std::as_const(f.names))
            f.slot += '/' + broadKey(name);
    }
    m_folding.insert(folder, f);
    return f;
}

QByteArray DueNames::slotOf(int index, const FolderItem& destination) const
{
    const Folding f = foldingOf(folderOf(index));
    return f.folds ? f.slot + '/' + broadKey(destination.nameBytes()) : destination.pathBytes();
}

// Two names the volume of index's folder takes as one (where that folder cannot be opened, taken as one).
bool DueNames::oneName(int index, const QByteArray& a, const QByteArray& b) const
{
    if (a == b)
        return true;
    if (const std::optional<bool> seam = foldSeam(a, b))
        return *seam;
    const HeldFolders::Ref folder = folderOf(index);
    const HeldFolders::Use in = m_held.use(folder);
    return !in || m_volumeOf(folder).takesAsOne(in.fd(), a, b);
}

bool DueNames::sameName(int index, const QByteArray& name, int other) const
{
    const QByteArray otherName = m_items[other]->DestinationFI.nameBytes();
    const Folding mine = foldingOf(folderOf(index));
    if (!mine.folds)
        return otherName == name; // the slot is the path
    const Folding theirs = foldingOf(folderOf(other));
    if (theirs.names.size() != mine.names.size())
        return false;
    for (qsizetype k = 0; k < mine.names.size(); ++k) {
        if (!oneName(index, mine.names[k], theirs.names[k]))
            return false;
    }
    return oneName(index, name, otherName);
}
