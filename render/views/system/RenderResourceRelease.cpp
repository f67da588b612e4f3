// Release of effect view references and buffer reference arrays.
#include "render/views/system/RenderResourceRelease.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"

void EffectResourceRef::ReleaseBoundView()
{
    f3dView* held = view;
    if (!held)
        return;
    // Cleared before the release, so a second call finds null and returns.
    view = nullptr;
    if (held->RefCount() == 1)
        if (f3dContext* context = f3dContext::GetCurrent())
            context->ForgetTargetView(held);
    held->Release();
}

// Entries without a buffer are passed over; Destroy runs last because the loop still reads the
// pointers from the array's storage.
void ReleaseBufferRefs(fArray<BufferRefEntry>& entries)
{
    for (BufferRefEntry& e : entries)
        if (f3dBuffer* buffer = e.buffer)
        {
            e.buffer = nullptr;
            buffer->Release();
        }
    entries.Destroy();
}
