// Engine handles to script values. A handle points to one counted record holding a copy of the
// value and its state holder; every handle to one collectable value shares one record, which
// keeps the value alive through the strong value map in the state's registry. Game thread only.
#pragma once

#include "script/vm/Lua.h"

#include <cstdint>

class fStringA;
class LuaStateHolder;

class frLuaValueImpl
{
public:
    frLuaValueImpl(LuaStateHolder* holder, const Kestro::Lua::lua_RawValue& value);
    // Clears the value map's entry of a collectable value and releases the holder.
    virtual ~frLuaValueImpl();
    frLuaValueImpl(const frLuaValueImpl&) = delete;
    frLuaValueImpl& operator=(const frLuaValueImpl&) = delete;

    static frLuaValueImpl* Create(LuaStateHolder* holder, const Kestro::Lua::lua_RawValue& value);
    void AddRef() { ++m_refCount; }
    void Release();
    int32_t RefCount() const { return m_refCount; }
    LuaStateHolder* Holder() const { return m_holder; }
    Kestro::Lua::lua_State* State() const;
    void Push(Kestro::Lua::lua_State* L) const { Kestro::Lua::lua_pushrawvalue(L, &m_value); }
    int Type() const;

    // Records alive in the process, and the pool's chunks given back when there are none.
    static uint64_t LiveCount();
    static void ReleasePoolIfIdle();

private:
    int32_t m_refCount = 0;
    LuaStateHolder* m_holder;
    Kestro::Lua::lua_RawValue m_value;
};

class LuaRef
{
public:
    class Iterator;

    LuaRef() = default;
    explicit LuaRef(frLuaValueImpl* impl) : m_impl(impl)
    {
        if (m_impl)
            m_impl->AddRef();
    }
    LuaRef(const LuaRef& other) : LuaRef(other.m_impl) {}
    LuaRef(LuaRef&& other) noexcept : m_impl(other.m_impl) { other.m_impl = nullptr; }
    LuaRef& operator=(const LuaRef& other)
    {
        Assign(*this, other);
        return *this;
    }
    LuaRef& operator=(LuaRef&& other) noexcept;
    ~LuaRef() { Release(); }

    // The record of the value at the index (no reference added).
    static frLuaValueImpl* FromStack(Kestro::Lua::lua_State* L, int index);
    static LuaRef& Pop(LuaRef& out, Kestro::Lua::lua_State* L);
    static LuaRef& FromBool(LuaRef& out, Kestro::Lua::lua_State* L, bool value);
    static LuaRef& FromNumber(LuaRef& out, Kestro::Lua::lua_State* L, float value);
    static LuaRef& FromInteger(LuaRef& out, Kestro::Lua::lua_State* L, int64_t value);
    static LuaRef& FromString(LuaRef& out, Kestro::Lua::lua_State* L, const fStringA& value);
    static LuaRef& FromVector2(LuaRef& out, Kestro::Lua::lua_State* L, float x, float y);
    static LuaRef& FromVector3(LuaRef& out, Kestro::Lua::lua_State* L, float x, float y, float z);
    static LuaRef& NewTable(LuaRef& out, Kestro::Lua::lua_State* L);

    static void Release(LuaRef& handle) { handle.Release(); }
    static void Assign(LuaRef& target, const LuaRef& source);
    void Release();

    bool IsNil() const;
    frLuaValueImpl* Impl() const { return m_impl; }
    Kestro::Lua::lua_State* State() const { return m_impl->State(); }
    int Type() const { return m_impl ? m_impl->Type() : Kestro::Lua::LUA_TNIL; }
    void Push(Kestro::Lua::lua_State* L) const { m_impl->Push(L); }
    float ToNumber() const;
    int64_t ToInteger() const;
    // For a number the text is new: copy it before the state allocates again.
    const char* ToString() const;
    void ToDisplayString(fStringA& out) const;
    uint64_t Length() const;
    bool IsEmpty() const;
    // table:name() adjusted to exactly one result; unprotected.
    static LuaRef CallMethodReturningRef(const LuaRef& table, const char* name);
    // table[key] with metamethods, the key an integer.
    static LuaRef GetIndex(const LuaRef& table, int64_t key);
    static void SetTableValue(const LuaRef& table, const LuaRef& key, const LuaRef& value);
    // table[key] = nil (a plain assignment, metamethods included).
    static void ClearField(const LuaRef& table, const char* key);
    static void Begin(const LuaRef& table, Iterator& out);
    static void End(const LuaRef& table, Iterator& out);

private:
    frLuaValueImpl* m_impl = nullptr;
};

// Table iteration in the machine's traversal order; the end holds nil key and value.
class LuaRef::Iterator
{
public:
    Iterator() = default;
    // Releases the key and value, then the table.
    ~Iterator();
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    Iterator& operator++();
    bool AtEnd() const { return m_key.IsNil(); }
    bool operator==(const Iterator& other) const;
    const LuaRef& Key() const { return m_key; }
    const LuaRef& Value() const { return m_value; }
    // Releases the key and value handles (value first).
    void ReleaseEntry();

private:
    friend class LuaRef;
    void Step();
    Kestro::Lua::lua_State* m_state = nullptr;
    LuaRef m_table;
    LuaRef m_key;
    LuaRef m_value;
};

// The object cache: the same engine object gets the same box.
namespace LuaRegistry
{
// Expects the expected metatable on the top. True: the cached box replaces it on the top.
// False: the stack is as it was.
bool PushValue(Kestro::Lua::lua_State* L, const void* key);
// Caches the value on the top under the key; the value stays on the stack.
void SetValue(Kestro::Lua::lua_State* L, const void* key);
} // namespace LuaRegistry
