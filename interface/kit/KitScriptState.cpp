// The movie's script state: kit values to and from script values, tables as kit objects and
// arrays, and the queue of released references.
#include "interface/kit/KitScriptState.h"

#include "interface/kit/KitHeap.h"
#include "interface/kit/KitLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "script/vm/Lua.h"
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

#include <cstring>
#include <new>

using namespace Kestro::Lua;

namespace uikit
{
// One counted reference to a script value held in the registry.
struct ScriptState::Ref
{
    // Starts at one: the reference MakeRef makes, which PopValue hands to the Value it fills.
    std::atomic<int32_t> refs{1};
    int registryRef = LUA_NOREF;
    // Taken once when the reference is made, so it can be read without touching the Lua state. The
    // registry slot keeps the value alive and Lua does not move objects, so the address stays good
    // while the reference lives.
    const void* identity = nullptr;
    // Used only after the count has reached zero, to link the record into m_released.
    Ref* nextReleased = nullptr;
};

namespace
{
// The registry key of the array metatable (its address).
const char g_kitArrayMetaKey = 0;

// Appends the UTF-8 form of UTF-16 text (unpaired surrogates become U+FFFD).
void PushWideAsUtf8(lua_State* L, const char16_t* text)
{
    // The buffer may keep its storage on the Lua stack as it grows, so nothing may be left pushed
    // between the appends. Null text skips the loop and gives an empty string.
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (const char16_t* p = text; p && *p; ++p)
    {
        uint32_t c = *p;
        // Reading p[1] stays inside the text: at the last unit it is the terminating zero, which
        // fails the range test. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the
        // ++p consumes the second unit.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(*++p) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        char out[4];
        int n = 0;
        // The lead byte carries the length, each later byte six bits: 0x20AC takes the three-byte
        // branch and becomes E2 82 AC.
        if (c < 0x80)
            out[n++] = char(c);
        else if (c < 0x800)
            out[n++] = char(0xC0 | (c >> 6)), out[n++] = char(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            out[n++] = char(0xE0 | (c >> 12)), out[n++] = char(0x80 | ((c >> 6) & 0x3F)), out[n++] = char(0x80 | (c & 0x3F));
        else
            out[n++] = char(0xF0 | (c >> 18)), out[n++] = char(0x80 | ((c >> 12) & 0x3F)),
            out[n++] = char(0x80 | ((c >> 6) & 0x3F)), out[n++] = char(0x80 | (c & 0x3F));
        luaL_addlstring(&b, out, size_t(n));
    }
    luaL_pushresult(&b);
}

// Tells a kit array from a plain table by its metatable being the very table stored under
// g_kitArrayMetaKey. Without a metatable lua_getmetatable pushes nothing, so the early return has
// nothing to pop.
bool IsKitArray(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index))
        return false;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &g_kitArrayMetaKey);
    const bool array = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return array;
}

// The protected bodies: each reads its arguments from a record passed as light userdata.
struct ElementCall
{
    // Lambdas passed to Protected must convert to plain C functions and so cannot capture; this
    // record carries their arguments instead. It lives on the caller's stack, which is enough
    // because Protected returns only after the body has run.
    ScriptState* state;
    uint64_t handle;
    // The zero-based element, or the new size in SetArraySize.
    uint32_t index;
    const Value* in;
    Value* out;
    const char* name;
};
}  // namespace

// Opens only the base, table, string, math and utf8 libraries. If the state cannot be made, the
// constructor returns before m_state is assigned, the case the destructor tests for.
ScriptState::ScriptState(Heap* heap) : m_heap(heap)
{
    // Allocate is already called with this object during lua_newstate, so m_heap has to be set
    // before, as the initialiser list does.
    lua_State* L = lua_newstate(&ScriptState::Allocate, this);
    if (!L)
        return;
    m_state = L;
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
    for (const luaL_Reg& lib : {luaL_Reg{"table", luaopen_table}, luaL_Reg{"string", luaopen_string},
                                luaL_Reg{"math", luaopen_math}, luaL_Reg{"utf8", luaopen_utf8}})
    {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    // The metatable holds no metamethods: it is a marker whose identity alone counts, and kit
    // arrays otherwise behave as ordinary tables.
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &g_kitArrayMetaKey);
}

