// Registration and sizing of spline resources.
#include "kestro/src/core/resource/SplineResourceType.h"
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/log/fLog.h"

#include <new>

KESTRO_LOG_CHANNEL(g_logSplineRes, "SplineRes");

SplineResourceType* SplineResourceType::s_instance = nullptr;

namespace
{
// The nodes of either form: packed ones after their 16-byte header, plain ones of 36 bytes.
bool CheckSplineData(const ResourceDataCheck& check, const void* data)
{
    // Must pass before flags, nodeCount or nodes are read, since those fields lie inside the
    // record being checked.
    if (!check.Holds(data, sizeof(SplineRes), alignof(SplineRes)))
        return false;
    const auto& res = *static_cast<const SplineRes*>(data);
    const bool packed = (res.flags & SplineRes::kFlagPacked) != 0;
    const void* nodes = nullptr;
    // The packed form counts its header as one more element: 5 nodes ask for 6 packed elements but
    // 5 plain ones. With no nodes, neither form asks for any.
    return packed ? check.Pointer(&res.nodes, res.nodeCount ? res.nodeCount + 1u : 0u, sizeof(SplinePackedNode), alignof(SplinePackedNode), nodes)
                  : check.Pointer(&res.nodes, res.nodeCount, sizeof(SplineNode), alignof(SplineNode), nodes);
}
} // namespace

SplineResourceType::SplineResourceType() : DataResourceTypeDesc("Kestro", "SplineRes", 1, fStringA("spl"))
{
    SetDataLayout(sizeof(SplineRes), &CheckSplineData);
}

void SplineResourceType::Register()
{
    // Repeated calls keep the first instance. A failed allocation leaves it null, so a later call
    // tries again.
    if (!s_instance)
        s_instance = new (std::nothrow) SplineResourceType();
}

void SplineResourceType::Unregister()
{
    // The shared pointer is cleared before the delete, so it never refers to a record under
    // destruction. Without an instance the delete does nothing.
    SplineResourceType* t = s_instance;
    s_instance = nullptr;
    delete t;
}
