// The device-owner test of the release rule.
#include "render/device/f3dObject.h"

#include "kestro/src/core/threads/fCriticalSection.h"

bool f3dObject::OnOwnerThread() { return OwnerThread() == fGetUniqueThreadNumber(); }

namespace
{
thread_local bool t_draining = false;
}

bool f3dObject::Draining() { return t_draining; }

// Saves the earlier state, so the end of a nested scope does not switch off the outer one.
f3dObject::DrainScope::DrainScope() : m_was(t_draining) { t_draining = true; }
f3dObject::DrainScope::~DrainScope() { t_draining = m_was; }

uint32_t f3dObject::DrainDeferred()
{
    // Must be set before TakeAll, so that objects destroyed by it see Draining() as true.
    DrainScope draining;
    return DeferredDeleteList::TakeAll();
}
