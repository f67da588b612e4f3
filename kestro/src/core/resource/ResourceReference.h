// Named references to resources and their listeners. A reference resolves through its provider to
// the entry of the first loaded archive that holds the name; all references resolved to one entry
// form a ring headed by the entry, references with listeners first. Rings, lists and targets
// change only under the resource lock; a holder reads its reference's entry without it.
#pragma once

#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceArchive;
class ResourceReference;
class ResourceNotifier;

// The entry of one resource in an archive. data holds the resource's address with two flag bits
// in its low bits; 3 or less means no data is available.
struct ResourceEntry
{
    ResourceArchive* archive = nullptr;
    uint64_t data = 1;
    ResourceReference* firstReference = nullptr;
    void* links = nullptr;
    void* sites = nullptr;

    bool HasData() const { return data > 3; }
    void* Data() const { return HasData() ? reinterpret_cast<void*>(data & ~uint64_t(3)) : nullptr; }
};
static_assert(sizeof(ResourceEntry) == 40, "entry runtime record");

// The target of every unresolved reference: data word 1, never a ring.
ResourceEntry* ResourceNullEntry();

class ResourceListener
{
public:
    ResourceListener() { m_node.owner = this; }
    // A listener still attached leaves its notifier first.
    virtual ~ResourceListener();
    ResourceListener(const ResourceListener&) = delete;
    ResourceListener& operator=(const ResourceListener&) = delete;

    virtual void OnReferenceChanged() = 0;

    ResourceNotifier* Subject() const { return m_subject; }

private:
    friend class ResourceNotifier;
    friend class ResourceReference;
    ResourceLink m_node;
    ResourceNotifier* m_subject = nullptr;
};

// A notifier's links, kept out of its record so that a reference's record holds little beyond what
// a resolve reads: the ring of its listeners' nodes headed by the first subscribed (null while
// nobody listens) and, for a reference, its places in its entry's ring (itself while unresolved)
// and in its provider's ring of attached references (null while it has no provider).
struct ResourceNotifierLinks
{
    ResourceLink* firstListener = nullptr;
    ResourceReference* ringNext = nullptr;
    ResourceReference* ringPrev = nullptr;
    ResourceReference* attachedNext = nullptr;
    ResourceReference* attachedPrev = nullptr;
};

class ResourceNotifier
{
public:
    // Takes its links from the heap. Without memory for them nobody can listen (a listener added
    // is left without a subject) and a reference never resolves, as one with an empty name.
    ResourceNotifier();
    // Detaches every listener still attached (their subject becomes null).
    virtual ~ResourceNotifier();
    ResourceNotifier(const ResourceNotifier&) = delete;
    ResourceNotifier& operator=(const ResourceNotifier&) = delete;

    // Calls OnReferenceChanged on each listener in subscription order.
    virtual void NotifyListeners();
    virtual void AddListener(ResourceListener* listener);
    virtual void RemoveListener(ResourceListener* listener);

    bool HasListeners() const { return m_links && m_links->firstListener; }

protected:
    void AttachListener(ResourceListener* listener);
    bool DetachListener(ResourceListener* listener);
    void DetachAllListeners();
    // The listener after node in subscription order, null after the last (or for a node that has
    // left). Read before the node's listener is called, as a call may detach it.
    ResourceLink* NextListener(const ResourceLink* node) const
    {
        return node->next == m_links->firstListener ? nullptr : node->next;
    }
    ResourceLink* FirstListener() const { return m_links ? m_links->firstListener : nullptr; }

    // Null only when no memory could be had for them.
    ResourceNotifierLinks* m_links;
};

class ResourceReference : public ResourceNotifier
{
public:
    ResourceReference(const fStringA& name, ResourceProvider* provider);
    // References an archive makes to resources outside itself: no provider, hash given.
    ResourceReference(const char* name, uint32_t symbolHash);
    ResourceReference(const fStringA& sharedName, uint32_t symbolHash);
    ResourceReference& operator=(const ResourceReference& other);
    ~ResourceReference() override;

    // Final, so that resolving calls it directly and skips the walk when nobody listens.
    void NotifyListeners() final
    {
        if (HasListeners())
            ResourceNotifier::NotifyListeners();
    }
    void AddListener(ResourceListener* listener) override;
    void RemoveListener(ResourceListener* listener) override;

