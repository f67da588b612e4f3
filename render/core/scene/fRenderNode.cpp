/*
 * Runs a tree of nodes in two ways: graph execution, where a value is threaded through nodes and
 * their children, and phase walks, which call one hook per node. In both, a node that is not
 * enabled puts its whole subtree on the skip path, whatever the bits below it say. Lists free
 * their entries but hold plain node pointers, so a node has to leave its lists before it is
 * destroyed.
 */
#include "render/core/scene/fRenderNode.h"

#include "kestro/src/core/memory/fMemory.h"
#include "render/core/scene/fRenderPipeline.h"

#include <new>

fRenderNode** fRenderNodeList::PushBack(fRenderNode* node)
{
    void* raw = MemAllocAligned(16, sizeof(fRenderNodeEntry));
    if (!raw)
        return nullptr;
    auto* e = new (raw) fRenderNodeEntry{&head, head.prev, node};
    head.prev->next = e;
    head.prev = e;
    return &e->node;
}

bool fRenderNodeList::Remove(const fRenderNode* node)
{
    bool found = false;
    for (fRenderNodeEntry* e = head.next; e != &head;)
    {
        // Read before the entry may be freed; the scan goes on after a match so that duplicates go
        // too.
        fRenderNodeEntry* next = e->next;
        if (e->node == node)
        {
            e->prev->next = e->next;
            e->next->prev = e->prev;
            MemFree(e);
            found = true;
        }
        e = next;
    }
    return found;
}

void fRenderNodeList::FreeAll()
{
    fRenderNodeEntry* e = head.next;
    while (e != &head)
    {
        fRenderNodeEntry* next = e->next;
        MemFree(e);
        e = next;
    }
    // Back to an empty ring, so a second FreeAll, such as the list's own destructor after an
    // explicit call, frees nothing twice.
    head.next = head.prev = &head;
}

fRenderNode::~fRenderNode() = default;

uint32_t fRenderNode::RunEnabled(fRenderNode* child, fRenderPipeline* pipeline, uint64_t arg, uint32_t value)
{
    fRenderContext* context = pipeline->GetRenderContext();
    child->Prepare(context);
    child->Execute(context);
    // Finish waits for the whole subtree, so what Execute sets up can span the children.
    value = child->ExecuteChildren(pipeline, arg, value, true);
    child->Finish(context);
    return value;
}

uint32_t fRenderNode::ExecuteChildren(fRenderPipeline* pipeline, uint64_t arg, uint32_t value, bool enabled)
{
    for (fRenderNodeEntry* e = children.head.next; e != &children.head; e = e->next)
    {
        fRenderNode* node = e->node;
        if (enabled && node->IsEnabled())
        {
            value = RunEnabled(node, pipeline, arg, value);
        }
        else
        {
            node->Skip(pipeline->GetRenderContext());
            // Passing false keeps descendants from running even when their own Enabled bit is set.
            value = node->ExecuteChildren(pipeline, arg, value, false);
        }
    }
    return value;
}

void fRenderNode::Walk(fRenderWalk walk, fRenderNode* node, bool parentEnabled)
{
    const bool enabled = parentEnabled && node->IsEnabled();
    if (enabled)
    {
        // A new node starts with both bits set (3), so its first enabled walk other than
        // kEndRender restores it before the hook and leaves 1.
        if (walk != fRenderWalk::kEndRender && node->IsReleased())
        {
            node->Restore();
            node->flags &= ~kReleased;
        }
        switch (walk)
        {
        case fRenderWalk::kFrameSetup: node->OnFrameSetup(); break;
        case fRenderWalk::kFrameUpdate: node->OnFrameUpdate(); break;
        case fRenderWalk::kPresent: node->OnFramePresent(); break;
        case fRenderWalk::kBeginRender: node->OnBeginRender(); break;
        case fRenderWalk::kEndRender: node->OnEndRender(); break;
        case fRenderWalk::kResources: node->PrepareResources(); break;
        }
    }
    else if (walk == fRenderWalk::kBeginRender)
    {
        // Only the begin and end render walks tell a node that it was passed over; the other walks
        // stay silent.
        node->SkipBeginRender();
    }
    else if (walk == fRenderWalk::kEndRender)
    {
        node->SkipEndRender();
    }
    for (fRenderNodeEntry* e = node->children.head.next; e != &node->children.head; e = e->next)
        Walk(walk, e->node, enabled);
}

void fRenderNode::WalkList(fRenderWalk walk, const fRenderNodeList& list)
{
    for (const fRenderNodeEntry* e = list.head.next; e != &list.head; e = e->next)
        Walk(walk, e->node, true);
}

void fRenderNode::AddChild(fRenderNode* child, fRenderNode* before, fRenderNode* after)
{
    if (children.IsEmpty() || (!before && !after))
    {
        children.PushBack(child);
    }
    else
    {
        // A match yields the entry to insert behind. With A, B and `before` = B that is A's entry;
        // with `before` = A it is the list head, so null can only mean no match.
        for (fRenderNodeEntry* e = children.head.next; e != &children.head; e = e->next)
        {
            fRenderNodeEntry* prev = nullptr;
            if (before && e->node == before)
                prev = e->prev;
            else if (after && e->node == after)
                prev = e;
            if (!prev)
                continue;
            void* raw = MemAllocAligned(16, sizeof(fRenderNodeEntry));
            if (raw)
            {
                auto* n = new (raw) fRenderNodeEntry{prev->next, prev, child};
                // The old successor is reached through prev->next, so this must come before the
                // next line overwrites it.
                prev->next->prev = n;
                prev->next = n;
            }
            break;
        }
    }
    child->OnAttached();
}

void fRenderNode::RemoveChild(fRenderNode* child)
{
    if (!child)
        return;
    // The hook runs while the child is still linked, and also when it was not in this list.
    child->OnDetached();
    children.Remove(child);
}

void fRenderNode::Disable()
{
    // The hook runs only on a real change and before the bit moves, so Flags() inside it still
    // shows the old state.
    if (flags & kEnabled)
        OnDisabled();
    flags &= ~kEnabled;
}

void fRenderNode::Enable()
{
    if (!(flags & kEnabled))
        OnEnabled();
    flags |= kEnabled;
}
