// The type records of the specification, prefab and other plain data resources, registered by the
// application shell at start-up and destroyed, in the same order, at shutdown.
#pragma once

#include <cstdint>

class ResourceTypeDesc;

namespace SpecResourceTypes
{
constexpr uint32_t kRecordCount = 7;

// Registers, in order: "ComponentSpec", "Prefab", "SpecDef", "SplineRes" (the spline type's own
// record), "MotionGraph", "CinematicDesc", then the "Database" record that makeDatabase gives
// (none when null). A record that cannot be allocated is not registered. Later calls do nothing.
void Register(ResourceTypeDesc* (*makeDatabase)() = nullptr);
// Destroys the records in registration order, which removes them from the type registry.
void Unregister();
// The record in registration slot i, or null.
ResourceTypeDesc* Record(uint32_t i);
} // namespace SpecResourceTypes
