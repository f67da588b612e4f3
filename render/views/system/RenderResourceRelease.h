// Releasing device references that render objects hold: a bound view of an effect parameter,
// and arrays of buffer references. Releases follow the device layer's rule: the last one on the
// device-owner thread deletes at once, elsewhere the object waits for the frame-end drain.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class f3dBuffer;
class f3dView;

// An effect parameter's hold on one device view.
struct EffectResourceRef
{
    f3dView* view = nullptr;  // one reference, or null

    // Empties the holder. When its reference is the last, the calling thread's context first
    // forgets the view in its cached target bindings so that no binding outlives the view.
    void ReleaseBoundView();
};

struct BufferRefEntry
{
    f3dBuffer* buffer = nullptr;  // one reference, or null
    uint64_t value = 0;
};

// Releases every held buffer in order, clears each entry, and frees the array's storage.
void ReleaseBufferRefs(fArray<BufferRefEntry>& entries);
