// State holders: building a state, its memory function with one emergency collection, the
// panic that ends the program, and the registered-thread list with its creator links.
#include "script/host/LuaStateHolder.h"

#include "kestro/src/core/log/fLog.h"
#include "script/host/LuaAllocator.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Kestro::Lua;

namespace
{
// Builds and owns script states, ties their memory and threads to a holder, and ends the program
// when an error escapes all protection. Holders sit in a circular list in creation order. The
// holder itself is the allocator's user data, which is how FromState gets from any thread back to
// it. Thread hooks keep m_threads current and clear creator links before a thread goes away.
[[noreturn]] void DefaultFatal(const char* message)
{
    char line[1024];
    std::snprintf(line, sizeof line, "Fatal script error: %s", message ? message : "(error object is not a string)");
    fLogWriteLine(line);
    // SIGABRT reaches the crash handler, which writes its report with the script section.
    std::abort();
}

// Shared by all holders; null means DefaultFatal alone handles a panic.
LuaStateHolder::FatalHandler g_fatal = nullptr;
} // namespace

LuaStateHolder::ListLink& LuaStateHolder::Sentinel()
{
    // Linked to itself when the list is empty, so linking and unlinking need no null checks and
    // First then returns null.
    static ListLink sentinel{&sentinel, &sentinel, nullptr};
    return sentinel;
}

LuaStateHolder* LuaStateHolder::FromLink(ListLink* link)
{
    if (link == &Sentinel())
        return nullptr;
    return link->owner;
}

LuaStateHolder* LuaStateHolder::First()
{
    return FromLink(Sentinel().next);
}

LuaStateHolder* LuaStateHolder::Next() const
{
    return FromLink(m_link.next);
}

LuaStateHolder::LuaStateHolder(LuaAllocator* allocator) : m_allocator(allocator)
{
    ListLink& s = Sentinel();
    m_link.owner = this;
    // Links in just before the sentinel, at the tail, which gives First and Next their creation
    // order.
    m_link.prev = s.prev;
    m_link.next = &s;
    s.prev->next = &m_link;
    s.prev = &m_link;
}

LuaStateHolder::~LuaStateHolder()
{
    // Unlinked first, so code that walks the holders while the state closes no longer meets this
    // one.
    m_link.prev->next = m_link.next;
    m_link.next->prev = m_link.prev;
    for (lua_State* t : m_threads)
        if (Creator(t) == m_state)
            SetCreator(t, nullptr);
    if (m_state)
        lua_close(m_state);
    m_state = nullptr;
    m_symbolSource = nullptr;
    // The table this value refers to went with the state.
    lua_setrawvaluenil(&m_valueMap);
    m_threads.Clear();
    m_threads.SetCapacity(0);
    m_name = fStringA();
}

// Returns the previous handler so that it can be put back; null restores the default end.
LuaStateHolder::FatalHandler LuaStateHolder::SetFatalHandler(FatalHandler handler)
{
    FatalHandler old = g_fatal;
    g_fatal = handler;
    return old;
}

lua_State* LuaStateHolder::Creator(lua_State* thread)
{
    lua_State* c;
    std::memcpy(&c, lua_getextraspace(thread), sizeof c);
    return c;
}

void LuaStateHolder::SetCreator(lua_State* thread, lua_State* creator)
{
    std::memcpy(lua_getextraspace(thread), &creator, sizeof creator);
}

uint32_t LuaStateHolder::CallStamp(lua_State* thread)
{
    uint32_t v;
    // The stamp lies behind the 8 bytes of the creator link, in bytes 8 to 11, so the extra space
    // must hold at least 12 bytes.
    std::memcpy(&v, static_cast<unsigned char*>(lua_getextraspace(thread)) + 8, sizeof v);
    return v;
}

// Only valid for states built by CreateState, which passes the holder as the allocator's user
// data. Coroutines work as well as the main thread, since a state has one allocator.
LuaStateHolder* LuaStateHolder::FromState(lua_State* L)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<LuaStateHolder*>(ud);
}

