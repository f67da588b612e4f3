// zlib's memory comes from the engine heap, zero-filled, 16-byte aligned.
#include "kestro/src/core/files/fZlibAlloc.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>
#include <new>

voidpf fZlib::Alloc(voidpf, uInt items, uInt size)
{
    const size_t n = static_cast<size_t>(items) * size;
    // Dividing the product back reveals a multiplication that wrapped; size is tested first so the
    // division never sees zero.
    if (size != 0 && n / size != items)
        return Z_NULL;
    // A request for zero bytes still asks for one, so a null result keeps meaning that memory is
    // out.
    void* p = MemAllocAligned(16, n ? n : 1);
    if (p)
        memset(p, 0, n);
    return p;
}

void fZlib::Free(voidpf, voidpf address) { MemFree(address); }

z_stream* fZlib::NewStream()
{
    void* p = MemAllocAligned(16, sizeof(z_stream));
    if (!p)
        return nullptr;
    memset(p, 0, sizeof(z_stream));
    z_stream* s = static_cast<z_stream*>(p);
    // The hooks must be set before the init call, because zlib takes its internal state through
    // them.
    s->zalloc = &fZlib::Alloc;
    s->zfree = &fZlib::Free;
    return s;
}

void fZlib::DeleteStream(z_stream* stream) { MemFree(stream); }
