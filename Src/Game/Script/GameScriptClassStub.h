// Scripting-interface classes whose subsystems are not built yet: each is a class of its own full
// name with an empty class table, registered and bound like every class (the module loader in
// package.preload under the full name; the object boxed with the class's metatable, nil for no
// object), so that scripts see every name of the sets now and the real class replaces the stand-in
// without the sets changing. It counts the calls the sets make on it.
#pragma once

#include "script/host/binding/LuaAPI.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

class GameScriptClass : public Kestro::LuaScript::LuaAPI
{
public:
    virtual const char* ScriptClassName() const = 0;
    void Initialise(ScriptContext* context) override
    {
        ++initialiseCalls;
        LuaAPI::Initialise(context);
    }
    void Advance(int64_t rawStep, int64_t scaledStep) override
    {
        ++advanceCalls;
        lastRawStep = rawStep;
        lastScaledStep = scaledStep;
    }

    uint32_t initialiseCalls = 0;
    uint32_t advanceCalls = 0;
    int64_t lastRawStep = 0;
    int64_t lastScaledStep = 0;
};

template <class Tag>
class GameScriptClassStub final : public GameScriptClass
{
public:
    const char* ScriptClassName() const override { return Tag::kClassName; }
    void RegisterModule(LuaStateHandle stateHandle) override
    {
        ::LuaScript::PreloadModule<GameScriptClassStub>(stateHandle->State());
    }
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override
    {
        BindAs<GameScriptClassStub>(L, table, name);
    }
};

namespace LuaScript
{
template <class Tag>
struct ClassInfo<GameScriptClassStub<Tag>>
{
    static inline const char* const kName = Tag::kClassName;
    static inline const char kCacheKey[] = KESTRO_LUA_CACHE_KEY_TEXT;
    [[maybe_unused]] static constexpr Kestro::Lua::lua_CFunction kCollect = nullptr;
    static void Register(Kestro::Lua::lua_State* L) { CreateClassTable<GameScriptClassStub<Tag>>(L); }
};
} // namespace LuaScript

// Declares the stand-in class `Namespace::Class` with the script class name "Namespace::Class".
#define KESTRO_GAME_SCRIPT_CLASS_STUB(Namespace, Class)                   \
    namespace Namespace                                                   \
    {                                                                     \
    struct Class##Tag                                                     \
    {                                                                     \
        static constexpr const char* kClassName = #Namespace "::" #Class; \
    };                                                                    \
    using Class = GameScriptClassStub<Class##Tag>;                        \
    }
