// Window events and their sources. A source keeps one group of listeners per listener type (a
// process-wide id per type); raising calls the groups in map order and, within a group, the
// listeners in subscription order, all under the source's recursive lock.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/startup/TypeIdCounter.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class fWindow;
class fWindowEventList;

enum class fWindowEvent : uint32_t
{
    Resized,
    Moved,
    OwnerMinimised,
    OwnerRestored,
    CloseRequested,
    FocusLost,
    FocusGained,
    Activated,
    Deactivated,
    Destroyed,
    DisplayChanged,
    Count
};

struct fWindowEventArgs
{
    fWindow* window = nullptr;
    fWindowEvent kind = fWindowEvent::Resized;
    int32_t a = 0;         // Resized: width; Moved: x
    int32_t b = 0;         // Resized: height; Moved: y
    int32_t monitor = -1;  // Moved: the monitor index, -1 when no monitor holds the position
    uint8_t* cancel = nullptr;  // CloseRequested: set to 1 to keep the window
};

// A listener node, embedded in the listening object (one per list it listens to). `source` is
// the list it is subscribed to, null when detached.
class fWindowEventListener
{
public:
    // A listener that goes away first leaves its list.
    virtual ~fWindowEventListener();
    virtual void OnWindowEvent(const fWindowEventArgs& args) = 0;

    fWindowEventList* Source() const { return m_source; }

private:
    friend class fWindowEventList;
    friend class fWindowListenerGroup;
    fWindowEventListener* m_next = nullptr;
    fWindowEventListener* m_prev = nullptr;
    fWindowEventList* m_source = nullptr;
};

// Window event listener types take their ids from this family.
constexpr uint32_t kWindowListenerFamily = 0;
template <typename T>
inline const uint64_t fWindowListenerTypeId = g_eventListenerTypeIdCounters[kWindowListenerFamily].Take();

class fWindowListenerGroup;

class fWindowEventList
{
public:
    fWindowEventList() = default;
    ~fWindowEventList() { Destroy(); }
    fWindowEventList(const fWindowEventList&) = delete;
    fWindowEventList& operator=(const fWindowEventList&) = delete;

    // False only when the listener's group could not be allocated.
    bool Subscribe(uint64_t listenerType, fWindowEventListener* listener);
    void Unsubscribe(uint64_t listenerType, fWindowEventListener* listener);
    template <typename T>
    bool Subscribe(T* listener) { return Subscribe(fWindowListenerTypeId<T>, listener); }
    template <typename T>
    void Unsubscribe(T* listener) { Unsubscribe(fWindowListenerTypeId<T>, listener); }

    void Raise(const fWindowEventArgs& args);
    // Detaches every listener (their source becomes null) and frees the groups.
    void Destroy();

    fCriticalSection& Lock() { return m_lock; }
    uint32_t ListenerCount();

private:
    fHashMap<uint64_t, fWindowListenerGroup*> m_groups;
    fCriticalSection m_lock;
};
