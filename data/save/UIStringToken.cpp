// Token records through the installed manager, and the token's script class.
#include "data/save/UIStringToken.h"

namespace
{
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
    m_records.Insert(++m_lastId, Record{text, parameter});
    return m_lastId;
}

bool UIStringTokenTable::Find(uint64_t id, fStringW& text, uint32_t& parameter) const
{
    const Record* record = m_records.FindValue(id);
    if (!record)
        return false;
    text = record->text;
    parameter = record->parameter;
    return true;
}

UIStringToken::UIStringToken(UIStringTokenManager* manager, const fStringW& text, uint32_t parameter)
    : m_manager(manager), m_id(manager ? manager->Register(text, parameter) : 0)
{
}

UIStringToken::~UIStringToken()
{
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

int LuaScript::ReleaseUIStringToken(Kestro::Lua::lua_State* L)
{
    if (auto* token = static_cast<UIStringToken*>(ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

void LuaScript::ClassInfo<UIStringToken>::Register(Kestro::Lua::lua_State* L) { CreateClassTable<UIStringToken>(L); }
