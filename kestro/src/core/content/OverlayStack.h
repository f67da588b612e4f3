// Resource::OverlayStack: an ordered set of archives laid over each other in a context of its
// own; an overlay placed earlier hides the same resource in later ones. Every change runs inside
// a batched operation the caller opens (ResourceManager::BeginBatch) and Apply closes. Ids are
// unique within a stack and never reused; a stack holds at most its entry count of overlays.
#pragma once

#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceContext;
class ResourceProvider;

namespace Resource
{
class ArchiveSource;
class OverlayHandle;

enum OverlayPlacement : uint32_t
{
    AtFront = 0,
    AtBack = 1,
    BeforeId = 2,
    AfterId = 3,
};

// Free while handle is null (id 0).
struct OverlayEntry
{
    ResourceLink node;
    uint32_t id = 0;
    OverlayHandle* handle = nullptr;
};

class OverlayStack
{
public:
    static constexpr uint32_t kNoOverlay = 0;

    // parent (when given) owns the archives and holds one reference from here on.
    OverlayStack(int32_t count, ResourceContext* parent, ArchiveSource* source);
    // Releases every overlay (waiting for the unloads), then the contexts.
    ~OverlayStack();
    OverlayStack(const OverlayStack&) = delete;
    OverlayStack& operator=(const OverlayStack&) = delete;

    // The new overlay's id, or kNoOverlay when the stack is full or the archive cannot be had
    // (the overlay is then refused and the stack left as it was). BeforeId and AfterId name an
    // overlay present in the stack; without one the overlay goes to the back.
    uint32_t AddOverlay(const fStringA& name, OverlayPlacement placement, uint32_t value);
    // Writes the overlays (then the base) into the context's slots, nulls the rest, and closes
    // the caller's batched operation; with wait, finishes the loads before returning.
    void Apply(bool wait);
    bool IsLoaded() const;
    // The first overlay (placement order) whose archive failed to load: true, with its archive's
    // canonical name in name. A failed overlay never becomes loaded, so IsLoaded stays false.
    bool FindFailed(fStringA& name) const;

    // Releases the last two overlays; true when fewer than two were left to release.
    bool ReleaseSome();
    bool ReleaseAll();
    // The non-blocking form, once per frame; true when the stack is empty and may be destroyed.
    bool ReleaseStep();
    void FreeEntries();
    // Releases the first overlay with this id (free entries never match); the caller applies.
    bool ReleaseOverlay(uint32_t id);

    ResourceContext* Context() const { return m_context; }
    ResourceContext* Parent() const { return m_parent; }
    int32_t EntryCount() const { return m_count; }
    uint32_t OverlayCount() const;
    // Ids of the overlays in placement order (for the debug screens and tests).
    uint32_t OverlayIds(uint32_t* ids, uint32_t capacity) const;
    // Written into the slot after the last overlay by Apply; not referenced by the stack.
    void SetBase(ResourceProvider* base) { m_base = base; }
    ResourceProvider* Base() const { return m_base; }

private:
    static OverlayEntry* EntryOf(ResourceLink* link) { return link->Owner<OverlayEntry>(); }
    OverlayEntry* FindById(uint32_t id) const;
    void ReleaseEntry(OverlayEntry* entry);
    void ClearSlots();

    int32_t m_count;
    ResourceContext* m_parent;
    ArchiveSource* m_source;
    uint32_t m_nextId = 1;
    ResourceContext* m_context;
    ResourceLinkList m_entries;
    OverlayEntry* m_entryBlock;
    ResourceProvider* m_base = nullptr;
};
}  // namespace Resource
