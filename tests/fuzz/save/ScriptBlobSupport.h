// The script side of the script blob fuzz target and its seed writer: the engine heap, a started
// script manager with the maths value classes, and a token manager keeping records in a map.
#pragma once

#include "FuzzEngineMemory.h"
#include "data/save/LuaValueSerialiser.h"
#include "data/save/UIStringToken.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <map>
#include <utility>

class FuzzTokenManager final : public UIStringTokenManager
{
public:
    uint64_t Register(const fStringW& text, uint32_t parameter) override
    {
        m_records[++m_last] = {text, parameter};
        return m_last;
    }
    void Unregister(uint64_t id) override { m_records.erase(id); }
    bool Find(uint64_t id, fStringW& text, uint32_t& parameter) const override
    {
        auto it = m_records.find(id);
        if (it == m_records.end())
            return false;
        text = it->second.first;
        parameter = it->second.second;
        return true;
    }

private:
    std::map<uint64_t, std::pair<fStringW, uint32_t>> m_records;
    uint64_t m_last = 0;
};

// The main script state, started once.
inline Kestro::Lua::lua_State* FuzzScriptState(FuzzTokenManager& tokens)
{
    static Kestro::Lua::lua_State* L = nullptr;
    if (!L)
    {
        FuzzStartEngineMemory();
        LuaManagerSettings settings;
        Kestro::LuaManager::Start(64u << 20, settings);
        L = Kestro::LuaManager::MainStateHolder()->State();
        UIStringTokenManager::Set(&tokens);
    }
    return L;
}
