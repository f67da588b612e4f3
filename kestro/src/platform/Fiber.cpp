// Fibers over the hand-written switch in FiberSwitch.S, with the sanitizer annotations that
// let AddressSanitizer and ThreadSanitizer follow stack changes.
#include "kestro/src/platform/Fiber.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(KESTRO_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(KESTRO_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

extern "C" void kestro_fiber_jump(void** saveSp, void* newSp);
extern "C" void kestro_fiber_trampoline();

struct fFiber
{
    void* sp = nullptr;  // saved stack pointer while suspended
    void* data = nullptr;
    fFiberRoutine routine = nullptr;
    char* stackLimit = nullptr;
    char* stackBase = nullptr;
    void* mapping = nullptr;  // this fiber's piece of its mapping; null for a converted thread
    size_t mappingSize = 0;
    // On the first fiber of a group only: how many fibers share its mapping, and each one's piece.
    uint32_t groupCount = 0;
    size_t groupPiece = 0;
    void* asanFakeStack = nullptr;
    void* tsanFiber = nullptr;
};

namespace
{
// Initial-exec: one fs-relative access, no resolver call on the switch path.
__attribute__((tls_model("initial-exec"))) thread_local fFiber* t_current = nullptr;
thread_local fFiber t_threadFiber;

size_t PageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

void ThreadStackBounds(char** limit, char** base)
{
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    *limit = static_cast<char*>(addr);
    *base = static_cast<char*>(addr) + size;
}
}

extern "C" [[noreturn]] void kestro_fiber_entry(fFiber* fiber)
{
#if defined(KESTRO_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    fiber->routine(fiber->data);
    // A fiber routine never returns: there is no context to return to.
    abort();
}

namespace
{
// Bytes of one fiber's piece of a mapping: its guard page and its stack.
size_t FiberPieceBytes(size_t stackSize)
{
    const size_t page = PageSize();
    if (stackSize == 0)
        stackSize = kFiberStackReserve;
    if (stackSize < 16 * 1024)
        stackSize = 16 * 1024;
    stackSize = (stackSize + page - 1) & ~(page - 1);
    return stackSize + page;
}

// Lays a suspended fiber out in the piece [mem, mem + total): the guard page at the bottom, the
// record at the top. Null when the guard cannot be set.
fFiber* PlaceFiber(void* mem, size_t total, fFiberRoutine routine, void* data)
{
    const size_t page = PageSize();
    // The lowest page is the guard: running off the stack faults instead of corrupting memory.
    if (mprotect(mem, page, PROT_NONE) != 0)
        return nullptr;
    char* top = static_cast<char*>(mem) + total;
    // The record lives at the top of its own stack, so creating a fiber allocates nothing else.
    auto recordAddr = (reinterpret_cast<uintptr_t>(top) - sizeof(fFiber)) & ~uintptr_t(63);
    fFiber* fiber = new (reinterpret_cast<void*>(recordAddr)) fFiber;
    fiber->data = data;
    fiber->routine = routine;
    fiber->mapping = mem;
    fiber->mappingSize = total;
    fiber->stackLimit = static_cast<char*>(mem) + page;
    fiber->stackBase = reinterpret_cast<char*>(recordAddr);

    // Initial frame as kestro_fiber_jump leaves it: control words, r15..r12, rbx, rbp, then the
    // trampoline as return address, placed so that the trampoline's call is 16-byte aligned.
    uintptr_t* ret = reinterpret_cast<uintptr_t*>(recordAddr - 8);
    uintptr_t* sp = ret - 7;
    uint32_t mxcsr;
    uint16_t fpucw;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(fpucw));
    sp[0] = uintptr_t(mxcsr) | (uintptr_t(fpucw) << 32);
    sp[1] = 0;                                    // r15
    sp[2] = 0;                                    // r14
    sp[3] = 0;                                    // r13
    sp[4] = reinterpret_cast<uintptr_t>(fiber);   // r12
    sp[5] = 0;                                    // rbx
    sp[6] = 0;                                    // rbp
    *ret = reinterpret_cast<uintptr_t>(&kestro_fiber_trampoline);
    fiber->sp = sp;
    // ThreadSanitizer's context for the fiber is made on the first switch to it (fFiberSwitch):
    // it is large, and most fibers of a pool never run.
    return fiber;
}