    const fStringA& Name() const { return m_symbol.Name(); }
    uint32_t SymbolHash() const { return uint32_t(m_hashes >> 32); }
    ResourceProvider* Provider() const { return reinterpret_cast<ResourceProvider*>(m_provider & ~kAskOutOfLine); }
    ResourceEntry* Entry() const { return m_entry; }
    // The resource's address, or null while it has none.
    void* Data() const { return m_entry->Data(); }
    bool IsResolved() const { return m_entry != ResourceNullEntry(); }
    ResourceReference* RingNext() const
    {
        return m_links ? m_links->ringNext : const_cast<ResourceReference*>(this);
    }

    // Moves to the provider's current answer for the name (the null entry when there is none)
    // and notifies the listeners, whether or not the target changed. Under the resource lock.
    // Inline in every caller, so a loop of resolves makes no call before the provider's.
    [[gnu::always_inline]] static void Resolve(ResourceReference& reference)
    {
        // The common case inline: a name that can resolve, a provider, and nobody listening, so
        // only a new answer has anything to do.
        if (!(reference.m_provider & kAskOutOfLine)) [[likely]]
        {
            ResourceProvider* provider = reinterpret_cast<ResourceProvider*>(reference.m_provider);
            ResourceEntry* found = provider->FindDirect(reference.m_symbol, reference.m_hashes);
            if (found != reference.m_entry) [[unlikely]]
                MoveTo(found, reference);
        }
        else
            ResolveOutOfLine(reference);
    }
    // Leaves the current ring and joins entry's (the null entry when entry is null).
    static void LinkToEntry(ResourceEntry* entry, ResourceReference& reference);
    // Re-resolves every reference of entry's ring; the caller has made entry unfindable first.
    static void EvictReferences(ResourceEntry* entry);
    // Attaches to provider's list (leaving the old provider's list) without resolving.
    void SetProvider(ResourceProvider* provider);

private:
    friend class ResourceProvider;
    friend void ProcessDirtyProviders();
    // Set in m_provider when a resolve must go out of line: no provider, a name that never
    // resolves, or listeners to tell.
    static constexpr uintptr_t kAskOutOfLine = 1;

    // To the provider's answer found (null for none) when it is not the entry held, then
    // notifying.
    static void MoveTo(ResourceEntry* found, ResourceReference& reference);
    // Resolve for a reference with listeners, no provider or a name that never resolves.
    static void ResolveOutOfLine(ResourceReference& reference);
    void StoreProvider(ResourceProvider* provider);
    void UpdateInlineProvider();
    void LeaveRing();
    void JoinEntry(ResourceEntry* entry);
    void Rejoin();
    // Joins the end of Provider()'s attached ring / leaves it (nothing when not in it).
    void Attach();
    void Detach();
    // The reference after this one in its provider's attached ring, null after the last.
    ResourceReference* NextAttached(const ResourceProvider* provider) const
    {
        ResourceReference* next = m_links->attachedNext;
        return next == provider->m_firstAttached ? nullptr : next;
    }

    // Beside the table and the links, only what a resolve reads, 36 bytes together (of the name it
    // takes only the address): 56 bytes, so a run of references streams in as few lines as it can.
    //
    // The provider with kAskOutOfLine set while a resolve cannot ask it inline (kept by
    // UpdateInlineProvider whenever the provider, the name or the listeners change), so a
    // resolve makes one test before it asks and none after but the answer's.
    uintptr_t m_provider = kAskOutOfLine;
    ResourceEntry* m_entry;
    // The name with its parts, split once: the name never changes while shared.
    ResourceSymbolText m_symbol;
    // ResourceNameHashes of the name: the symbol hash with the extension's beside it, handed to the
    // run finder as one word.
    uint64_t m_hashes;
};
static_assert(sizeof(ResourceReference) == 56, "reference runtime record");

// djb2 (case-folded) of the part of name before its last ':'; 0 when it holds no ':'.
uint32_t SymbolHash(const char* name);
uint32_t SymbolHash(const fStringA& name);
// The provider's entry for "symbol:extension", or null. Allocates nothing for names that fit
// the stack buffer.
ResourceEntry* LookupInProvider(ResourceProvider* provider, const fStringA& name, uint32_t symbolHash);
