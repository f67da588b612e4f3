// A movie's script state on the project's script machine, and the keeper of the movie's objects:
// kit objects and arrays are script tables (an array is a table marked by the state's array
// metatable, with its elements at 1..length and its size in "length"), closures are script
// functions. Tables may hold themselves and nest without limit. Every call runs under the owning
// movie's lock on one thread at a time; each state has its own memory (its movie's kit heap) and
// nothing is shared between states, so movies may run their scripts in parallel.
// A managed kit value refers to its object through a counted reference record; the last release
// may come from any thread and only queues the record, which the state frees on its next use.
#pragma once

#include "interface/kit/KitValue.h"

#include <atomic>
#include <cstdint>

namespace Kestro::Lua
{
struct lua_State;
}

namespace uikit
{
class Heap;

class ScriptState final : public ObjectStore
{
public:
    // Memory from the heap (the engine heaps when null). Valid() is false when the machine could
    // not start.
    explicit ScriptState(Heap* heap);
    ~ScriptState() override;
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    bool Valid() const { return m_state != nullptr; }
    Kestro::Lua::lua_State* Lua() const { return m_state; }

    // Runs a chunk of script text; false with the machine's message (kept until the next call).
    bool Run(const char* text, const char* chunkName, const char** error = nullptr);
    // A global of the state as a kit value (undefined when absent).
    bool GetGlobal(const char* name, Value* out);
    bool SetGlobal(const char* name, const Value& value);

    // The value on the top of the script stack as a kit value, popped; and a kit value pushed.
    void PopValue(Value* out);
    void PushValue(const Value& value);

    // Reference records alive (counted values held anywhere, and released ones not yet freed):
    // for balance checks. FlushReleased frees the released ones now (under the movie's lock).
    int64_t LiveReferences() const { return m_liveRefs.load(std::memory_order_relaxed); }
    void FlushReleased() { DrainReleased(); }

    void AddRefObject(uint64_t handle) override;
    void ReleaseObject(uint64_t handle) override;
    const void* Identity(uint64_t handle) override;
    uint32_t GetArraySize(uint64_t handle) override;
    bool GetElement(uint64_t handle, uint32_t index, Value* out) override;
    bool SetArraySize(uint64_t handle, uint32_t size) override;
    bool SetElement(uint64_t handle, uint32_t index, const Value& value) override;
    void VisitMembers(uint64_t handle, MemberVisitor& visitor) override;
    bool SetMember(uint64_t handle, const char* name, const Value& value) override;
    bool GetMember(uint64_t handle, const char* name, Value* out) override;
    bool CreateArray(Value* out) override;
    // A function value that calls the handler (which must outlive every copy of the value).
    bool CreateFunction(Value* out, FunctionHandler* handler, void* userData);
    // Calls a function value, or the named method of an object value (the object as "self", the
    // method's first argument); false when there is nothing to call or the script raised an error
    // (the error is logged on the interface channel).
    bool Call(const Value& function, const Value* self, const Value* args, uint32_t argCount, Value* result);
    bool CallMethod(const Value& object, const char* method, const Value* args, uint32_t argCount, Value* result);
    // A plain object (no class), or a "flash.net.URLRequest" whose "url" is the first argument;
    // other classes are not made.
    static constexpr const char* kUrlRequestClass = "flash.net.URLRequest";
    bool CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount) override;

private:
    struct Ref;
    static void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize);
    // Frees the records whose last release came while the state was busy elsewhere.
    void DrainReleased();
    // A record for the value on the top of the stack (popped); null when out of memory.
    Ref* MakeRef();
    void PushRef(uint64_t handle);
    // Runs fn(L, data) protected; false when it raised an error (the stack is restored).
    bool Protected(int (*fn)(Kestro::Lua::lua_State*), void* data);

    Heap* m_heap;
    Kestro::Lua::lua_State* m_state = nullptr;
    std::atomic<Ref*> m_released{nullptr};
    std::atomic<int64_t> m_liveRefs{0};
};
}  // namespace uikit
