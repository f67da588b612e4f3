// References, listeners and the ring of references per entry.
#include "kestro/src/core/resource/ResourceReference.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <climits>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace
{
// Binds names to entries and keeps three kinds of circular ring in step: the listeners of a
// notifier, the references attached to a provider, and the references on an entry. A resolve asks
// the stored provider for the name, moves the reference to the ring of the entry found, then
// notifies its listeners. A failed lookup ends on this null entry, which is recognised by address
// and never has a ring, so m_entry need not be tested for null. The ring helpers take no lock; the
// constructors, assignment, destructor and listener calls take it around them.
ResourceEntry g_nullEntry{nullptr, 1, nullptr, nullptr, nullptr};

int64_t LastColon(const char* text, size_t n)
{
    // Counting i from n down to 1 keeps the unsigned index from wrapping, and an empty text gives
    // -1. "Props\Bench:mdl" gives 11.
    for (size_t i = n; i > 0; --i)
        if (text[i - 1] == ':')
            return int64_t(i - 1);
    return -1;
}
// ASCII 'A'-'Z' lowered into out, 16 bytes at a time; every other byte (those above 0x7F too)
// copied unchanged. Reads and writes stay inside [0, n).
void LowerAsciiCopy(char* out, const char* in, size_t n)
{
    if (n < 16)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const char c = in[i];
            out[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        return;
    }
    // SSE2 compares strictly and signed, so the bounds sit one outside the range, and bytes above
    // 0x7F count as negative and fail the first test. Setting bit 0x20 turns 'A' (0x41) into 'a'
    // (0x61).
    const __m128i belowA = _mm_set1_epi8('A' - 1), aboveZ = _mm_set1_epi8('Z' + 1), bit = _mm_set1_epi8(0x20);
    auto lower16 = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, belowA), _mm_cmplt_epi8(v, aboveZ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_or_si128(v, _mm_and_si128(upper, bit)));
    };
    for (size_t i = 0; i + 16 <= n; i += 16)
        lower16(i);
    // The last 16 bytes again (overlapping is harmless: the input is read, not the output).
    if (n % 16)
        lower16(n - 16);
}
} // namespace

ResourceEntry* ResourceNullEntry() { return &g_nullEntry; }

uint32_t SymbolHash(const char* name)
{
    if (!name)
        return 0;
    const int64_t colon = LastColon(name, std::strlen(name));
    // A name without a colon hashes to 0, the same answer as a null name.
    return colon < 0 ? 0 : ResourceHash(name, size_t(colon));
}

uint32_t SymbolHash(const fStringA& name)
{
    const int64_t colon = LastColon(name.CStr(), name.Length());
    return colon < 0 ? 0 : ResourceHash(name.CStr(), size_t(colon));
}

ResourceSymbolText::ResourceSymbolText(const fStringA& name) : m_name(name)
{
    // One scan gives both parts; a name without a colon keeps length -1 and extension hash 0.
    const int64_t colon = LastColon(name.CStr(), name.Length());
    // A colon at position 0 passes: the symbol part is then empty, with length 0, and still counts
    // as resolvable.
    if (colon < 0 || colon > INT32_MAX)
        return;
    m_length = int32_t(colon);
    // For "Props\Bench:mdl", 15 bytes with the colon at 11, this hashes the 3 bytes from offset
    // 12.
    m_extensionHash = ResourceHash(name.CStr() + colon + 1, name.Length() - size_t(colon) - 1);
}

void ResourceSymbolText::Release()
{
    m_name.Release();
    m_length = -1;
    m_extensionHash = 0;
}

ResourceLowerSymbol::ResourceLowerSymbol(const ResourceSymbolText& symbol)
{
    const size_t length = symbol.CanResolve() ? size_t(symbol.Length()) : 0;
    char* out = m_buffer;
    // The extra byte is the terminator: a symbol of 511 bytes still fits the 512-byte buffer, one
    // of 512 goes to the heap.
    if (length + 1 > sizeof(m_buffer))
    {
        m_heap = static_cast<char*>(MemAllocAligned(16, length + 1));
        if (!m_heap)
            return;
        out = m_heap;
    }
    LowerAsciiCopy(out, symbol.Name().CStr(), length);
    out[length] = 0;
    m_text = out;
}

