// Allocator table of the platform client; defaults to the C runtime until ovp_init installs one.
#include "ClientMemory.h"

#include <stdlib.h>
#include <string.h>

namespace ovp {
namespace {

void* CrtMalloc(uint64_t size) { return malloc(size); }
void* CrtRealloc(void* block, uint64_t size) { return realloc(block, size); }
void CrtFree(void* block) { free(block); }

MallocFn g_malloc = CrtMalloc;
ReallocFn g_realloc = CrtRealloc;
FreeFn g_free = CrtFree;

} // namespace

void InstallAllocator(const ovp_allocator* table)
{
    if (table && table->malloc && table->realloc && table->free) {
        g_malloc = table->malloc;
        g_realloc = table->realloc;
        g_free = table->free;
    } else {
        g_malloc = CrtMalloc;
        g_realloc = CrtRealloc;
        g_free = CrtFree;
    }
}

MallocFn CurrentMalloc() { return g_malloc; }
ReallocFn CurrentRealloc() { return g_realloc; }
FreeFn CurrentFree() { return g_free; }

void* Alloc(size_t size) { return g_malloc(size); }

void* AllocZero(size_t size)
{
    void* block = g_malloc(size);
    if (block)
        memset(block, 0, size);
    return block;
}

void* Realloc(void* block, size_t size) { return g_realloc(block, size); }

void Free(void* block)
{
    if (block)
        g_free(block);
}

void FreeSecret(void* block, size_t size)
{
    if (!block)
        return;
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = 0;
    g_free(block);
}

bool CopySpan(ovp_span& out, const char* data, uint64_t length)
{
    out = EmptySpan();
    if (!data || length == 0)
        return true;
    char* copy = static_cast<char*>(Alloc(length + 1));
    if (!copy)
        return false;
    memcpy(copy, data, length);
    copy[length] = 0;
    out.data = copy;
    out.length = length;
    return true;
}

void FreeSpan(ovp_span& span)
{
    Free(const_cast<char*>(span.data));
    span = EmptySpan();
}

void FreeSecretSpan(ovp_span& span)
{
    if (span.data)
        FreeSecret(const_cast<char*>(span.data), span.length + 1);
    span = EmptySpan();
}

} // namespace ovp
