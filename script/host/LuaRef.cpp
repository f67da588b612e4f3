// Shared value records from one pool, the strong value map that keeps referenced values alive,
// handle conversions, table iteration and the object cache.
#include "script/host/LuaRef.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fPlainBlockPool.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"

#include <new>

using namespace Kestro::Lua;

namespace
{
// Block count of one growth; the pool's second argument adds 16 bytes to this many records' worth.
constexpr size_t kRecordsPerGrowth = 3600;

// Rounds the record size up to a multiple of 16, so a size of 40 would give (40 + 15) & ~15 = 48.
constexpr size_t kRecordBytes = (sizeof(frLuaValueImpl) + 15) & ~size_t(15);

// The records' blocks: handles live on the game thread only, so a plain free list in front of
// chunks carved as they are used; the chunks go back together when no record is left.
fPlainBlockPool g_recordStore(kRecordBytes, 16 + kRecordsPerGrowth * kRecordBytes);

fPlainBlockPool& RecordPool() { return g_recordStore; }

// Raised in Create and lowered in Release; the pool's chunks may go back only while this is zero.
uint64_t g_liveRecords = 0;

// Reads the held value through a stack copy that is popped again.
template <typename Read>
auto ReadPushed(const frLuaValueImpl& impl, Read read)
{
    lua_State* L = impl.State();
    impl.Push(L);
    const auto v = read(L);
    lua_pop(L, 1);
    return v;
}
} // namespace

// The count starts at zero, so a new record belongs to nobody until a LuaRef wraps it and adds the
// first reference.
frLuaValueImpl::frLuaValueImpl(LuaStateHolder* holder, const lua_RawValue& value) : m_holder(holder)
{
    lua_copyrawvalue(&m_value, &value);
    m_holder->AddRef();
}

frLuaValueImpl* frLuaValueImpl::Create(LuaStateHolder* holder, const lua_RawValue& value)
{
    void* block = RecordPool().Alloc();
    if (!block)
        return nullptr;
    ++g_liveRecords;
    return ::new (block) frLuaValueImpl(holder, value);
}

frLuaValueImpl::~frLuaValueImpl()
{
    // The entry must go while m_value still names the key and the holder is still referenced,
    // since both the state and the map are reached through it. Values that are not collectable
    // were never entered by FromStack.
    if (lua_rawvaluecollectable(&m_value))
        lua_rawvaluesetp(m_holder->State(), &m_holder->ValueMap(), &m_value, nullptr);
    lua_setrawvaluenil(&m_value);
    m_holder->Release();
}

void frLuaValueImpl::Release()
{
    if (--m_refCount > 0)
        return;
    // The record was built by placement new in a pool block, so it is destroyed by hand and the
    // block returned separately. The count drops last: should the holder's release lead to
    // ReleasePoolIfIdle, this record still counts and its chunk stays.
    this->~frLuaValueImpl();
    RecordPool().Free(this);
    --g_liveRecords;
}

lua_State* frLuaValueImpl::State() const
{
    return m_holder->State();
}

int frLuaValueImpl::Type() const
{
    return ReadPushed(*this, [](lua_State* L) { return lua_type(L, -1); });
}

uint64_t frLuaValueImpl::LiveCount()
{
    return g_liveRecords;
}

void frLuaValueImpl::ReleasePoolIfIdle()
{
    if (g_liveRecords == 0)
        RecordPool().ReleaseChunks();
}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept
{
    // Without this check a self-move would release the record and then copy back the null that
    // Release left.
    if (this != &other)
    {
        Release();
        m_impl = other.m_impl;
        other.m_impl = nullptr;
    }
    return *this;
}

void LuaRef::Assign(LuaRef& target, const LuaRef& source)
{
    frLuaValueImpl* impl = source.m_impl;
    // The new reference is taken before the old one is dropped. Assigning a handle to itself with
    // a count of 1 goes 1, 2, 1 instead of reaching zero and destroying the record.
    if (impl)
        impl->AddRef();
    target.Release();
    target.m_impl = impl;
}

void LuaRef::Release()
{
    frLuaValueImpl* impl = m_impl;
    // The handle is emptied before the record can be destroyed, so a second Release does nothing.
    m_impl = nullptr;
    if (impl)
        impl->Release();
}