ResourceLowerSymbol::~ResourceLowerSymbol() { MemFree(m_heap); }

// The symbol hash is taken as given while the extension hash is derived from the name, so the
// caller must pass the hash of this same name.
ResourceEntry* LookupInProvider(ResourceProvider* provider, const fStringA& name, uint32_t symbolHash)
{
    if (!provider)
        return nullptr;
    const ResourceSymbolText symbol(name);
    return symbol.CanResolve() ? provider->Find(symbol, symbol.ExtensionHash(), symbolHash) : nullptr;
}

ResourceListener::~ResourceListener()
{
    if (m_subject)
        m_subject->RemoveListener(this);
}

ResourceNotifier::ResourceNotifier()
    : m_links(static_cast<ResourceNotifierLinks*>(MemAllocAligned(alignof(ResourceNotifierLinks),
                                                                  sizeof(ResourceNotifierLinks))))
{
    // If the allocation failed, m_links stays null: the notifier then accepts no listener, and a
    // reference keeps no provider and stays on the null entry.
    if (m_links)
        new (m_links) ResourceNotifierLinks();
}

ResourceNotifier::~ResourceNotifier()
{
    {
        ResourceLockScope lock;
        DetachAllListeners();
    }
    MemFree(m_links);
}

void ResourceNotifier::NotifyListeners()
{
    for (ResourceLink* n = FirstListener(); n;)
    {
        // The callback may remove its own listener, which clears the node's links, so the next
        // node is read before the call.
        ResourceLink* next = NextListener(n);
        n->Owner<ResourceListener>()->OnReferenceChanged();
        n = next;
    }
}

void ResourceNotifier::AttachListener(ResourceListener* listener)
{
    // A listener has a single node and so follows one subject at a time. Attaching it again to the
    // same subject moves it to the end, and it leaves the old subject even when this one has no
    // links to take it.
    if (listener->m_subject)
        listener->m_subject->RemoveListener(listener);
    if (!m_links)
        return;
    listener->m_subject = this;
    ResourceLink* node = &listener->m_node;
    if (ResourceLink* first = m_links->firstListener)
    {
        // Before the first is the ring's end.
        node->next = first;
        // The old last node is read from first->prev here, before that field is overwritten below.
        node->prev = first->prev;
        first->prev->next = node;
        first->prev = node;
    }
    else
    {
        node->next = node->prev = node;
        m_links->firstListener = node;
    }
}

bool ResourceNotifier::DetachListener(ResourceListener* listener)
{
    // False tells RemoveListener that nothing changed, so it skips the rejoin.
    if (listener->m_subject != this)
        return false;
    ResourceLink* node = &listener->m_node;
    if (node->IsLinked())
    {
        if (node->next == node)
            m_links->firstListener = nullptr;
        else
        {
            node->prev->next = node->next;
            node->next->prev = node->prev;
            if (m_links->firstListener == node)
                m_links->firstListener = node->next;
        }
        node->next = node->prev = nullptr;
    }
    listener->m_subject = nullptr;
    return true;
}

void ResourceNotifier::DetachAllListeners()
{
    while (ResourceLink* n = FirstListener())
        DetachListener(n->Owner<ResourceListener>());
}

void ResourceNotifier::AddListener(ResourceListener* listener) { AttachListener(listener); }
void ResourceNotifier::RemoveListener(ResourceListener* listener) { DetachListener(listener); }

ResourceReference::ResourceReference(const fStringA& name, ResourceProvider* provider)
    : m_entry(ResourceNullEntry()), m_symbol(name),
      m_hashes(ResourceNameHashes(m_symbol.ExtensionHash(), ::SymbolHash(name)))
{
    // A reference outside any entry ring is a ring of one. JoinEntry relies on this: for an entry
    // without references it sets only firstReference.
    if (m_links)
        m_links->ringNext = m_links->ringPrev = this;
    ResourceLockScope lock;
    SetProvider(provider);
    Resolve(*this);
}

// Only the extension hash is derived from the name; symbolHash must belong to the same name, or
// lookups would search with mismatched halves.
ResourceReference::ResourceReference(const char* name, uint32_t symbolHash)
    : m_entry(ResourceNullEntry()), m_symbol(fStringA(name)),
      m_hashes(ResourceNameHashes(m_symbol.ExtensionHash(), symbolHash))
{
    if (m_links)
        m_links->ringNext = m_links->ringPrev = this;
    ResourceLockScope lock;
    Resolve(*this);
}

