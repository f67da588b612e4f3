// Registration of the plain data resource types.
#include "data/spec/SpecResourceTypes.h"

#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "kestro/src/core/resource/SplineResourceType.h"

#include <new>

namespace
{
// Creates the type records in fixed slots, keeps them in file-level state and destroys them in
// slot order. The registered flag guards both ends, so Register and Unregister must alternate to
// have an effect, and a new cycle can start after Unregister.
ResourceTypeDesc* g_records[SpecResourceTypes::kRecordCount] = {};
bool g_registered = false;
bool g_ownsSpline = false;
constexpr uint32_t kSplineSlot = 3;

ResourceTypeDesc* MakeData(const char* category, const char* name, uint32_t version, const char* extension)
{
    // A failed allocation gives null, which stays in the slot; deleting null later does nothing.
    return new (std::nothrow) DataResourceTypeDesc(category, name, version, fStringA(extension));
}
} // namespace

namespace SpecResourceTypes
{
void Register(ResourceTypeDesc* (*makeDatabase)())
{
    if (g_registered)
        return;
    g_registered = true;
    g_records[0] = MakeData("Kestro", "ComponentSpec", 1, "spec");
    g_records[1] = MakeData("Kestro", "Prefab", 9, "prefab");
    g_records[2] = MakeData("Kestro", "SpecDef", 5, "specdef");
    // The spline type may already be registered by its own owner; only a record made here goes here.
    g_ownsSpline = SplineResourceType::Get() == nullptr;
    // Ownership has to be settled before this call, since afterwards a record would be found
    // either way.
    SplineResourceType::Register();
    g_records[kSplineSlot] = SplineResourceType::Get();
    g_records[4] = MakeData("VELK4", "MotionGraph", 5, "motiongraph");
    g_records[5] = MakeData("VELK4", "CinematicDesc", 4, "cinematic");
    g_records[6] = makeDatabase ? makeDatabase() : nullptr;
}

void Unregister()
{
    if (!g_registered)
        return;
    for (uint32_t i = 0; i < kRecordCount; ++i)
    {
        ResourceTypeDesc* record = g_records[i];
        // The slot is cleared before the record is destroyed, so Record no longer hands it out.
        g_records[i] = nullptr;
        if (i == kSplineSlot)
        {
            // The spline record is removed through its own type and is not deleted here, even when
            // this code registered it.
            if (g_ownsSpline)
                SplineResourceType::Unregister();
            continue;
        }
        delete record;
    }
    g_registered = false;
    g_ownsSpline = false;
}

ResourceTypeDesc* Record(uint32_t i)
{
    return i < kRecordCount ? g_records[i] : nullptr;
}
} // namespace SpecResourceTypes
