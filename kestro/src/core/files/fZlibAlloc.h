// zlib's allocation hooks on the engine heap and the version text every initialisation passes.
#pragma once

#include <zlib.h>

namespace fZlib
{
// zlib compares only the first character of the version text.
inline constexpr const char* kVersionText = "1.2.3.f Orvane 2007";
voidpf Alloc(voidpf opaque, uInt items, uInt size);
void Free(voidpf opaque, voidpf address);
// A zero-filled stream record with the engine hooks installed; null when memory is out.
z_stream* NewStream();
void DeleteStream(z_stream* stream);
}  // namespace fZlib