// The value map is read and written in place, without pushing it, the value or the record.
frLuaValueImpl* LuaRef::FromStack(lua_State* L, int index)
{
    lua_RawValue value;
    lua_getrawvalue(L, index, &value);
    LuaStateHolder* holder = LuaStateHolder::FromState(L);
    // A number or boolean needs nothing to keep it alive, so it skips the map and gets a fresh
    // record on every call.
    if (!lua_rawvaluecollectable(&value))
        return frLuaValueImpl::Create(holder, value);
    struct Made
    {
        LuaStateHolder* holder;
        const lua_RawValue* value;
    } made{holder, &value};
    return static_cast<frLuaValueImpl*>(lua_rawvaluegetoraddp(L, &holder->ValueMap(), &value, [](void* context) -> void* {
        const Made& m = *static_cast<const Made*>(context);
        return frLuaValueImpl::Create(m.holder, *m.value);
    }, &made));
}

LuaRef& LuaRef::Pop(LuaRef& out, lua_State* L)
{
    // The value leaves the stack only once a record holds it. If out already held the same table,
    // FromStack finds that record, the temporary raises its count from 1 to 2, and the move drops
    // it back to 1.
    out = LuaRef(FromStack(L, -1));
    lua_pop(L, 1);
    return out;
}

LuaRef& LuaRef::FromBool(LuaRef& out, lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return Pop(out, L);
}

LuaRef& LuaRef::FromNumber(LuaRef& out, lua_State* L, float value)
{
    lua_pushnumber(L, value);
    return Pop(out, L);
}

LuaRef& LuaRef::FromInteger(LuaRef& out, lua_State* L, int64_t value)
{
    lua_pushinteger(L, value);
    return Pop(out, L);
}

LuaRef& LuaRef::FromString(LuaRef& out, lua_State* L, const fStringA& value)
{
    lua_pushlstring(L, value.CStr(), value.Length());
    return Pop(out, L);
}

LuaRef& LuaRef::FromVector2(LuaRef& out, lua_State* L, float x, float y)
{
    lua_pushvector2(L, x, y);
    return Pop(out, L);
}

LuaRef& LuaRef::FromVector3(LuaRef& out, lua_State* L, float x, float y, float z)
{
    lua_pushvector3(L, x, y, z);
    return Pop(out, L);
}

LuaRef& LuaRef::NewTable(LuaRef& out, lua_State* L)
{
    lua_newtable(L);
    return Pop(out, L);
}

bool LuaRef::IsNil() const
{
    // An empty handle and a handle to a stored nil both count as nil.
    return !m_impl || m_impl->Type() == LUA_TNIL;
}

float LuaRef::ToNumber() const
{
    // Needs a non-empty handle, as do the other readers that dereference m_impl directly. A value
    // that cannot be converted reads as 0.
    return ReadPushed(*m_impl, [](lua_State* L) { return lua_tonumberx(L, -1, nullptr); });
}

int64_t LuaRef::ToInteger() const
{
    return ReadPushed(*m_impl, [](lua_State* L) { return lua_tointegerx(L, -1, nullptr); });
}

const char* LuaRef::ToString() const
{
    // The stack copy is gone on return; a string's text stays valid because the record keeps the
    // string alive. Null for anything but a string or number.
    return ReadPushed(*m_impl, [](lua_State* L) { return lua_tolstring(L, -1, nullptr); });
}

void LuaRef::ToDisplayString(fStringA& out) const
{
    lua_State* L = State();
    lua_getglobal(L, "tostring");
    Push(L);
    // Calls whatever the global tostring holds, so __tostring applies and an error it raises
    // reaches the caller.
    LuaScript::CallOrResume(L, 1, 1);
    size_t n = 0;
    const int t = lua_type(L, -1);
    const char* s = (t == LUA_TSTRING || t == LUA_TNUMBER) ? lua_tolstring(L, -1, &n) : nullptr;
    out = fStringA();
    // Copied with its length before the pop, so embedded zeros survive; any other result type
    // leaves out empty.
    if (s)
        out.AppendChars(s, n);
    lua_pop(L, 1);
}

uint64_t LuaRef::Length() const
{
    // The raw length ignores __len.
    return ReadPushed(*m_impl, [](lua_State* L) { return uint64_t(lua_rawlen(L, -1)); });
}

bool LuaRef::IsEmpty() const
{
    lua_State* L = State();
    Push(L);
    lua_pushnil(L);
    const bool empty = lua_next(L, -2) == 0;
    // At the end lua_next has consumed the key and only the table remains; otherwise table, key
    // and value do. A table with only named fields has length 0 but is not empty.
    lua_pop(L, empty ? 1 : 3);
    return empty;
}

