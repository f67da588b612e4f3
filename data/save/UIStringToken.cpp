// Token records through the installed manager, and the token's script class.
#include "data/save/UIStringToken.h"

#include "kestro/src/core/containers/fArray.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/Lua.h"

#include <cinttypes>
#include <cstdio>

namespace
{
// Not owned. Each token keeps the manager it was made with, so installing another one affects only
// code that calls Get afterwards.
UIStringTokenManager* g_manager = nullptr;
}

UIStringTokenManager* UIStringTokenManager::Get() { return g_manager; }

void UIStringTokenManager::Set(UIStringTokenManager* manager) { g_manager = manager; }

UIStringTokenTable& UIStringTokenTable::Process()
{
    // A static object, not a heap block: the engine heap's leak check at shutdown sees only the
    // records still registered then.
    static UIStringTokenTable table;
    return table;
}

uint64_t UIStringTokenTable::Register(const fStringW& text, uint32_t parameter)
{
    fScopedLock hold(m_lock);
    // The search starts after the last id given out and passes over 0, which stands for no record.
    // After the highest 64-bit id the sum wraps to 0, so 1 is tried next, then 2 if 1 is still in
    // use.
    uint64_t id = m_lastId + 1;
    while ((id == 0 || m_records.Contains(id)) && id != m_lastId)
        ++id;
    m_lastId = id;
    auto* node = m_records.Emplace(id).first;
    if (!node)
        return 0;
    node->Value().text = text;
    node->Value().parameter = parameter;
    node->Value().registered = true;
    return id;
}

// The caller must hold the lock and must not touch the record afterwards, as it may have been
// erased. Both the token and the last listener have to be gone, in either order.
void UIStringTokenTable::EraseIfUnheld(uint64_t id, Record& record)
{
    if (!record.registered && record.listeners.Size() == 0)
        m_records.EraseKey(id);
}

void UIStringTokenTable::Unregister(uint64_t id)
{
    fScopedLock hold(m_lock);
    if (Record* record = m_records.FindValue(id))
    {
        // With listeners left, the record stays and Find and SetText go on working for its id. A
        // second call for the same id does no harm.
        record->registered = false;
        EraseIfUnheld(id, *record);
    }
}

bool UIStringTokenTable::Find(uint64_t id, fStringW& text, uint32_t& parameter) const
{
    fScopedLock hold(m_lock);
    const Record* record = m_records.FindValue(id);
    if (!record)
        return false;
    text = record->text;
    parameter = record->parameter;
    return true;
}

bool UIStringTokenTable::AddListener(uint64_t id, const void* listener)
{
    fScopedLock hold(m_lock);
    Record* record = m_records.FindValue(id);
    if (!record)
        return false;
    // The listener's address serves only as a key and is not dereferenced. Being a set, it holds a
    // listener once however often it is added, so one removal is enough.
    record->listeners.Insert(listener);
    return true;
}

void UIStringTokenTable::RemoveListener(uint64_t id, const void* listener)
{
    fScopedLock hold(m_lock);
    if (Record* record = m_records.FindValue(id); record && record->listeners.EraseKey(listener))
        EraseIfUnheld(id, *record);
}

void UIStringTokenTable::RemoveListenerEverywhere(const void* listener)
{
    fScopedLock hold(m_lock);
    // Ids are collected first and erased after the loop, because erasing a record during the walk
    // would pull the current node from under the iterator.
    fArray<uint64_t> emptied;
    // EraseKey has to stand first in the condition: it must run for every record, including those
    // whose token is still registered.
    for (auto& entry : m_records)
        if (entry.Value().listeners.EraseKey(listener) && !entry.Value().registered && entry.Value().listeners.Size() == 0)
            emptied.PushBack(entry.Key());
    for (uint64_t id : emptied)
        m_records.EraseKey(id);
}

bool UIStringTokenTable::SetText(uint64_t id, const fStringW& text, uint32_t parameter)
{
    fScopedLock hold(m_lock);
    Record* record = m_records.FindValue(id);
    if (!record)
        return false;
    // Changes the record in place under the same id. Listeners are not notified from here.
    record->text = text;
    record->parameter = parameter;
    return true;
}

uint64_t UIStringTokenTable::ShownCount() const
{
    fScopedLock hold(m_lock);
    uint64_t shown = 0;
    // Counts records, not listeners: one text shown by two movies adds 1.
    for (auto& entry : m_records)
        shown += entry.Value().listeners.Size() != 0 ? 1 : 0;
    return shown;
}

