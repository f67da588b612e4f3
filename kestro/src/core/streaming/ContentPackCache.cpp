// The content pack cache: the change set, the parked lists and releasing memory from them.
#include "kestro/src/core/streaming/ContentPackCache.h"

#include "kestro/src/core/streaming/ContentPack.h"

namespace Resource
{
void ContentPackCache::EnterChange(ContentPack* pack)
{
    fScopedLock hold(m_lock);
    m_changes.Insert(pack);
}

void ContentPackCache::ProcessChanges()
{
    fScopedLock hold(m_lock);
    // Most frames enter no change.
    if (m_changes.Size() == 0)
        return;
    fHashSet<ContentPack*> taken;
    taken.Assign(m_changes);
    m_changes.Clear();
    fArray<ContentPack*> settled;
    for (auto& node : taken)
        if (node.key->Update())
            settled.PushBack(node.key);
    for (ContentPack* p : settled)
        taken.Erase(p);
    // Packs entered during the pass (on this thread: the lock is recursive) join the unsettled.
    for (auto& node : m_changes)
        taken.Insert(node.key);
    m_changes.Assign(taken);
}

void ContentPackCache::Append(int32_t list, ContentPack* pack)
{
    ListHead& head = m_lists[list];
    pack->m_cacheNext = nullptr;
    pack->m_cachePrev = head.last;
    if (head.last)
        head.last->m_cacheNext = pack;
    else
        head.first = pack;
    head.last = pack;
}

void ContentPackCache::Unlink(ContentPack* pack)
{
    if (pack->m_cacheList < 0)
        return;
    ListHead& head = m_lists[pack->m_cacheList];
    if (pack->m_cachePrev)
        pack->m_cachePrev->m_cacheNext = pack->m_cacheNext;
    else
        head.first = pack->m_cacheNext;
    if (pack->m_cacheNext)
        pack->m_cacheNext->m_cachePrev = pack->m_cachePrev;
    else
        head.last = pack->m_cachePrev;
    pack->m_cacheNext = pack->m_cachePrev = nullptr;
}

uint32_t ContentPackCache::ListLength(int32_t list) const
{
    uint32_t n = 0;
    for (ContentPack* p = m_lists[list].first; p; p = p->m_cacheNext)
        ++n;
    return n;
}

ContentPack* ContentPackCache::ListAt(int32_t list, uint32_t index) const
{
    ContentPack* p = m_lists[list].first;
    for (; p && index; --index)
        p = p->m_cacheNext;
    return p;
}

void ContentPackCache::EvictAll()
{
    fScopedLock hold(m_lock);
    for (ListHead& head : m_lists)
        while (head.first)
            head.first->EvictParked();
}

void ContentPackCache::Release(StreamMemory& freed, const StreamMemory& need)
{
    fScopedLock hold(m_lock);
    freed = StreamMemory{};
    StreamMemory remaining = need;
    for (int pass = 0; pass < 4 && !remaining.IsZero(); ++pass)
    {
        int32_t chosen = -1;
        if (remaining.gpu)
            for (int32_t l : {2, 3})
                if (m_lists[l].first)
                {
                    chosen = l;
                    break;
                }
        if (chosen < 0 && remaining.cpu)
            for (int32_t l = 0; l < kListCount; ++l)
                if (m_lists[l].first)
                {
                    chosen = l;
                    break;
                }
        if (chosen < 0)
            break;
        StreamMemory sums;
        while (m_lists[chosen].first && !sums.Covers(remaining))
        {
            ContentPack* p = m_lists[chosen].first;
            sums += p->Memory();
            p->EvictParked();
        }
        // Until nothing more is needed: stopping once the need is no larger than what was freed
        // would leave parked packs while the group gives up wanted streams.
        remaining = SaturatingSub(remaining, sums);
        freed += sums;
    }
}
} // namespace Resource
