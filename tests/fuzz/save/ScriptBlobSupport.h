// The script side of the script blob fuzz target and its seed writer: the engine heap, a started
// script manager with the maths value classes, and the token records.
#pragma once

#include "FuzzEngineMemory.h"
#include "data/save/LuaValueSerialiser.h"
#include "data/save/UIStringToken.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"


using FuzzTokenManager = UIStringTokenTable;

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
