// Type ids of the graph family and the result record's constructor.
#include "simulation/pathfinding/PathGraph.h"

#include "kestro/src/core/startup/TypeIdCounter.h"

uint32_t PathGraph::TypeID()
{
    static const uint32_t id = g_interfaceIdCounter.Take();
    return id;
}

fSharedHandle<PathRequestResult> PathRequestResult::Make(PathResultList&& list, int32_t status)
{
    fSharedHandle<PathRequestResult> r = fSharedHandle<PathRequestResult>::MakeInPlace();
    if (r)
    {
        r->results.entries = static_cast<fArray<PathResultEntry>&&>(list.entries);
        r->status = status;
    }
    return r;
}
