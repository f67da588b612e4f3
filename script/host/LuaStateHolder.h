// The reference-counted owner of one script state: its memory function, panic, registered
// coroutine threads and module symbol source. Game thread only; counts are plain integers.
// Every thread's creator link (extra-space bytes 0-7) names a live thread or is null.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/vm/Lua.h"

#include <cstdint>

class fHeap;
class LuaAllocator;
class ResourceProvider;

class LuaStateHolder
{
public:
    struct CreateParams
    {
        LuaAllocator* allocator = nullptr;
        fHeap* heap = nullptr;
        bool weakLoaded = false;
        bool setHeap = false;
    };

    // Starts with the count 0; the creator takes the first reference.
    explicit LuaStateHolder(LuaAllocator* allocator);
    virtual ~LuaStateHolder();
    LuaStateHolder(const LuaStateHolder&) = delete;
    LuaStateHolder& operator=(const LuaStateHolder&) = delete;

    void AddRef() { ++m_refCount; }
    // Destroys the holder (closing its state) when the last reference goes.
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }
    int32_t RefCount() const { return m_refCount; }

    // Builds the state: allocator, panic, the engine's libraries, globals and registry tables.
    bool CreateState(const CreateParams& params);

    Kestro::Lua::lua_State* State() const { return m_state; }
    LuaAllocator* Allocator() const { return m_allocator; }
    fHeap* Heap() const { return m_heap; }
    ResourceProvider* SymbolSource() const { return m_symbolSource; }
    void SetSymbolSource(ResourceProvider* source) { m_symbolSource = source; }
    const fArray<Kestro::Lua::lua_State*>& RegisteredThreads() const { return m_threads; }
    bool IsRegistered(Kestro::Lua::lua_State* thread) const;
    fStringA& Name() { return m_name; }
    // The registry's value map, pushed without a registry lookup (the registry keeps it alive).
    void PushValueMap(Kestro::Lua::lua_State* L) const { Kestro::Lua::lua_pushrawvalue(L, &m_valueMap); }
    const Kestro::Lua::lua_RawValue& ValueMap() const { return m_valueMap; }

    // The memory function of the state (user data: the holder). The old size is not used.
    static void* Alloc(void* ud, void* block, size_t oldSize, size_t newSize);
    static int Panic(Kestro::Lua::lua_State* L);
    static void RegisterThread(void* ud, Kestro::Lua::lua_State* thread);
    static void UnregisterThread(void* ud, Kestro::Lua::lua_State* thread);

    // The holder of a state (its allocator user data).
    static LuaStateHolder* FromState(Kestro::Lua::lua_State* L);
    // Every holder in creation order: First, then Next until null.
    static LuaStateHolder* First();
    LuaStateHolder* Next() const;

    // How a panic ends the program; tests replace it to observe the fatal end.
    using FatalHandler = void (*)(const char* message);
    static FatalHandler SetFatalHandler(FatalHandler handler);

    // Creator link of a thread: the thread that created it, or null.
    static Kestro::Lua::lua_State* Creator(Kestro::Lua::lua_State* thread);
    static void SetCreator(Kestro::Lua::lua_State* thread, Kestro::Lua::lua_State* creator);
    // The API stamp the machine writes at every entry into its interface.
    static uint32_t CallStamp(Kestro::Lua::lua_State* thread);

    uint8_t flagA = 0;
    uint8_t flagB = 0;

private:
    struct ListLink
    {
        ListLink* next;
        ListLink* prev;
        LuaStateHolder* owner;
    };
    static ListLink& Sentinel();
    static LuaStateHolder* FromLink(ListLink* link);

    int32_t m_refCount = 0;
    Kestro::Lua::lua_State* m_state = nullptr;
    ResourceProvider* m_symbolSource = nullptr;
    LuaAllocator* m_allocator;
    fHeap* m_heap = nullptr;
    fStringA m_name;
    fArray<Kestro::Lua::lua_State*> m_threads;
    Kestro::Lua::lua_RawValue m_valueMap{};
    ListLink m_link;
};
