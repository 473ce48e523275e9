/*
 * Builds and tears down a job record and hands out its item IDs. The constructor accepts only the
 * split or unsplit type. Items enter through QLWorkItemsAppendNew, which draws random IDs and
 * checks them against m_usedIDs so each stays unique within the record. That set is rebuilt from
 * QLWorkItems only when the list size differs from the size recorded at the last sync or append.
 * Destroy drops folders, items, held handles and IDs together.
 */
#include "job/QLWorkUnitClass.h"

#include "platform/DescriptorBudget.h"
#include "platform/Random.h"

#include <cmath>

QLWorkUnitClass::QLWorkUnitClass(int type)
{
    // QLException never returns, so m_type is set only for a valid type.
    if (type != JobType::kSplit && type != JobType::kUnsplit)
        QLException(QStringLiteral("Wrong Type while creating a QLWorkUnit."));
    m_type = type;
}

void QLWorkUnitClass::QLException(const QString& message)
{
    throw QLWorkException(message);
}

bool QLWorkUnitClass::WIsHaveValidIDs() const
{
    QLWorkIdSet seen;
    seen.reserve(static_cast<size_t>(QLWorkItems.size()));
    for (const auto& item : QLWorkItems) {
        if (!item || item->ID < 1)
            QLException(QStringLiteral("WUC is not valid."));
        // A failed insert means an earlier item already has this ID.
        if (!seen.insert(item->ID))
            QLException(QStringLiteral("WUC is not valid."));
    }
    return true;
}

void QLWorkUnitClass::syncUsedIDs()
{
    // The cache is rebuilt only when the item count differs from the count recorded at the last
    // sync or append.
    if (m_usedIDsItemCount == QLWorkItems.size())
        return;
    m_usedIDs.clear();
    m_usedIDs.reserve(static_cast<size_t>(QLWorkItems.size()));
    for (const auto& item : QLWorkItems) {
        if (item)
            m_usedIDs.insert(item->ID);
    }
    m_usedIDsItemCount = QLWorkItems.size();
}

void QLWorkUnitClass::QLWorkItemsAppendNew(const std::shared_ptr<QLWorkItemClass>& item)
{
    if (!item)
        return;
    syncUsedIDs();
    qint32 candidate = 0;
    // A fraction of 0 gives ID 1 and a fraction of 1 gives 2147483647; any taken value is drawn
    // again.
    do {
        // 1 .. 2147483647, both included.
        candidate = static_cast<qint32>(std::round(Random::fraction() * 2147483646.0)) + 1;
    } while (m_usedIDs.contains(candidate));
    item->ID = candidate;
    m_usedIDs.insert(candidate);
    QLWorkItems.append(item);
    // Recording the new count lets the next syncUsedIDs skip its rebuild.
    m_usedIDsItemCount = QLWorkItems.size();
}

void QLWorkUnitClass::QLWorkItemsReserve(qsizetype count)
{
    if (count <= QLWorkItems.size())
        return;
    syncUsedIDs();
    QLWorkItems.reserve(count);
    m_usedIDs.reserve(static_cast<size_t>(count));
}

void QLWorkUnitClass::Destroy()
{
    DestinationFolder = FolderItem();
    for (const auto& item : std::as_const(QLWorkItems)) {
        if (item)
            item->Destroy();
    }
    QLWorkItems.clear();
    m_usedIDs.clear();
    m_usedIDsItemCount = 0;
    sSourceFolder = FolderItem();
    uSourceFolder.clear();
    SourceFolderIds.clear();
    // Reports one closing to the descriptor budget for each held source folder, before that list
    // is cleared.
    for (qsizetype i = 0; i < SourceFoldersHeld.size(); ++i)
        DescriptorBudget::closed();
    SourceFoldersHeld.clear();
    DestinationFolderIds.clear();
    DestinationLocationParent.reset();
    DestinationLocationHeld.reset();
}
