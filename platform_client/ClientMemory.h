// Every block the platform client allocates goes through the allocator installed by ovp_init;
// spans the library owns are zero-terminated copies so they can be handed to C APIs.
#pragma once
#include "ovp/ovp.h"
#include <stddef.h>

namespace ovp {

using MallocFn = void* (*)(uint64_t);
using ReallocFn = void* (*)(void*, uint64_t);
using FreeFn = void (*)(void*);

void InstallAllocator(const ovp_allocator* table);
MallocFn CurrentMalloc();
ReallocFn CurrentRealloc();
FreeFn CurrentFree();

void* Alloc(size_t size);
void* AllocZero(size_t size);
void* Realloc(void* block, size_t size);
void Free(void* block);
// Overwrites the bytes before freeing: for passwords, tokens and form bodies that carry them.
void FreeSecret(void* block, size_t size);

// Copies length bytes plus a terminating zero; an empty input gives the empty span {null, 0}.
bool CopySpan(ovp_span& out, const char* data, uint64_t length);
void FreeSpan(ovp_span& span);
void FreeSecretSpan(ovp_span& span);
inline ovp_span EmptySpan() { return ovp_span{nullptr, 0}; }

} // namespace ovp