void ReleaseFiberRecord(fFiber* fiber)
{
#if defined(KESTRO_TSAN)
    if (fiber->tsanFiber)
        __tsan_destroy_fiber(fiber->tsanFiber);
#endif
    fiber->~fFiber();
}
}

fFiber* fFiberCreate(size_t stackSize, fFiberRoutine routine, void* data)
{
    fFiber* fiber = nullptr;
    return fFiberCreateGroup(stackSize, routine, &data, 1, &fiber) == 1 ? fiber : nullptr;
}

uint32_t fFiberCreateGroup(size_t stackSize, fFiberRoutine routine, void* const* data, uint32_t count,
                           fFiber** fibers)
{
    if (count == 0)
        return 0;
    const size_t piece = FiberPieceBytes(stackSize);
    const size_t bytes = piece * count;
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return 0;
    uint32_t made = 0;
    for (; made < count; ++made)
    {
        fibers[made] = PlaceFiber(static_cast<char*>(mem) + made * piece, piece, routine, data[made]);
        if (!fibers[made])
            break;
    }
    // The pieces that hold no fiber go back now.
    if (made < count)
        munmap(static_cast<char*>(mem) + made * piece, bytes - made * piece);
    if (made)
    {
        fibers[0]->groupCount = made;
        fibers[0]->groupPiece = piece;
    }
    return made;
}

void fFiberDestroy(fFiber* fiber)
{
    if (!fiber || !fiber->mapping)
        return;
    void* mem = fiber->mapping;
    size_t size = fiber->mappingSize;
    ReleaseFiberRecord(fiber);
    munmap(mem, size);
}

void fFiberDestroyGroup(fFiber* first)
{
    if (!first || !first->mapping)
        return;
    char* mem = static_cast<char*>(first->mapping);
    const uint32_t count = first->groupCount;
    const size_t piece = first->groupPiece;
    if (count == 0)
    {
        fFiberDestroy(first);
        return;
    }
    // Every fiber of the group sits at the same place in its own piece as the first in its.
    const size_t recordOffset = reinterpret_cast<char*>(first) - mem;
    for (uint32_t i = 0; i < count; ++i)
        ReleaseFiberRecord(reinterpret_cast<fFiber*>(mem + i * piece + recordOffset));
    munmap(mem, piece * count);
}

fFiber* fFiberConvertThread(void* data)
{
    if (t_current)
        return nullptr;
    fFiber* self = &t_threadFiber;
    *self = fFiber{};
    self->data = data;
    ThreadStackBounds(&self->stackLimit, &self->stackBase);
#if defined(KESTRO_TSAN)
    self->tsanFiber = __tsan_get_current_fiber();
#endif
    t_current = self;
    return self;
}

void fFiberConvertBack()
{
    t_current = nullptr;
}

bool fFiberIsThreadAFiber()
{
    return t_current != nullptr;
}

__attribute__((noinline)) fFiber* fFiberCurrent()
{
    fFiber* const* slot = &t_current;
    // Keeps the compiler from reusing a TLS address computed before a switch.
    asm volatile("" : "+r"(slot));
    return *slot;
}

void* fFiberData(const fFiber* fiber)
{
    return fiber ? fiber->data : nullptr;
}

void fFiberStackBounds(const fFiber* fiber, void** limit, void** base)
{
    *limit = fiber ? fiber->stackLimit : nullptr;
    *base = fiber ? fiber->stackBase : nullptr;
}

__attribute__((noinline)) void fFiberSwitch(fFiber* to)
{
    fFiber** slot = &t_current;
    fFiber* from = *slot;
    *slot = to;
#if defined(KESTRO_ASAN)
    __sanitizer_start_switch_fiber(&from->asanFakeStack, to->stackLimit,
                                   static_cast<size_t>(to->stackBase - to->stackLimit));
#endif
#if defined(KESTRO_TSAN)
    // Only the thread that switches to a fiber touches it until it switches away again.
    if (!to->tsanFiber)
        to->tsanFiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(to->tsanFiber, 0);
#endif
    kestro_fiber_jump(&from->sp, to->sp);
    // Resumed, possibly on another thread: nothing thread-local may be reused from above.
#if defined(KESTRO_ASAN)
    __sanitizer_finish_switch_fiber(from->asanFakeStack, nullptr, nullptr);
#endif
}