ScriptState::~ScriptState()
{
    if (!m_state)
        return;
    // Must come before lua_close, since giving back the registry slots needs a live state.
    DrainReleased();
    lua_close(m_state);
    m_state = nullptr;
}

// Lua's one allocation hook: a new size of zero frees, anything else allocates or resizes. A null
// answer to a request for memory makes Lua raise its memory error.
void* ScriptState::Allocate(void* ud, void* block, size_t oldSize, size_t newSize)
{
    auto* self = static_cast<ScriptState*>(ud);
    // Without a block the old size is the kind of object, not a size.
    const size_t held = block ? oldSize : 0;
    if (newSize == 0)
    {
        if (self->m_heap)
            self->m_heap->Free(block, held);
        else
            MemFree(block);
        return nullptr;
    }
    if (self->m_heap)
        return self->m_heap->Realloc(block, held, newSize);
    return block ? MemReallocAligned(block, 16, newSize) : MemAllocAligned(16, newSize);
}

// Calls fn with data as its only argument, at stack index 1. Results leave through the record, not
// the stack. A Lua error ends the body early and comes back as false, its message dropped; the
// stack top is restored either way. The body runs on the same lua_State, so the m_state helpers
// see its frame.
bool ScriptState::Protected(int (*fn)(lua_State*), void* data)
{
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, data);
    const bool ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
    lua_settop(L, top);
    return ok;
}

void ScriptState::DrainReleased()
{
    // Takes the whole list in one step. The acquire pairs with the release in ReleaseObject, so
    // each record's link is visible here; references released during the loop start a new list and
    // wait for the next drain.
    Ref* r = m_released.exchange(nullptr, std::memory_order_acquire);
    while (r)
    {
        // Read before the record is freed below.
        Ref* next = r->nextReleased;
        luaL_unref(m_state, LUA_REGISTRYINDEX, r->registryRef);
        r->~Ref();
        MemFree(r);
        m_liveRefs.fetch_sub(1, std::memory_order_relaxed);
        r = next;
    }
}

// Turns the value on top of the stack into a counted reference and pops it, on failure too.
// Callers push a copy first, so their own value stays where it was.
ScriptState::Ref* ScriptState::MakeRef()
{
    void* block = MemAllocAligned(16, sizeof(Ref));
    if (!block)
    {
        lua_pop(m_state, 1);
        return nullptr;
    }
    Ref* r = ::new (block) Ref();
    // Has to precede luaL_ref, which pops the value.
    r->identity = lua_topointer(m_state, -1);
    r->registryRef = luaL_ref(m_state, LUA_REGISTRYINDEX);
    m_liveRefs.fetch_add(1, std::memory_order_relaxed);
    return r;
}

// The handle is the address of a Ref, and its slot number means something only in the state that
// made it; callers given a Value therefore compare its Store() with this first.
void ScriptState::PushRef(uint64_t handle)
{
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, reinterpret_cast<Ref*>(handle)->registryRef);
}

void ScriptState::AddRefObject(uint64_t handle)
{
    // Relaxed is enough: the caller already holds a reference, so the count cannot reach zero
    // meanwhile.
    reinterpret_cast<Ref*>(handle)->refs.fetch_add(1, std::memory_order_relaxed);
}