uint32_t UIStringTokenTable::ListenerCount(uint64_t id) const
{
    fScopedLock hold(m_lock);
    const Record* record = m_records.FindValue(id);
    return record ? uint32_t(record->listeners.Size()) : 0;
}

// Without a manager the id is 0 and the getters return empty values. The reference count starts at
// 0, so the first holder must call AddRef before any Release.
UIStringToken::UIStringToken(UIStringTokenManager* manager, const fStringW& text, uint32_t parameter)
    : m_manager(manager), m_id(manager ? manager->Register(text, parameter) : 0)
{
}

UIStringToken::~UIStringToken()
{
    // The manager must outlive the token. Unregistering gives up only the token's claim; a record
    // that a listener holds stays.
    if (m_manager)
        m_manager->Unregister(m_id);
}

fStringW UIStringToken::GetText() const
{
    fStringW text;
    uint32_t parameter = 0;
    if (!m_manager || !m_manager->Find(m_id, text, parameter))
        return fStringW();
    return text;
}

uint32_t UIStringToken::GetParameter() const
{
    fStringW text;
    uint32_t parameter = 0;
    if (!m_manager || !m_manager->Find(m_id, text, parameter))
        return 0;
    return parameter;
}

// Gives up the script object's reference. If it was the last one, the token is deleted and its
// record unregistered.
int LuaScript::ReleaseUIStringToken(Kestro::Lua::lua_State* L)
{
    if (auto* token = static_cast<UIStringToken*>(ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

namespace
{
using namespace Kestro::Lua;

// Null for a value of another type, which lets the methods below handle wrong arguments without
// raising a script error.
UIStringToken* TokenAt(lua_State* L, int index)
{
    return LuaScript::IsType<UIStringToken>(L, index) ? static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, index))
                                                      : nullptr;
}

// The key movies show it by: "lua.<number>".
int TokenToString(lua_State* L)
{
    UIStringToken* token = TokenAt(L, 1);
    // Large enough for any id: "lua." takes 4 characters, a 64-bit number at most 20, and the
    // terminator 1. A wrong argument gives "lua.0".
    char key[32];
    std::snprintf(key, sizeof key, "lua.%" PRIu64, token ? token->GetId() : 0);
    lua_pushstring(L, key);
    return 1;
}

// The token's text now (another holder may have changed it), as a script string.
int TokenGetText(lua_State* L)
{
    UIStringToken* token = TokenAt(L, 1);
    const fStringA text = token ? fStringA::FromStringW(token->GetText()) : fStringA();
    // An empty string may have a null pointer, and lua_pushstring would push nil for that; the
    // script gets a string in every case.
    lua_pushstring(L, text.CStr() ? text.CStr() : "");
    return 1;
}

// Takes the other token's text and language; nil or another type changes nothing.
int TokenSetFrom(lua_State* L)
{
    UIStringToken* token = TokenAt(L, 1);
    UIStringToken* other = TokenAt(L, 2);
    if (token && other && token != other)
        token->SetText(other->GetText(), other->GetParameter());
    return 0;
}

// By UTF-16 units up to the first difference, self's end or a zero unit.
int TokenLessThan(lua_State* L)
{
    UIStringToken* token = TokenAt(L, 1);
    UIStringToken* other = TokenAt(L, 2);
    if (!token || !other)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The copies must live as long as the pointers into them, through the comparison at the end.
    const fStringW a = token->GetText(), b = other->GetText();
    const char16_t* p = a.CStr() ? a.CStr() : u"";
    const char16_t* q = b.CStr() ? b.CStr() : u"";
    // The other string needs no end test: at its zero unit the units differ or self has ended as
    // well. "Slot" against "Slot2" stops at 0 and '2', so it is less; equal texts stop at 0 and 0
    // and are not. Upper case sorts before lower case, "Zebra" before "apple".
    while (*p && *p == *q)
        ++p, ++q;
    lua_pushboolean(L, *p < *q ? 1 : 0);
    return 1;
}

// "__lt" is the name Lua looks up for the < operator; it also evaluates a > b as b < a through the
// same entry.
const LuaScript::MethodEntry kStringTokenMethods[] = {
    {"ToString", &TokenToString},
    {"GetText", &TokenGetText},
    {"SetFrom", &TokenSetFrom},
    {"__lt", &TokenLessThan},
};
}  // namespace

bool UIStringToken::SetText(const fStringW& text, uint32_t parameter)
{
    return m_manager && m_manager->SetText(m_id, text, parameter);
}

void LuaScript::ClassInfo<UIStringToken>::Register(Kestro::Lua::lua_State* L)
{
    CreateClassTable<UIStringToken>(L);
    SetMethods(L, kStringTokenMethods);
}
