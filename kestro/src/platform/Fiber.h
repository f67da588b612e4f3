// Fibers: stackful execution contexts switched cooperatively on one thread at a time.
// A fiber may be resumed on any thread; only a converted thread's own fiber is bound to it.
#pragma once

#include <cstddef>
#include <cstdint>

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
// Creates up to `count` suspended fibers whose stacks lie side by side in one mapping, fiber i
// calling routine(data[i]); fills fibers[0..made) and returns how many were made (0 when the
// stacks cannot be mapped). One mapping and one unmapping serve the whole group, where separate
// fibers cost a system call each way.
uint32_t fFiberCreateGroup(size_t stackSize, fFiberRoutine routine, void* const* data, uint32_t count,
                           fFiber** fibers);
// Frees every fiber of the group that `first` (fibers[0] of fFiberCreateGroup) leads; none of
// them may be running. A group's fibers are freed only together.
void fFiberDestroyGroup(fFiber* first);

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
