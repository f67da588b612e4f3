// The render graph's node: an ordered child list, the Enabled and Released bits and the virtual
// operations that graph execution and the six phase walks call. The pipeline holds the roots.
#pragma once

#include <cstdint>

class fRenderContext;
class fRenderNode;
class fRenderPipeline;

// One child-list entry, allocated on its own (16-byte aligned); the list owns entries, not nodes.
struct fRenderNodeEntry
{
    fRenderNodeEntry* next;
    fRenderNodeEntry* prev;
    fRenderNode* node;
};

// A circular doubly linked list whose head lives inside the owner.
struct fRenderNodeList
{
    fRenderNodeEntry head;

    fRenderNodeList() { head.next = head.prev = &head, head.node = nullptr; }
    ~fRenderNodeList() { FreeAll(); }
    fRenderNodeList(const fRenderNodeList&) = delete;
    fRenderNodeList& operator=(const fRenderNodeList&) = delete;

    bool IsEmpty() const { return head.next == &head; }
    // Appends without telling the node; the address of the stored node pointer (null when out
    // of memory).
    fRenderNode** PushBack(fRenderNode* node);
    // Unlinks and frees every entry of the node, without telling it; true when there was one.
    bool Remove(const fRenderNode* node);
    void FreeAll();
};

enum class fRenderWalk : uint8_t
{
    kFrameSetup,
    kFrameUpdate,
    kPresent,
    kBeginRender,
    kEndRender,
    kResources,
};

class fRenderNode
{
public:
    static constexpr uint32_t kEnabled = 1;
    static constexpr uint32_t kReleased = 2;
    // A render view of an environment capture (drawn one effect level below the rest).
    static constexpr uint32_t kCaptureView = 8;

    fRenderNode() = default;
    virtual ~fRenderNode();
    fRenderNode(const fRenderNode&) = delete;
    fRenderNode& operator=(const fRenderNode&) = delete;

    // Primary operations.
    virtual void DumpParameters() {}
    virtual bool IsEnabled() const { return (flags & kEnabled) != 0 && active != 0; }
    virtual bool IsReleased() const { return (flags & kReleased) != 0; }
    virtual void Skip(fRenderContext*) {}
    virtual void SkipBeginRender() {}
    virtual void SkipEndRender() {}
    virtual void Restore() {}

    // Node operations.
    virtual void Prepare(fRenderContext*) {}
    virtual void Execute(fRenderContext*) {}
    virtual void Finish(fRenderContext*) {}
    virtual void OnFrameSetup() {}
    virtual void OnFrameUpdate() {}
    virtual void OnFramePresent() {}
    virtual void OnBeginRender() {}
    virtual void OnEndRender() {}
    virtual void OnAttached() {}
    virtual void OnDetached() {}
    virtual void OnEnabled() {}
    virtual void OnDisabled() {}
    virtual void PrepareResources() {}

    // Visits the children in order: enabled ones run Prepare, Execute, their children, Finish;
    // the others (or all, when `enabled` is false) get Skip and have their subtree skipped.
    // `value` is threaded through and returned.
    uint32_t ExecuteChildren(fRenderPipeline* pipeline, uint64_t arg, uint32_t value, bool enabled);
    static uint32_t RunEnabled(fRenderNode* child, fRenderPipeline* pipeline, uint64_t arg, uint32_t value);
    // One node of a phase walk and its subtree, pre-order.
    static void Walk(fRenderWalk walk, fRenderNode* node, bool parentEnabled);
    static void WalkList(fRenderWalk walk, const fRenderNodeList& list);

    // Appends, or inserts before `before` / after `after`, whichever the search from the front
    // meets first; nothing is inserted when neither is found. OnAttached is called in every case.
    void AddChild(fRenderNode* child, fRenderNode* before = nullptr, fRenderNode* after = nullptr);
    // OnDetached once, then every entry of the child goes.
    void RemoveChild(fRenderNode* child);
    void Disable();
    // The owner's enable step.
    void Enable();

    const fRenderNodeList& Children() const { return children; }
    uint32_t Flags() const { return flags; }
    // Marks the node for its owner's walks (bit 8: a view one effect level below the rest).
    void SetFlagBits(uint32_t bits) { flags |= bits; }

protected:
    fRenderNodeList children;
    uint32_t flags = kEnabled | kReleased;
    uint8_t active = 1;
};