ResourceReference::ResourceReference(const fStringA& sharedName, uint32_t symbolHash)
    : m_entry(ResourceNullEntry()), m_symbol(sharedName),
      m_hashes(ResourceNameHashes(m_symbol.ExtensionHash(), symbolHash))
{
    if (m_links)
        m_links->ringNext = m_links->ringPrev = this;
    ResourceLockScope lock;
    Resolve(*this);
}

ResourceReference& ResourceReference::operator=(const ResourceReference& other)
{
    if (&other == this)
        return *this;
    // The name is copied before SetProvider, because the flag stored with the provider depends on
    // whether the name can resolve.
    m_symbol = other.m_symbol;
    m_hashes = other.m_hashes;
    ResourceLockScope lock;
    SetProvider(other.Provider());
    // The other reference's entry is taken over without a new lookup. This reference keeps its own
    // listeners and notifies them even when the entry is the same.
    if (other.m_entry != m_entry)
        LinkToEntry(other.m_entry, *this);
    NotifyListeners();
    return *this;
}

ResourceReference::~ResourceReference()
{
    {
        ResourceLockScope lock;
        // The reference leaves its entry and provider before the callbacks, so listeners already
        // find it on the null entry.
        LeaveRing();
        Detach();
        StoreProvider(nullptr);
        for (ResourceLink* n = FirstListener(); n;)
        {
            ResourceLink* next = NextListener(n);
            n->Owner<ResourceListener>()->OnReferenceChanged();
            n = next;
        }
    }
    // Released after the callbacks, so a listener can still read the name during its last
    // notification.
    m_symbol.Release();
    // The notifier part then detaches the listeners under the lock.
}

void ResourceReference::SetProvider(ResourceProvider* provider)
{
    // Detach repairs the ring of the provider still stored, so it must come before the new one is
    // written. The entry is left as it is; callers resolve or link afterwards.
    Detach();
    StoreProvider(provider);
    // Read back rather than taken from the argument, since StoreProvider drops the provider when
    // there are no links, and Attach needs them.
    if (Provider())
        Attach();
}

void ResourceReference::StoreProvider(ResourceProvider* provider)
{
    // Without links a reference can be in no provider's ring: it keeps none.
    m_provider = reinterpret_cast<uintptr_t>(m_links ? provider : nullptr) | kAskOutOfLine;
    UpdateInlineProvider();
}

void ResourceReference::UpdateInlineProvider()
{
    ResourceProvider* provider = Provider();
    // The flag shares a word with the pointer, so provider addresses must leave its bits clear. It
    // is off only with a provider, a resolvable name and no listeners; a change to one of these
    // three has to come through here again.
    m_provider = reinterpret_cast<uintptr_t>(provider) |
                 (provider && m_symbol.CanResolve() && !HasListeners() ? 0 : kAskOutOfLine);
}

// Needs a stored provider and a reference that is in no provider's ring yet. It joins at the end,
// so ProcessDirtyProviders reaches it last.
void ResourceReference::Attach()
{
    ResourceProvider* provider = Provider();
    ResourceNotifierLinks& links = *m_links;
    if (ResourceReference* first = provider->m_firstAttached)
    {
        // Before the first is the ring's end.
        ResourceReference* last = first->m_links->attachedPrev;
        links.attachedNext = first;
        links.attachedPrev = last;
        last->m_links->attachedNext = this;
        first->m_links->attachedPrev = this;
    }
    else
    {
        links.attachedNext = links.attachedPrev = this;
        provider->m_firstAttached = this;
    }
}

void ResourceReference::Detach()
{
    // In this ring null links mean not attached and a self link means attached alone, unlike the
    // entry ring, where a self link also stands for being in no ring.
    if (!m_links || !m_links->attachedNext)
        return;
    ResourceNotifierLinks& links = *m_links;
    ResourceProvider* provider = Provider();
    if (links.attachedNext == this)
        provider->m_firstAttached = nullptr;
    else
    {
        links.attachedPrev->m_links->attachedNext = links.attachedNext;
        links.attachedNext->m_links->attachedPrev = links.attachedPrev;
        if (provider->m_firstAttached == this)
            provider->m_firstAttached = links.attachedNext;
    }
    links.attachedNext = links.attachedPrev = nullptr;
}

