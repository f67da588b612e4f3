// FrameListenerRegistry: the application's registry of frame listeners, one list per 64-bit
// listener type id. The shell walks the pre-frame registry at the start of each frame and the
// post-frame registry at its end. Nodes live in their listeners; a node knows its registry while
// it is linked. Frame thread only.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

class OnlineServicesLifecycle;
class FrameListenerRegistry;

struct FrameListenerNode
{
    FrameListenerNode* next = nullptr;
    FrameListenerNode* previous = nullptr;
    FrameListenerRegistry* registry = nullptr;  // null while not linked
    OnlineServicesLifecycle* listener = nullptr;

    // Unlinks from its list when linked; the registry reference is cleared.
    void Unlink();
};

class FrameListenerRegistry
{
public:
    enum Kind : uint8_t
    {
        PreFrame,
        PostFrame,
    };
    explicit FrameListenerRegistry(Kind kind) : m_kind(kind) {}
    // Unlinks every node still linked.
    ~FrameListenerRegistry();
    FrameListenerRegistry(const FrameListenerRegistry&) = delete;
    FrameListenerRegistry& operator=(const FrameListenerRegistry&) = delete;

    struct List
    {
        FrameListenerNode* first = nullptr;
        FrameListenerNode* last = nullptr;
    };
    // The list of a listener type, created empty when missing.
    List& GetOrCreateList(uint64_t listenerType) { return m_lists.FindOrAdd(listenerType); }
    // Links the node at the end of the type's list.
    void LinkAtEnd(uint64_t listenerType, FrameListenerNode* node);
    // Every list in type order, every listener in list order: OnPreFrame or OnPostFrame.
    void Dispatch();
    uint64_t NodeCount() const;

private:
    friend struct FrameListenerNode;
    fTreeMap<uint64_t, List> m_lists;
    Kind m_kind;
};

// The listener type ids of the frame registries' listeners.
constexpr uint32_t kFrameListenerFamily = 1;
uint64_t PreFrameListenerTypeId();
uint64_t PostFrameListenerTypeId();
