// ResourceProvider: what a reference resolves through (an archive handle or a context). A
// provider counts its holders' references (changed only under the resource lock), keeps the
// references attached to it, and sits on the global dirty list until they are re-resolved.
#pragma once

#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <type_traits>

class ResourceArchive;
class ResourceArchiveHandle;
class ResourceReference;
class ResourceTypeDesc;
struct ResourceEntry;

// Visitor interfaces. Where a visitor has keepGoing, clearing it ends the walk at once.
class ResourceArchiveVisitor
{
public:
    virtual ~ResourceArchiveVisitor() = default;
    virtual void VisitArchive(ResourceArchive* archive, void* a, void* b) = 0;
};

class ResourceEnumerator
{
public:
    virtual ~ResourceEnumerator() = default;
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void VisitResource(const char* name, const char* extension, void* data, ResourceTypeDesc* type) = 0;
    bool keepGoing = true;
};

class ResourceArchiveNameVisitor
{
public:
    virtual ~ResourceArchiveNameVisitor() = default;
    virtual void VisitArchiveName(const char* name, ResourceArchiveHandle* handle) = 0;
};

class ResourcePartNameVisitor
{
public:
    virtual ~ResourcePartNameVisitor() = default;
    virtual void VisitPartName(const char* name) = 0;
    // True to pass the visitor on to linked archives.
    virtual bool VisitLinked() { return true; }
    bool keepGoing = true;
};

class ResourceLinkedArchiveVisitor
{
public:
    virtual ~ResourceLinkedArchiveVisitor() = default;
    virtual void VisitLinkedArchive(ResourceArchiveHandle* handle) = 0;
    bool keepGoing = true;
};

// A name as a lookup hands it to providers ("Props\Bench:mdl"): the name (shared), the length of
// its symbol part (before its last colon) and the hash of its extension (after it), split once. A
// reference keeps its own, so a resolve hands its providers the reference's and sets nothing up;
// a provider that compares the symbol's text lowers it itself (ResourceLowerSymbol).
class ResourceSymbolText
{
public:
    ResourceSymbolText() = default;
    explicit ResourceSymbolText(const fStringA& name);

    const fStringA& Name() const { return m_name; }
    // Bytes of the symbol part; -1 when the name has no colon (or a symbol part past INT32_MAX
    // bytes, never in content): such a name never resolves.
    int32_t Length() const { return m_length; }
    bool CanResolve() const { return m_length >= 0; }
    uint32_t ExtensionHash() const { return m_extensionHash; }
    // Drops the name (and with it the parts): an empty name never resolves.
    void Release();

private:
    int32_t m_length = -1;
    uint32_t m_extensionHash = 0;
    fStringA m_name;
};

// The symbol part of a name lowered for a provider that compares text ("Props\Bench:mdl" gives
// "props\bench"): ASCII letters lowered, cut at the last colon. The stack buffer takes every name
// met in content; only a longer one takes a heap buffer, so a fiber's small stack is never at
// risk. Stack only.
class ResourceLowerSymbol
{
public:
    explicit ResourceLowerSymbol(const ResourceSymbolText& symbol);
    ~ResourceLowerSymbol();
    ResourceLowerSymbol(const ResourceLowerSymbol&) = delete;
    ResourceLowerSymbol& operator=(const ResourceLowerSymbol&) = delete;

    // NUL-terminated; valid while this object lives. Null only for a name too long for the stack
    // buffer when no memory can be had for it.
    const char* Text() const { return m_text; }

private:
    const char* m_text = nullptr;
    char* m_heap = nullptr;
    char m_buffer[512];
};

// A name's extension hash and symbol hash in one word (the extension's in the low half), as run
// finders take them.
inline uint64_t ResourceNameHashes(uint32_t extensionHash, uint32_t symbolHash)
{
    return uint64_t(symbolHash) << 32 | extensionHash;
}

class ResourceProvider
{
public:
    ResourceProvider();
    // Leaves the dirty list and moves every attached reference to the null entry.
    virtual ~ResourceProvider();
    ResourceProvider(const ResourceProvider&) = delete;
    ResourceProvider& operator=(const ResourceProvider&) = delete;

