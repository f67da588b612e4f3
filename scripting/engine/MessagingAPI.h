// api.messaging: script receivers of message types (batches delivered as tables, on the main
// thread), messages submitted from script, and named triggers on the world's trigger manager.
// Receivers belong to the message manager that was current when they were made and live until
// their last function is unregistered or that manager goes. Script thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaAPI.h"

#include <cstdint>

class IMessageBinding;
namespace Messaging::Triggers
{
class Manager;
}

namespace Kestro::LuaScript::API
{
class Messaging : public LuaAPI, private ::Messaging::ManagerObserver
{
public:
    // Binds the engine's message types.
    Messaging();
    // Frees the bindings and every receiver, taking them off the queues of managers still alive.
    ~Messaging() override;

    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Looks up the context's message manager and trigger manager; null without a context.
    void Initialise(ScriptContext* context) override;
    // Frees receivers left without functions during their own delivery.
    void Advance(int64_t rawStep, int64_t scaledStep) override;

    // Takes the binding over; a type keeps its first binding.
    void SetBinding(uint32_t typeIndex, IMessageBinding* binding);
    IMessageBinding* Binding(uint32_t typeIndex) const
    {
        return typeIndex < m_bindings.Count() ? m_bindings[typeIndex] : nullptr;
    }
    ::Messaging::Manager* MessageManager() const { return m_messages; }
    ::Messaging::Triggers::Manager* TriggerManager() const { return m_triggers; }

    // The functions of the type's receiver on the current manager (duplicates kept). A type
    // without a binding or a queue, or a value that is not a function, registers nothing.
    void RegisterReceiver(uint32_t typeIndex, const LuaRef& function);
    // Removes the first registration of the function.
    void UnregisterReceiver(uint32_t typeIndex, const LuaRef& function);
    // Receivers alive, over every manager.
    uint64_t ReceiverCount() const;

    class LuaReceiver;

private:
    struct ManagerReceivers
    {
        ::Messaging::Manager* manager;
        fArray<LuaReceiver*> byType;
    };
    void OnManagerDestroyed(::Messaging::Manager* manager) override;
    ManagerReceivers* Find(::Messaging::Manager* manager);
    // Frees the receivers without functions that are not delivering; drops empty manager entries.
    void Sweep();

    ::Messaging::Manager* m_messages = nullptr;
    ::Messaging::Triggers::Manager* m_triggers = nullptr;
    fArray<IMessageBinding*> m_bindings;
    fArray<ManagerReceivers*> m_receivers;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Messaging, "Kestro::LuaScript::API::Messaging", nullptr);
