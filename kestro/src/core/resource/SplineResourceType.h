// The spline resource type (category "Kestro", "SplineRes", version 1, extension "spl"). Its data
// is a SplineRes record whose node pointer the archive's fix-ups make valid; no content loader.
#pragma once

#include "kestro/src/core/resource/DataResourceTypeDesc.h"

class SplineResourceType : public DataResourceTypeDesc
{
public:
    // Called by the application shell's engine resource-type registration; later calls do nothing.
    static void Register();
    static void Unregister();
    static SplineResourceType* Get() { return s_instance; }

private:
    SplineResourceType();
    static SplineResourceType* s_instance;
};
