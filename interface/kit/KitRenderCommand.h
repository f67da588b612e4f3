// Work the interface kit hands to the render thread: reference-counted commands, the queue
// interface the host implements to run them there, and the record of render interfaces the
// queue answers with. The kit treats a queue as opaque and never blocks on it itself.
#pragma once

#include <atomic>
#include <cstdint>

namespace uikit
{
class RenderCommand
{
public:
    virtual ~RenderCommand() = default;
    virtual void Execute() = 0;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last release deletes the command.
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<int32_t> m_refs{1};
};

// What the kit's render side needs of the host's: set by the host's render back end.
struct RenderInterfaces
{
    void* textureManager = nullptr;
    void* hal = nullptr;
    uint64_t renderThreadId = 0;
};

class RenderCommandQueue
{
public:
    virtual ~RenderCommandQueue() = default;
    // Runs the command on the render thread, in push order with the queue's other commands.
    virtual void Push(RenderCommand* command) = 0;
    virtual void QueryInterfaces(RenderInterfaces& out) { out = RenderInterfaces(); }
};
}  // namespace uikit