void LuaRef::SetTableValue(const LuaRef& table, const LuaRef& key, const LuaRef& value)
{
    lua_State* L = table.State();
    table.Push(L);
    key.Push(L);
    value.Push(L);
    // Runs __newindex if present and pops key and value, leaving the table. All three handles must
    // belong to the same Lua universe.
    lua_settable(L, -3);
    lua_pop(L, 1);
}

LuaRef LuaRef::GetIndex(const LuaRef& table, int64_t key)
{
    lua_State* L = table.State();
    table.Push(L);
    lua_pushinteger(L, key);
    lua_gettable(L, -2);
    // The handle is made before the pop so the result stays referenced throughout.
    LuaRef result(LuaRef::FromStack(L, -1));
    lua_pop(L, 2);
    return result;
}

void LuaRef::ClearField(const LuaRef& table, const char* key)
{
    lua_State* L = table.State();
    table.Push(L);
    lua_pushnil(L);
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
}

void LuaRef::Begin(const LuaRef& table, Iterator& out)
{
    out.ReleaseEntry();
    out.m_table = table;
    out.m_state = table.State();
    // A nil key makes lua_next start from the first pair; for an empty table Step then leaves out
    // at its end.
    lua_pushnil(out.m_state);
    out.Step();
}

void LuaRef::End(const LuaRef& table, Iterator& out)
{
    out.ReleaseEntry();
    out.m_table = table;
    out.m_state = table.State();
}

// Expects the current key on the stack top; replaces key and value by the next pair or nil.
void LuaRef::Iterator::Step()
{
    lua_State* L = m_state;
    m_table.Push(L);
    // The stack goes from key, table to table, key, as lua_next expects, then to table, key,
    // value. Both branches end with just the table, popped below. During a walk existing fields
    // may be changed or cleared, but no new key assigned.
    lua_insert(L, -2);
    if (lua_next(L, -2))
    {
        LuaRef::Pop(m_value, L);
        LuaRef::Pop(m_key, L);
    }
    else
    {
        m_value.Release();
        m_key.Release();
    }
    lua_pop(L, 1);
}

LuaRef::Iterator& LuaRef::Iterator::operator++()
{
    // Must not be called at the end, where m_key is empty and has no record to push.
    m_key.Push(m_state);
    Step();
    return *this;
}

bool LuaRef::Iterator::operator==(const Iterator& other) const
{
    // A finished iterator equals any other finished one, whatever their tables, so a loop against
    // End stops here.
    if (AtEnd() || other.AtEnd())
        return AtEnd() && other.AtEnd();
    return m_key.Impl() == other.m_key.Impl();
}

void LuaRef::Iterator::ReleaseEntry()
{
    m_value.Release();
    m_key.Release();
}

LuaRef::Iterator::~Iterator()
{
    ReleaseEntry();
    m_table.Release();
}

namespace LuaRegistry
{
bool PushValue(lua_State* L, const void* key)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaScript::kObjectCacheKey);
    lua_rawgetp(L, -1, key);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 2);
        return false;
    }
    // lua_getmetatable pushes nothing when there is none; the nil keeps the depth equal, so -4
    // below is the expected metatable in both cases.
    if (!lua_getmetatable(L, -1))
        lua_pushnil(L);
    // An entry under the same address but with another metatable counts as a miss; metatable,
    // object and cache are popped.
    if (!lua_rawequal(L, -1, -4))
    {
        lua_pop(L, 3);
        return false;
    }
    lua_pop(L, 1);
    // cache, object above the expected metatable: keep only the object.
    lua_replace(L, -3);
    lua_pop(L, 1);
    return true;
}

void SetValue(lua_State* L, const void* key)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaScript::kObjectCacheKey);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    // With cache and key pushed, the caller's value sits at -3. The copy is what lua_rawset
    // consumes, and an earlier entry under the key is overwritten.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}
} // namespace LuaRegistry

LuaRef LuaScript::GetGlobalRef(LuaStateHolder* holder, const char* name)
{
    LuaRef ref;
    lua_getglobal(holder->State(), name);
    // A global that does not exist yields a handle to a nil record, not an empty handle; IsNil is
    // true for it.
    LuaRef::Pop(ref, holder->State());
    return ref;
}
