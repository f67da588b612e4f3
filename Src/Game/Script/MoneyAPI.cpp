// The money script class and the script type of its cash operation.
#include "Src/Game/Script/MoneyAPI.h"

#include "Src/Game/Park/MoneyComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "undo/UndoChangeList.h"

#include <new>

using namespace Kestro::Lua;
using Game::Park::ModifyCashOperation;
using Game::Park::MoneyComponentManager;
using Kestro::Undo::UndoChangeList;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using MoneyAPI = Game::LuaScript::API::Money;

namespace
{
const char kMoneyClass[] = "Money";

// Amounts arrive as 32-bit script integers: a value past the signed range wraps, sign-extended.
int64_t MoneyAmount(const ArgumentContext& ctx, int i)
{
    // Both casts matter: 4294967295 becomes -1 in 32 bits and is then widened to a 64-bit -1.
    // Widened directly it would stay a large positive amount. Likewise 3000000000 reads as
    // -1294967296. An absent amount is 0.
    return int64_t(int32_t(LuaScript::OptUInt32(ctx, i, 0)));
}

// Only the boolean true counts as true.
bool MoneyFlag(const ArgumentContext& ctx, int i)
{
    // The type is tested first because lua_toboolean alone takes the number 0 or any string as
    // true.
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

#define MONEY_METHOD(method) \
    CallFrame frame;         \
    ArgumentContext ctx;     \
    MoneyAPI* self = LuaScript::EnterMethodOf<MoneyAPI>(L, frame, ctx, kMoneyClass, method)

int MoneyHasUnlimitedCash(lua_State* L)
{
    MONEY_METHOD("HasUnlimitedCash");
    MoneyComponentManager* money = self->Manager();
    // Without a money manager cash counts as unlimited, in line with MoneyModifyCash, which then
    // reports success and changes nothing.
    lua_pushboolean(L, !money || money->HasUnlimitedCash());
    return 1;
}

int MoneyGetCash(lua_State* L)
{
    MONEY_METHOD("GetCash");
    MoneyComponentManager* money = self->Manager();
    lua_pushinteger(L, money ? money->GetCash() : 0);
    return 1;
}

int MoneyCanModifyCash(lua_State* L)
{
    MONEY_METHOD("CanModifyCash");
    MoneyComponentManager* money = self->Manager();
    const int64_t amount = MoneyAmount(ctx, 1);
    // The unlimited-cash flag is not consulted: scripts ask about the cash as it stands.
    const int64_t cash = money ? money->GetCash() : 0;
    // Only a negative amount can be refused. With cash 50, -50 leaves 0 and is allowed, while -80
    // would leave -30 and is not. An amount of 0 or more passes even when the cash is already
    // below zero.
    lua_pushboolean(L, !(amount < 0 && Game::Park::SaturatingCashSum(cash, amount) < 0));
    return 1;
}

int MoneyModifyCash(lua_State* L)
{
    MONEY_METHOD("ModifyCash");
    MoneyComponentManager* money = self->Manager();
    const int64_t amount = MoneyAmount(ctx, 1);
    const bool allowNegative = MoneyFlag(ctx, 2);
    lua_pushboolean(L, money ? money->ModifyCash(amount, allowNegative) : true);
    return 1;
}

int MoneyAddModifyCashOperation(lua_State* L)
{
    MONEY_METHOD("AddModifyCashOperation");
    UndoChangeList* list = LuaScript::OptObject<UndoChangeList>(ctx, 1);
    if (!list)
        return 0;
    const int64_t amount = MoneyAmount(ctx, 2);
    // The handle keeps a reference of its own while the operation is given to the list and boxed,
    // then drops it on return. The reference held by the box is dropped later by CollectOperation.
    fRefHandle<ModifyCashOperation> operation(new (std::nothrow) ModifyCashOperation(self->Manager(), amount));
    if (!operation)
        return 0;
    list->AddOperation(operation.Get());
    LuaScript::PushObject(L, operation.Get());
    return 1;
}

int MoneySetValueOfModifyCashOperation(lua_State* L)
{
    MONEY_METHOD("SetValueOfModifyCashOperation");
    (void)self;
    // The box refers to the same object that was added to the change list, so a new amount here
    // changes the listed operation too. Any other argument is ignored without an error.
    if (ModifyCashOperation* operation = LuaScript::OptObject<ModifyCashOperation>(ctx, 1))
        operation->SetAmount(MoneyAmount(ctx, 2));
    return 0;
}

int MoneyCompleteWorldSerialisationLoad(lua_State* L)
{
    MONEY_METHOD("CompleteWorldSerialisationLoad");
    MoneyComponentManager* money = self->Manager();
    int64_t token = -1;
    // Returns no value, rather than nil or the initial -1, when there is no manager or no token is
    // pending.
    if (!money || !money->TakePendingLoadToken(token))
        return 0;
    lua_pushinteger(L, token);
    return 1;
}

// Has no null entry at the end, because Register walks it with a range-based loop; luaL_setfuncs
// would need one.
const luaL_Reg kMoneyMethods[] = {
    {"HasUnlimitedCash", &MoneyHasUnlimitedCash},
    {"GetCash", &MoneyGetCash},
    {"CanModifyCash", &MoneyCanModifyCash},
    {"ModifyCash", &MoneyModifyCash},
    {"AddModifyCashOperation", &MoneyAddModifyCashOperation},
    {"SetValueOfModifyCashOperation", &MoneySetValueOfModifyCashOperation},
    {"CompleteWorldSerialisationLoad", &MoneyCompleteWorldSerialisationLoad},
};
} // namespace

namespace Game::LuaScript::API
{
void Money::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Money>(stateHandle->State());
    ::LuaScript::PreloadModule<ModifyCashOperation>(stateHandle->State());
}

void Money::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Money>(L, table, name);
}

void Money::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // Forgets the manager found through the previous context, so the next Manager call looks it up
    // in the new one.
    m_money = nullptr;
    m_resolved = false;
}

// Looks the manager up on first use and caches it. A failed search is not cached: callers get null
// and the next call searches again, so a manager that appears later is still picked up.
MoneyComponentManager* Money::Manager()
{
    if (m_resolved || !m_context)
        return m_money;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    ComponentManagerBase* found = managers ? managers->FindManager(fStringA("Money")) : nullptr;
    if (found)
    {
        // Marked resolved even if the cast gives null: a "Money" manager of another type reads as
        // none until the next Initialise.
        m_money = dynamic_cast<MoneyComponentManager*>(found);
        m_resolved = true;
    }
    return m_money;
}

namespace MoneyScript
{
int CollectOperation(lua_State* L)
{
    // Gives up the box's reference only; the operation lives on while something else still holds
    // one.
    if (auto* operation = static_cast<ModifyCashOperation*>(::LuaScript::ToObjectPointer(L, 1)))
        operation->Release();
    return 0;
}
} // namespace MoneyScript
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<MoneyAPI>::Register(lua_State* L)
{
    CreateClassTable<MoneyAPI>(L);
    for (const luaL_Reg& method : kMoneyMethods)
    {
        // The class table is on top of the stack here, so pushing the function moves it to -2.
        // lua_setfield pops the function again, leaving the stack level for the next entry.
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}

// The operation's type carries no methods: scripts only hand it back to the money class.
void LuaScript::ClassInfo<ModifyCashOperation>::Register(lua_State* L)
{
    CreateClassTable<ModifyCashOperation>(L);
}
