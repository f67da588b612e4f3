// Task bodies that call an object: a member call {thunk; this-adjustment; object}, a call with
// a float argument, and closure batches whose records point at their own closures.
#pragma once

#include "kestro/src/core/tasks/TaskScheduler.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

struct TaskMemberCall
{
    void (*call)(void* object, TaskMemberCall* record) = nullptr;
    int32_t adjustment = 0;
    void* object = nullptr;

    // Use as a TaskRecord function with the TaskMemberCall as user data.
    static void Invoke(void* record)
    {
        auto* r = static_cast<TaskMemberCall*>(record);
        r->call(static_cast<char*>(r->object) + r->adjustment, r);
    }

    template <class T, void (T::*Method)(TaskMemberCall*)>
    static TaskMemberCall Make(T* object)
    {
        TaskMemberCall r;
        r.call = [](void* o, TaskMemberCall* rec) { (static_cast<T*>(o)->*Method)(rec); };
        r.object = object;
        return r;
    }
};

struct TaskFloatCall
{
    void (*function)(void* object, float value) = nullptr;
    void* object = nullptr;
    float value = 0.0f;

    static void Invoke(void* record)
    {
        auto* r = static_cast<TaskFloatCall*>(record);
        r->function(r->object, r->value);
    }
};

// One element of a closure batch: 32 bytes of closure, then the record that runs it.
struct TaskClosureElement
{
    alignas(16) unsigned char closure[32];
    TaskRecord record;

    // Stores a callable (at most 32 bytes, trivially copyable) and its trampoline.
    template <class F>
    void Set(const F& f, const char* name = nullptr)
    {
        static_assert(sizeof(F) <= sizeof(closure) && std::is_trivially_copyable_v<F>, "closure too large");
        new (closure) F(f);
        record = TaskRecord{};
        record.name = name;
        record.function = [](void* p) { (*static_cast<F*>(p))(); };
    }
};

// Schedules the elements' records as one batch, each record's user data set to its closure.
void fScheduleClosureBatch(TaskClosureElement* elements, uint32_t count, TaskCounter* counter);
