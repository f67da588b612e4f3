// The process's interface manager factory for worlds.
#include "kestro/src/core/worlds/WorldInterfaceManagers.h"

#include <atomic>

namespace
{
std::atomic<WorldInterfaceManagerFactory*> g_interfaceManagerFactory{nullptr};
}  // namespace

WorldInterfaceManagerFactory* SetWorldInterfaceManagerFactory(WorldInterfaceManagerFactory* factory)
{
    // One atomic exchange stores the new factory and hands back the old. Its release half pairs
    // with the acquire load below, so readers see a fully built factory.
    return g_interfaceManagerFactory.exchange(factory, std::memory_order_acq_rel);
}

WorldInterfaceManagerFactory* GetWorldInterfaceManagerFactory()
{
    return g_interfaceManagerFactory.load(std::memory_order_acquire);
}