    // The entry of the resource named by symbol and extension, or null.
    virtual ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) = 0;
    // Asks providers[0..count) (all of one class) in order and returns the first answer. hashes
    // holds both hashes of the name (ResourceNameHashes).
    using RunFinder = ResourceEntry* (*)(ResourceProvider* const* providers, uint32_t count,
                                         const ResourceSymbolText& symbol, uint64_t hashes);
    // How a run of providers of this one's class is asked: by default each through its Find; a
    // final class may answer its run without a call through the table for each (FindRunOf). A
    // list keeps the finder of each run while its slots stay, so the class a provider has when it
    // joins is the one it keeps there.
    virtual RunFinder InOrderFinder() const { return &FindEachInOrder; }
    // Find's answer in one call: a provider whose Find only asks a run of providers of one class
    // lets the caller ask that run directly.
    // hashes is the name's ResourceNameHashes.
    [[gnu::always_inline]] ResourceEntry* FindDirect(const ResourceSymbolText& symbol, uint64_t hashes)
    {
        return m_findRun(m_findLeaves, m_findLeafCount, symbol, hashes);
    }
    virtual void VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b) = 0;
    // 0 when other is not reachable from here, else its depth (1 = first level).
    virtual uint32_t DepthOf(const ResourceProvider* other) = 0;
    virtual void EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName) = 0;
    virtual void VisitArchiveNames(ResourceArchiveNameVisitor& visitor) = 0;
    // Marks every holder (directly or through other holders) dirty; guarded against cycles.
    virtual void NotifyChanged();
    virtual void MarkDirty();
    // Sum of CPU and GPU bytes of the part; -1 when not known.
    virtual int64_t GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes) = 0;
    virtual bool RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                             float delaySeconds) = 0;
    virtual bool ReleasePart(const fStringA& partName) = 0;
    virtual bool IsPartLoaded(const fStringA& partName) = 0;
    virtual bool HasPart(const fStringA& partName) = 0;

    int32_t RefCount() const { return m_refCount; }
    bool IsDirty() const { return m_dirty.IsLinked(); }
    // References resolving through this provider (their Provider() is this one).
    size_t AttachedReferenceCount() const;
    size_t HolderCount() const { return m_holders.Count(); }

    // Holders are context slots (or a handle's own request node); each node's owner is the
    // ResourceProvider that holds this one.
    void AddHolder(ResourceLink* node) { m_holders.PushBack(node); }
    static void RemoveHolder(ResourceLink* node) { ResourceLinkList::Unlink(node); }

protected:
    // Moves every attached reference to the null entry and notifies it. Derived providers call it
    // before the storage their references may point into goes.
    void DetachReferences();

    friend class ResourceReference;
    friend void AddRef(ResourceProvider* provider);
    friend void Release(ResourceProvider* provider);
    friend void ProcessDirtyProviders();

    ResourceLinkList m_holders;
    // The first of the ring of references attached to this provider, null when there is none.
    ResourceReference* m_firstAttached = nullptr;
    ResourceLink m_dirty;
    ResourceProvider* m_self;
    int32_t m_refCount = 1;
    uint8_t m_notifying = 0;
    // The default finder: asks each provider through its Find.
    static ResourceEntry* FindEachInOrder(ResourceProvider* const* providers, uint32_t count,
                                          const ResourceSymbolText& symbol, uint64_t hashes);
    // Asks providers[0..count) (count at least 1) in order, one run of providers of one class at a
    // time; runLengths[i] is the length of the run that starts at i and runFinders[i] its finder
    // (both read at run starts only).
    static ResourceEntry* FindInRuns(ResourceProvider* const* providers, const uint32_t* runLengths,
                                     const RunFinder* runFinders, uint32_t count, const ResourceSymbolText& symbol,
                                     uint32_t extensionHash, uint32_t symbolHash);
    // The finder of a final class T: asks the run through T::Find called directly, one call for
    // the run instead of one through the table per provider. Runs of up to three are asked
    // straight through, with no loop to keep.
    template <class T>
    static ResourceEntry* FindRunOf(ResourceProvider* const* providers, uint32_t count,
                                    const ResourceSymbolText& symbol, uint64_t hashes)
    {
        static_assert(std::is_final_v<T>, "a derived class's Find must stay the answer");
        const uint32_t extensionHash = uint32_t(hashes), symbolHash = uint32_t(hashes >> 32);
        auto find = [&](uint32_t i) {
            return static_cast<T*>(providers[i])->T::Find(symbol, extensionHash, symbolHash);
        };
        ResourceEntry* e;
        switch (count)
        {
        case 0:
            return nullptr;
        case 1:
            return find(0);
        case 2:
            return (e = find(0)) ? e : find(1);
        case 3:
            if ((e = find(0)) || (e = find(1)))
                return e;
            return find(2);
        default:
            for (uint32_t i = 0; i < count; ++i)
                if ((e = find(i)))
                    return e;
            return nullptr;
        }
    }

    // Find's answer is m_findRun over m_findLeaves[0..m_findLeafCount): by default this provider
    // alone through its Find (m_self is the list of one); a plain context whose flattened slots
    // are all of one class lends them with their run's finder.
    void LendFind(RunFinder findRun, ResourceProvider* const* leaves, uint32_t count)
    {
        m_findRun = findRun;
        m_findLeaves = leaves;
        m_findLeafCount = count;
    }
    void StopLendingFind() { LendFind(&FindEachInOrder, &m_self, 1); }
    RunFinder m_findRun = &FindEachInOrder;
    ResourceProvider* const* m_findLeaves = &m_self;
    uint32_t m_findLeafCount = 1;
};

// Under the resource lock; counts of 0 or below are left alone. The release to 0 destroys.
void AddRef(ResourceProvider* provider);
void Release(ResourceProvider* provider);
// Re-resolves the references of every dirty provider, oldest first.
void ProcessDirtyProviders();

// The global dirty-provider list, kept while the resource system runs (context use count).
void ResourceDirtyListAddUse();
void ResourceDirtyListReleaseUse();
size_t ResourceDirtyProviderCount();
