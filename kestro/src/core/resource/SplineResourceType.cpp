// Registration and sizing of spline resources.
#include "kestro/src/core/resource/SplineResourceType.h"
#include "kestro/src/core/log/fLog.h"

#include <new>

KESTRO_LOG_CHANNEL(g_logSplineRes, "SplineRes");

SplineResourceType* SplineResourceType::s_instance = nullptr;

SplineResourceType::SplineResourceType() : DataResourceTypeDesc("Kestro", "SplineRes", 1, fStringA("spl")) {}

void SplineResourceType::Register()
{
    if (!s_instance)
        s_instance = new (std::nothrow) SplineResourceType();
}

void SplineResourceType::Unregister()
{
    SplineResourceType* t = s_instance;
    s_instance = nullptr;
    delete t;
}
