// The device-owner test of the release rule.
#include "render/device/f3dObject.h"

#include "kestro/src/core/threads/fCriticalSection.h"

bool f3dObject::OnOwnerThread() { return OwnerThread() == fGetUniqueThreadNumber(); }