// Never reads through the pointer, so it may be asked about a thread that is already gone.
bool LuaStateHolder::IsRegistered(lua_State* thread) const
{
    for (lua_State* t : m_threads)
        if (t == thread)
            return true;
    return false;
}

void* LuaStateHolder::Alloc(void* ud, void* block, size_t, size_t newSize)
{
    LuaStateHolder* holder = static_cast<LuaStateHolder*>(ud);
    LuaAllocator* a = holder->m_allocator;
    // A block the allocator does not own is left alone: it is neither freed nor resized, and the
    // caller gets null.
    if (block && !a->Owns(block))
        return nullptr;
    if (newSize == 0)
    {
        if (block)
            a->Free(block);
        return nullptr;
    }
    // The machine runs the one emergency collection and retry itself when this returns null:
    // a collection started from in here could run inside a collector step.
    void* p = block ? a->Realloc(block, newSize) : a->Alloc(newSize);
    return p;
}

int LuaStateHolder::Panic(lua_State* L)
{
    // Converts a number in place so that its text can be shown; any other non-string error object
    // is passed on as null.
    if (lua_type(L, -1) == LUA_TNUMBER)
        lua_tolstring(L, -1, nullptr);
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    // A handler that returns does not save the program, as DefaultFatal follows and aborts.
    if (g_fatal)
        g_fatal(message);
    DefaultFatal(message);
}

void LuaStateHolder::RegisterThread(void* ud, lua_State* thread)
{
    static_cast<LuaStateHolder*>(ud)->m_threads.PushBack(thread);
}

void LuaStateHolder::UnregisterThread(void* ud, lua_State* thread)
{
    LuaStateHolder* holder = static_cast<LuaStateHolder*>(ud);
    // Threads created by this one would otherwise keep a link to freed memory; their creator
    // becomes null.
    for (lua_State* t : holder->m_threads)
        if (Creator(t) == thread)
            SetCreator(t, nullptr);
    holder->m_threads.RemoveAll(thread);
}

bool LuaStateHolder::CreateState(const CreateParams& params)
{
    if (params.setHeap)
        m_heap = params.heap;
    lua_State* L = lua_newstate(&LuaStateHolder::Alloc, this);
    if (!L)
        return false;
    // The library openers below run unprotected, so an error in one of them, such as running out
    // of memory, ends in Panic.
    lua_atpanic(L, &LuaStateHolder::Panic);
    // Set before any library or script can create a coroutine, so none is missing from the list.
    lua_setthreadhooks(L, lua_ThreadHooks{&LuaStateHolder::RegisterThread, &LuaStateHolder::UnregisterThread});
    // The maths value boxes' __gc only gives back the box's block: the collector does it inline.
    lua_setblockfinalizer(L, &LuaScript::FreeBoxedValue);
    m_state = L;

    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
    lua_pushcfunction(L, &LuaScript::Print);
    lua_setglobal(L, "print");
    // io, os and debug stay closed: scripts get no file, process or debug access.
    static const luaL_Reg libs[] = {{"package", luaopen_package}, {"table", luaopen_table},
                                    {"string", luaopen_string},   {"math", luaopen_math},
                                    {"coroutine", luaopen_coroutine}, {"utf8", luaopen_utf8},
                                    {nullptr, nullptr}};
    for (const luaL_Reg* lib = libs; lib->func; ++lib)
    {
        luaL_requiref(L, lib->name, lib->func, 1);
        lua_pop(L, 1);
    }
    // Comes after the loop because it takes module and the first searcher from the package
    // library.
    LuaScript::RegisterGlobals(L, params.weakLoaded);
    LuaScript::CreateRegistryTables(L);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaScript::kValueMapKey);
    // Keeps the table as a raw value that PushValueMap can push directly. It must follow
    // CreateRegistryTables, and the registry entry must stay in place, as that is what keeps the
    // table alive.
    lua_getrawvalue(L, -1, &m_valueMap);
    lua_pop(L, 1);
    return true;
}
