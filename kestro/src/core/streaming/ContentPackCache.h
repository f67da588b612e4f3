// The content pack cache: the change set through which requested and released packs get their
// update steps, and four lists of parked packs (oldest first) that give memory back to the
// "Default" stream group when it runs short: list = (largest request count above 10 ? 1 : 0) +
// (GPU memory ? 2 : 0). Everything here runs under the cache's recursive lock.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/streaming/StreamGroup.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace Resource
{
class ContentPack;
class ContentPackManager;

class ContentPackCache final : public StreamMemoryReleaser
{
public:
    static constexpr int32_t kListCount = 4;

    explicit ContentPackCache(ContentPackManager* owner) : m_owner(owner) {}
    ~ContentPackCache() override = default;

    // Evicts parked packs, GPU lists first when GPU memory is needed, until nothing more is
    // needed, no list can serve the need, or after four passes.
    void Release(StreamMemory& freed, const StreamMemory& need) override;

    // Enters the pack for an update step (once, however often it is entered).
    void EnterChange(ContentPack* pack);
    // One update step for each entered pack; packs that have not settled stay entered.
    void ProcessChanges();
    void EvictAll();
    // Forgets every entered pack (the packs are going).
    void ClearChanges()
    {
        fScopedLock hold(m_lock);
        m_changes.Clear();
    }

    fCriticalSection& Lock() { return m_lock; }
    bool IsRegistered() const { return m_registered != 0; }
    void SetRegistered(bool registered) { m_registered = registered ? 1 : 0; }
    uint64_t ChangeCount() const { return m_changes.Size(); }
    uint32_t ListLength(int32_t list) const;
    // The parked pack at position `index` of the list (oldest first), or null.
    ContentPack* ListAt(int32_t list, uint32_t index) const;

private:
    friend class ContentPack;
    struct ListHead
    {
        ContentPack* first = nullptr;
        ContentPack* last = nullptr;
    };
    void Append(int32_t list, ContentPack* pack);
    void Unlink(ContentPack* pack);

    ContentPackManager* m_owner;
    fCriticalSection m_lock;
    fHashSet<ContentPack*> m_changes;
    ListHead m_lists[kListCount];
    uint8_t m_registered = 0;
};
} // namespace Resource