void ResourceReference::LeaveRing()
{
    if (m_entry == ResourceNullEntry())
        return;
    ResourceNotifierLinks& links = *m_links;
    // The head is moved before the links are reset; the last reference to leave sets it to null.
    if (m_entry->firstReference == this)
        m_entry->firstReference = links.ringNext != this ? links.ringNext : nullptr;
    links.ringPrev->m_links->ringNext = links.ringNext;
    links.ringNext->m_links->ringPrev = links.ringPrev;
    links.ringNext = links.ringPrev = this;
    m_entry = ResourceNullEntry();
}

// Expects a reference that has just left its ring, with links to itself. Without links it stays on
// the null entry.
void ResourceReference::JoinEntry(ResourceEntry* entry)
{
    if (!entry || entry == ResourceNullEntry() || !m_links)
    {
        m_entry = ResourceNullEntry();
        return;
    }
    ResourceReference* first = entry->firstReference;
    if (!first)
        entry->firstReference = this;
    else
    {
        // Before the first is the ring's end; with listeners this reference heads the ring.
        ResourceReference* last = first->m_links->ringPrev;
        m_links->ringNext = first;
        m_links->ringPrev = last;
        last->m_links->ringNext = this;
        first->m_links->ringPrev = this;
        // Moving the head is enough because the ring is circular: C joining A, B gives A, B, C, or
        // C, A, B when C has listeners. References with listeners thus stand before those without.
        if (HasListeners())
            entry->firstReference = this;
    }
    m_entry = entry;
}

void ResourceReference::Rejoin()
{
    // Kept in a local because LeaveRing sets m_entry to the null entry.
    ResourceEntry* entry = m_entry;
    if (entry == ResourceNullEntry())
        return;
    LeaveRing();
    JoinEntry(entry);
}

void ResourceReference::LinkToEntry(ResourceEntry* entry, ResourceReference& reference)
{
    reference.LeaveRing();
    reference.JoinEntry(entry);
}

void ResourceReference::MoveTo(ResourceEntry* found, ResourceReference& reference)
{
    if (found)
    {
        // An unchanged entry keeps the reference's place in the ring, but its listeners are
        // notified in either case.
        if (found != reference.m_entry)
            LinkToEntry(found, reference);
    }
    else if (reference.m_entry != ResourceNullEntry())
        LinkToEntry(nullptr, reference);
    reference.NotifyListeners();
}

void ResourceReference::ResolveOutOfLine(ResourceReference& reference)
{
    ResourceProvider* provider = reference.Provider();
    const ResourceSymbolText& symbol = reference.m_symbol;
    // A missing provider or a name that cannot resolve goes through MoveTo as a failed lookup, so
    // listeners hear of that too.
    MoveTo(provider && symbol.CanResolve() ? provider->FindDirect(symbol, reference.m_hashes) : nullptr, reference);
}

void ResourceReference::EvictReferences(ResourceEntry* entry)
{
    // Ends only if each Resolve moves the head reference elsewhere, so lookups must no longer
    // return this entry when this is called; otherwise the same reference would stay at the head.
    while (ResourceReference* r = entry->firstReference)
        Resolve(*r);
}

void ResourceReference::AddListener(ResourceListener* listener)
{
    ResourceLockScope lock;
    // Off its old subject first, this reference included, so that the list's emptiness is read
    // as the attach finds it.
    if (ResourceNotifier* old = listener->Subject())
        old->RemoveListener(listener);
    // If the listener was this reference's only one, the removal above has emptied the list, so
    // this reads true and the reference rejoins at the head.
    const bool wasEmpty = !HasListeners();
    AttachListener(listener);
    if (wasEmpty)
    {
        // Only the first listener changes the reference's place and its flag; later ones find both
        // already right.
        Rejoin();
        UpdateInlineProvider();
    }
}

void ResourceReference::RemoveListener(ResourceListener* listener)
{
    ResourceLockScope lock;
    if (DetachListener(listener) && !HasListeners())
    {
        // Without listeners the reference goes back to the end of its entry's ring, behind those
        // that still have some.
        Rejoin();
        UpdateInlineProvider();
    }
}
