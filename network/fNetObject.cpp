// The object registries: two ordered id maps, the second one kept for its future users.
#include "network/fNetObject.h"

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/log/fLog.h"
#include "network/fNetCore.h"

#include <new>

// Hands out numeric ids for object pointers and finds, counts or removes the objects by id.
// Registering, lookup, removal and counting work on the first map alone; the second is only
// created and freed beside it. CreateRegistries has to succeed first: without the maps the other
// calls answer 0, false or null. The maps, the next id and the socket-layer flag are plain globals
// with no lock.
KESTRO_LOG_CHANNEL(g_logNetObject, "fNetObject");

namespace
{
using NetObjectMap = fTreeMap<uint32_t, void*>;

NetObjectMap* g_netObjects = nullptr;
NetObjectMap* g_netSecondObjects = nullptr;
uint32_t g_netNextObjectId = fNetObject::kFirstObjectId;
bool g_netCoreStartedByShell = false;
} // namespace

bool fNetObject::CreateRegistries()
{
    if (g_netObjects)
        return true;
    g_netObjects = new (std::nothrow) NetObjectMap();
    g_netSecondObjects = new (std::nothrow) NetObjectMap();
    if (!g_netObjects || !g_netSecondObjects)
    {
        // Deleting null does nothing, so this covers either allocation having failed. With both
        // pointers null again, a later call can retry.
        delete g_netObjects;
        delete g_netSecondObjects;
        g_netObjects = g_netSecondObjects = nullptr;
        fLogError(g_logNetObject, "fNetObject", "no memory for the object registries");
        return false;
    }
    g_netNextObjectId = kFirstObjectId;
    return true;
}

void fNetObject::DestroyRegistries()
{
    delete g_netObjects;
    delete g_netSecondObjects;
    g_netObjects = g_netSecondObjects = nullptr;
    if (g_netCoreStartedByShell)
    {
        fNetCore::Shutdown();
        // Clearing the flag keeps a second DestroyRegistries from shutting the socket layer down
        // twice.
        g_netCoreStartedByShell = false;
    }
}

bool fNetObject::RegistriesExist()
{
    return g_netObjects != nullptr;
}

void fNetObject::RecordNetCoreStarted()
{
    g_netCoreStartedByShell = true;
}

uint32_t fNetObject::RegisterObject(void* object)
{
    if (!g_netObjects)
        return 0;
    const uint32_t id = g_netNextObjectId;
    if (!g_netObjects->Insert(id, object).second)
        return 0;
    // The id advances only after a successful insert: the first object gets 18 and the next 19,
    // while a failed insert leaves the same id for the next call.
    ++g_netNextObjectId;
    return id;
}

bool fNetObject::UnregisterObject(uint32_t id)
{
    return g_netObjects && g_netObjects->EraseKey(id) != 0;
}

void* fNetObject::FindObject(uint32_t id)
{
    if (!g_netObjects)
        return nullptr;
    void** value = g_netObjects->FindValue(id);
    // An object registered as null gives the same answer as an unknown id.
    return value ? *value : nullptr;
}

uint64_t fNetObject::ObjectCount()
{
    return g_netObjects ? g_netObjects->Size() : 0;
}
