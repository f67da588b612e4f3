// Fibers: stackful execution contexts switched cooperatively on one thread at a time.
// A fiber may be resumed on any thread; only a converted thread's own fiber is bound to it.
#pragma once

#include <cstddef>

struct fFiber;
using fFiberRoutine = void (*)(void* data);

// Stack reserved per fiber: task code keeps large scratch buffers on its stack and the script
// machine runs on task stacks. Pages are committed lazily; a guard page lies below every stack.
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
constexpr size_t kFiberStackReserve = 1024 * 1024;
#else
constexpr size_t kFiberStackReserve = 512 * 1024;
#endif

// Creates a suspended fiber whose first switch-in calls routine(data). The routine must never
// return. stackSize 0 selects kFiberStackReserve. Null when the stack cannot be mapped.
fFiber* fFiberCreate(size_t stackSize, fFiberRoutine routine, void* data);
// Frees a fiber that is not running.
void fFiberDestroy(fFiber* fiber);

// Makes the calling thread a fiber so that it can switch to others. Null when the thread
// already is a fiber (the caller then keeps using fFiberCurrent()).
fFiber* fFiberConvertThread(void* data);
// Ends the conversion made by fFiberConvertThread; the thread must be running its own fiber.
void fFiberConvertBack();
bool fFiberIsThreadAFiber();

// The fiber running on the calling thread, null when the thread is not a fiber.
fFiber* fFiberCurrent();
void* fFiberData(const fFiber* fiber);
// Lowest usable address (limit) and one past the highest (base) of the fiber's stack.
void fFiberStackBounds(const fFiber* fiber, void** limit, void** base);

// Suspends the running fiber and resumes `to` on the calling thread. Returns when some thread
// switches back to the suspended fiber.
void fFiberSwitch(fFiber* to);