// The last release only queues the record and never touches the Lua state; the registry slot, and
// with it the script value, is held until the next DrainReleased.
void ScriptState::ReleaseObject(uint64_t handle)
{
    Ref* r = reinterpret_cast<Ref*>(handle);
    if (r->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // A failed exchange reloads head, so the link is written again on every try. The release order
    // publishes it to the drain.
    Ref* head = m_released.load(std::memory_order_relaxed);
    do
        r->nextReleased = head;
    while (!m_released.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
}

const void* ScriptState::Identity(uint64_t handle)
{
    return reinterpret_cast<Ref*>(handle)->identity;
}

// Pops exactly one value, whatever its type. The output is cleared first, so nil, userdata,
// threads and a failed MakeRef all leave it empty.
void ScriptState::PopValue(Value* out)
{
    lua_State* L = m_state;
    out->Clear();
    switch (lua_type(L, -1))
    {
    case LUA_TBOOLEAN:
        out->SetBoolean(lua_toboolean(L, -1) != 0);
        break;
    case LUA_TNUMBER:
        // Script integers and floats both arrive as kValueNumber, so a kValueInt that went in
        // through PushValue does not come back as one.
        out->SetNumber(double(lua_tonumberx(L, -1, nullptr)));
        break;
    case LUA_TSTRING:
    {
        // Points into the Lua string itself. The reference made from the copy keeps that string
        // from being collected, and so keeps the text valid.
        const char* text = lua_tolstring(L, -1, nullptr);
        lua_pushvalue(L, -1);
        if (Ref* r = MakeRef())
            out->AdoptObject(kValueString, this, reinterpret_cast<uint64_t>(r), text);
        break;
    }
    case LUA_TTABLE:
    {
        const uint32_t type = IsKitArray(L, -1) ? kValueArray : kValueObject;
        lua_pushvalue(L, -1);
        if (Ref* r = MakeRef())
            out->AdoptObject(type, this, reinterpret_cast<uint64_t>(r));
        break;
    }
    case LUA_TFUNCTION:
        lua_pushvalue(L, -1);
        if (Ref* r = MakeRef())
            out->AdoptObject(kValueClosure, this, reinterpret_cast<uint64_t>(r));
        break;
    default:
        break;
    }
    lua_pop(L, 1);
}

// Pushes exactly one value in every case, which the callers' negative stack indices and argument
// counts rely on.
void ScriptState::PushValue(const Value& v)
{
    lua_State* L = m_state;
    switch (v.Type())
    {
    case kValueBoolean:
        lua_pushboolean(L, v.GetBoolean());
        break;
    case kValueInt:
        lua_pushnumber(L, lua_Number(v.GetInt()));
        break;
    case kValueUInt:
        lua_pushnumber(L, lua_Number(v.GetUInt()));
        break;
    case kValueNumber:
        lua_pushnumber(L, lua_Number(v.GetNumber()));
        break;
    case kValueString:
        // A string of this state is pushed again by reference. Any other is copied from its text,
        // so strings can pass between movies where objects turn into nil.
        if (v.IsManaged() && v.Store() == this)
            PushRef(v.Handle());
        else
            lua_pushstring(L, v.GetString() ? v.GetString() : "");
        break;
    case kValueWideString:
        PushWideAsUtf8(L, v.GetWideString());
        break;
    case kValueObject:
    case kValueArray:
    case kValueDisplayObject:
    case kValueClosure:
        // Another movie's objects do not cross into this state.
        if (v.IsManaged() && v.Store() == this)
            PushRef(v.Handle());
        else
            lua_pushnil(L);
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

bool ScriptState::Run(const char* text, const char* chunkName, const char** error)
{
    DrainReleased();
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    // Mode "t" accepts source text only, no precompiled chunks. Whether loading or running fails,
    // one error value is left on top for the branch below.
    const bool ok =
        luaL_loadbufferx(L, text, std::strlen(text), chunkName, "t") == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK;
    if (!ok)
    {
        // The message stays in the registry until the next failure, so the caller's text lives.
        lua_rawsetp(L, LUA_REGISTRYINDEX, this);
        // Storing popped the message, so it is fetched again to read its text. An error value that
        // is neither a string nor a number gives a null text.
        lua_rawgetp(L, LUA_REGISTRYINDEX, this);
        if (error)
            *error = lua_tolstring(L, -1, nullptr);
    }
    lua_settop(L, top);
    return ok;
}

// Answers true even when there is no such global; the output is then empty, and its type tells.
bool ScriptState::GetGlobal(const char* name, Value* out)
{
    DrainReleased();
    lua_getglobal(m_state, name);
    PopValue(out);
    return true;
}

bool ScriptState::SetGlobal(const char* name, const Value& value)
{
    DrainReleased();
    ElementCall call{this, 0, 0, &value, nullptr, name};
    return Protected(
        [](lua_State* L) {
            auto* c = static_cast<ElementCall*>(lua_touserdata(L, 1));
            c->state->PushValue(*c->in);
            lua_setglobal(L, c->name);
            return 0;
        },
        &call);
}

// The size is the "length" member, not Lua's own count, so nil elements inside the array are
// counted.
uint32_t ScriptState::GetArraySize(uint64_t handle)
{
    DrainReleased();
    PushRef(handle);
    lua_getfield(m_state, -1, "length");
    const lua_Number n = lua_tonumberx(m_state, -1, nullptr);
    lua_pop(m_state, 2);
    // A missing, negative or NaN length gives 0, and 3.7 gives 3. The float constant rounds to
    // 4294967296, so whatever passes the test fits in 32 bits.
    return n > 0 && n < 4294967295.0f ? uint32_t(n) : 0;
}

bool ScriptState::GetElement(uint64_t handle, uint32_t index, Value* out)
{
    DrainReleased();
    PushRef(handle);
    // Kit indices start at 0 and Lua's at 1: element 0 is slot 1. An index past the end reads nil
    // and leaves the output empty, still with true.
    lua_rawgeti(m_state, -1, lua_Integer(index) + 1);
    PopValue(out);
    lua_pop(m_state, 1);
    return true;
}

bool ScriptState::SetArraySize(uint64_t handle, uint32_t size)
{
    DrainReleased();
    ElementCall call{this, handle, size, nullptr, nullptr, nullptr};
    return Protected(
        [](lua_State* L) {
            auto* c = static_cast<ElementCall*>(lua_touserdata(L, 1));
            c->state->PushRef(c->handle);
            lua_getfield(L, -1, "length");
            const lua_Number old = lua_tonumberx(L, -1, nullptr);
            lua_pop(L, 1);
            // Shrinking from 5 to 2 clears slots 3, 4 and 5, so the old elements do not reappear
            // if the array grows again. When growing, the loop does not run and only "length"
            // changes.
            for (lua_Integer i = lua_Integer(c->index) + 1; i <= lua_Integer(old); ++i)
            {
                lua_pushnil(L);
                lua_rawseti(L, -2, i);
            }
            lua_pushnumber(L, lua_Number(c->index));
            lua_setfield(L, -2, "length");
            return 0;
        },
        &call);
}

bool ScriptState::SetElement(uint64_t handle, uint32_t index, const Value& value)
{
    DrainReleased();
    ElementCall call{this, handle, index, &value, nullptr, nullptr};
    return Protected(
        [](lua_State* L) {
            auto* c = static_cast<ElementCall*>(lua_touserdata(L, 1));
            c->state->PushRef(c->handle);
            c->state->PushValue(*c->in);
            lua_rawseti(L, -2, lua_Integer(c->index) + 1);
            lua_getfield(L, -1, "length");
            // Writing past the end extends the array: with length 2, index 4 fills slot 5 and sets
            // length to 5, elements 2 and 3 reading nil. A write inside the length leaves it
            // alone.
            if (lua_tonumberx(L, -1, nullptr) < lua_Number(c->index) + 1)
            {
                lua_pushnumber(L, lua_Number(c->index) + 1);
                lua_setfield(L, -3, "length");
            }
            return 0;
        },
        &call);
}

void ScriptState::VisitMembers(uint64_t handle, MemberVisitor& visitor)
{
    DrainReleased();
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    PushRef(handle);
    // An absolute index, because the stack grows and shrinks during the walk.
    const int table = lua_gettop(L);
    Value member;
    lua_pushnil(L);
    // The visitor may change existing members but must not add new ones to this table: lua_next
    // does not allow that during a traversal.
    while (lua_next(L, table))
    {
        // Only named members; the visitor sees a copy so a script it runs cannot move the key.
        if (lua_type(L, -2) == LUA_TSTRING)
        {
            // Read only after the type test: lua_tolstring would turn a number key into a string
            // in place and confuse lua_next. The name is good only during the visit.
            const char* name = lua_tolstring(L, -2, nullptr);
            lua_pushvalue(L, -1);
            PopValue(&member);
            visitor.Visit(name, member);
            member.Clear();
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

bool ScriptState::SetMember(uint64_t handle, const char* name, const Value& value)
{
    DrainReleased();
    ElementCall call{this, handle, 0, &value, nullptr, name};
    return Protected(
        [](lua_State* L) {
            auto* c = static_cast<ElementCall*>(lua_touserdata(L, 1));
            c->state->PushRef(c->handle);
            lua_pushstring(L, c->name);
            c->state->PushValue(*c->in);
            // A raw write lands in the object's own table, past any metatable. An empty value is
            // pushed as nil and so removes the member.
            lua_rawset(L, -3);
            return 0;
        },
        &call);
}

bool ScriptState::GetMember(uint64_t handle, const char* name, Value* out)
{
    DrainReleased();
    ElementCall call{this, handle, 0, nullptr, out, name};
    const bool ran = Protected(
        [](lua_State* L) {
            auto* c = static_cast<ElementCall*>(lua_touserdata(L, 1));
            c->state->PushRef(c->handle);
            lua_pushstring(L, c->name);
            // Through the metatable, so a class's methods read as members of its instances.
            lua_gettable(L, -2);
            c->state->PopValue(c->out);
            return 0;
        },
        &call);
    // A missing member and an error raised by a metamethod both answer false; after an error the
    // output has not been written.
    return ran && out->Type() != kValueUndefined;
}

bool ScriptState::CreateArray(Value* out)
{
    DrainReleased();
    ElementCall call{this, 0, 0, nullptr, out, nullptr};
    return Protected(
               [](lua_State* L) {
                   auto* c = static_cast<ElementCall*>(lua_touserdata(L, 1));
                   lua_newtable(L);
                   lua_pushnumber(L, 0);
                   lua_setfield(L, -2, "length");
                   // This marker is what makes PopValue report kValueArray, which the final type
                   // check expects. The check also catches a reference that could not be made.
                   lua_rawgetp(L, LUA_REGISTRYINDEX, &g_kitArrayMetaKey);
                   lua_setmetatable(L, -2);
                   c->state->PopValue(c->out);
                   return 0;
               },
               &call) &&
           out->Type() == kValueArray;
}

bool ScriptState::CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount)
{
    DrainReleased();
    // Plain objects, and the one player class hosts make: "flash.net.URLRequest", whose first
    // argument is its "url".
    const bool request = className && std::strcmp(className, kUrlRequestClass) == 0;
    // Any other class name is refused with the output untouched.
    if (className && !request)
        return false;
    ElementCall call{this, 0, 0, nullptr, out, nullptr};
    const bool made = Protected(
                          [](lua_State* L) {
                              auto* c = static_cast<ElementCall*>(lua_touserdata(L, 1));
                              lua_newtable(L);
                              c->state->PopValue(c->out);
                              return 0;
                          },
                          &call) &&
                      out->Type() == kValueObject;
    if (made && request && argCount > 0 && args[0].Type() == kValueString)
        out->SetMember("url", args[0]);
    return made;
}
}  // namespace uikit

namespace uikit
{
namespace
{
// The closure of a native function: upvalue 1 the handler, 2 its user data, 3 the state.
int CallNativeFunction(lua_State* L)
{
    auto* handler = static_cast<FunctionHandler*>(lua_touserdata(L, lua_upvalueindex(1)));
    void* user = lua_touserdata(L, lua_upvalueindex(2));
    auto* state = static_cast<ScriptState*>(lua_touserdata(L, lua_upvalueindex(3)));
    const int n = lua_gettop(L);
    // Kit-side argument values; a method call's receiver stays among them, as scripts pass it.
    constexpr int kMaxNativeArgs = 16;
    Value args[kMaxNativeArgs];
    // Arguments after the sixteenth are dropped.
    const int count = n < kMaxNativeArgs ? n : kMaxNativeArgs;
    for (int i = 0; i < count; ++i)
    {
        // PopValue consumes what it reads, so it gets a copy and the arguments keep their
        // positions.
        lua_pushvalue(L, i + 1);
        state->PopValue(&args[i]);
    }
    Value result;
    const FunctionCall call{state, nullptr, args, uint32_t(count), &result, user};
    handler->Call(call);
    // A handler that sets no result still returns one value to the script, nil.
    state->PushValue(result);
    return 1;
}

}  // namespace

// The closure keeps the handler and the user data as bare pointers and takes no ownership, so both
// must outlive every script reference to the function.
bool ScriptState::CreateFunction(Value* out, FunctionHandler* handler, void* userData)
{
    DrainReleased();
    struct Make
    {
        ScriptState* state;
        FunctionHandler* handler;
        void* user;
        Value* out;
    } make{this, handler, userData, out};
    return Protected(
               [](lua_State* L) {
                   auto* m = static_cast<Make*>(lua_touserdata(L, 1));
                   lua_pushlightuserdata(L, m->handler);
                   lua_pushlightuserdata(L, m->user);
                   lua_pushlightuserdata(L, m->state);
                   lua_pushcclosure(L, &CallNativeFunction, 3);
                   m->state->PopValue(m->out);
                   return 0;
               },
               &make) &&
           out->Type() == kValueClosure;
}

bool ScriptState::Call(const Value& function, const Value* self, const Value* args, uint32_t argCount, Value* result)
{
    DrainReleased();
    if (function.Type() != kValueClosure || function.Store() != this)
        return false;
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    // Room for the function, the receiver and the arguments.
    if (!lua_checkstack(L, int(argCount) + 2))
        return false;
    PushRef(function.Handle());
    if (self)
        PushValue(*self);
    for (uint32_t i = 0; i < argCount; ++i)
        PushValue(args[i]);
    // The receiver counts as the first argument, which a script method declared with ':' sees as
    // self. The result is written only on success; after an error it stays as it was.
    const bool ok = lua_pcall(L, int(argCount) + (self ? 1 : 0), 1, 0) == LUA_OK;
    if (ok && result)
        PopValue(result);
    else if (!ok)
        fLogInterfaceError("script call failed: %s", lua_tolstring(L, -1, nullptr));
    lua_settop(L, top);
    return ok;
}

bool ScriptState::CallMethod(const Value& object, const char* method, const Value* args, uint32_t argCount, Value* result)
{
    DrainReleased();
    if (!object.IsManaged() || object.Store() != this || !method)
        return false;
    PushRef(object.Handle());
    // Follows the metatable, so methods defined by an object's class are found too.
    lua_getfield(m_state, -1, method);
    Value function;
    // The Value holds a reference of its own, so the function outlives the pop of its object. A
    // missing method leaves it empty, and Call then answers false without logging.
    PopValue(&function);
    lua_pop(m_state, 1);
    return Call(function, &object, args, argCount, result);
}
}  // namespace uikit
