// The group name token and its one method. The manager keeps the token's identity per group id
// text; the token's box is cached per address (weakly), so one token has one box.
#include "Src/Game/Script/GroupNameTokenScriptType.h"

#include "Src/Game/Editors/SceneryNameManager.h"
#include "Src/Game/Script/EditBuildingGroupScriptType.h"
#include "script/vm/LuaAux.h"

#include <cstdio>
#include <cstring>

using namespace Kestro::Lua;
using Game::LuaScript::API::GroupNameToken;

namespace Game::LuaScript::API
{
GroupNameToken::GroupNameToken(Game::Editors::SceneryNameManager* names, int32_t groupID) : m_names(names)
{
    char id[16];
    std::snprintf(id, sizeof(id), "%u", uint32_t(groupID));
    m_idText = fStringA(id);
    char text[160];
    EditorsScript::FormatGroupNameToken(names, groupID, text, sizeof(text));
    m_text = fStringA(text);
    if (m_names)
        m_names->GetRecord(this, m_idText.CStr());
}

GroupNameToken::~GroupNameToken()
{
    if (m_names)
        m_names->Release(this, m_idText.CStr());
}

namespace EditorsScript
{
int CollectGroupNameToken(lua_State* L)
{
    if (auto* token = static_cast<GroupNameToken*>(::LuaScript::ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}
} // namespace EditorsScript
} // namespace Game::LuaScript::API

namespace
{
int GroupNameTokenToString(lua_State* L)
{
    ::LuaScript::CallFrame frame;
    ::LuaScript::ArgumentContext ctx;
    auto* self = static_cast<GroupNameToken*>(::LuaScript::EnterMethodOfType(L, frame, ctx, "GroupNameToken", "ToString",
                                                                             &::LuaScript::ClassInfo<GroupNameToken>::kName));
    lua_pushstring(L, self->Text().CStr() ? self->Text().CStr() : "");
    return 1;
}

const ::LuaScript::MethodEntry kGroupNameTokenMethods[] = {
    {"ToString", &GroupNameTokenToString},
};
} // namespace

void LuaScript::ClassInfo<GroupNameToken>::Register(lua_State* L)
{
    CreateClassTableKeys(L, kName, &kName, kCacheKey, kCollect, nullptr);
    SetMethods(L, kGroupNameTokenMethods);
}
