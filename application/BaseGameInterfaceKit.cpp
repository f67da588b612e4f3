// BaseGame's interface-kit start-up and release: the interface value pool, the kit allocator on
// an own heap of the start description's content size, and the kit's memory system on it.
// Both run in the content steps (serial render tasks); the allocator lives until BaseGame goes.
#include "application/BaseGame.h"
#include "application/BaseGameLog.h"
#include "application/EngineStartDesc.h"
#include "application/ShellCallLog.h"
#include "interface/kit/KitHeap.h"
#include "interface/movies/InterfaceKitAllocator.h"
#include "interface/movies/UIDataValue.h"

#include <new>

void BaseGame::StartInterfaceKit()
{
    if (!UIDataValue::CreatePool())
        fLogBaseGameError("interface: no memory for the value pool");
    ShellCallLog::Record("InterfaceKit.CreateValuePool");
    if (!m_interfaceAllocator)
        m_interfaceAllocator = new (std::nothrow) InterfaceKitAllocator();
    if (m_interfaceAllocator && !m_interfaceAllocator->IsInitialised())
    {
        InterfaceKitAllocatorSettings settings;
        settings.ownHeap = true;
        settings.ownHeapBytes = fEngineStartDesc().startupContentSize;
        settings.heapFlagsWanted = true;
        if (!m_interfaceAllocator->Init(settings))
            fLogBaseGameError("interface: the kit allocator's heap of %llu bytes could not be made",
                              static_cast<unsigned long long>(settings.ownHeapBytes));
    }
    if (m_interfaceAllocator && !uikit::Memory::IsStarted())
        uikit::Memory::Start(m_interfaceAllocator);
    ShellCallLog::Recordf("InterfaceKit.InitAllocator %llu",
                          static_cast<unsigned long long>(m_interfaceAllocator ? m_interfaceAllocator->HeapBytes() : 0));
}

void BaseGame::StopInterfaceKit()
{
    // Values still held would point into the pool: it stays (and is reported) rather than go
    // under them.
    if (const int64_t held = UIDataValue::LiveCount())
        fLogBaseGameError("interface: %lld value(s) still held at shutdown; the value pool stays",
                          static_cast<long long>(held));
    else
        UIDataValue::DestroyPool();
    ShellCallLog::Record("InterfaceKit.DestroyValuePool");
    uikit::Memory::Shutdown();
}
