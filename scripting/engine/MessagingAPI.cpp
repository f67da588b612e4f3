// The messaging script class: its methods, its receivers and its trigger callbacks.
#include "scripting/engine/MessagingAPI.h"

#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/world/TriggerManager.h"
#include "kestro/src/core/world/WorldLog.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/MessageBindings.h"
#include "script/vm/LuaAux.h"

#include <cstring>
#include <utility>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using MessagingAPI = Kestro::LuaScript::API::Messaging;

namespace
{
const char kClass[] = "Kestro::LuaScript::API::Messaging";

// Callbacks run inside message and trigger deliveries, which hold locks and must finish whatever
// the script does: protected, an error logged.
void CallProtected(lua_State* L, const LuaRef& function, const LuaRef* argument, const char* what)
{
    function.Push(L);
    if (argument)
        argument->Push(L);
    ::LuaScript::CallProtected(L, argument ? 1 : 0, what);
}

EntityID OptEntityID(const ArgumentContext& ctx, int i)
{
    return EntityID(LuaScript::OptInt64(ctx, i, 0));
}

// Handles travel through scripts as light userdata. Anything else, including a plain integer or a
// missing argument, reads as 0, which the callers take as no handle.
TriggerHandle OptHandle(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index || lua_type(ctx.state, index) != LUA_TLIGHTUSERDATA)
        return 0;
    return TriggerHandle(reinterpret_cast<uintptr_t>(lua_touserdata(ctx.state, index)));
}

// Handle 0 goes out as a null light userdata, not nil, so it counts as true in a Lua condition;
// given back to a method here, it reads as 0 again.
int PushHandle(lua_State* L, TriggerHandle handle)
{
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(handle)));
    return 1;
}

// The object of slot 1, which must be a messaging object (the engine's or a class built on it).
MessagingAPI* Enter(lua_State* L, CallFrame& frame, ArgumentContext& ctx, const char* method)
{
    return LuaScript::EnterMethodOf<MessagingAPI>(L, frame, ctx, kClass, method);
}

// Declares the locals frame, ctx and self in the method's own scope. The argument context refers
// to the frame by address, so both must live as long as the arguments are read.
#define MESSAGING_METHOD(method) \
    CallFrame frame;             \
    ArgumentContext ctx;         \
    MessagingAPI* self = Enter(L, frame, ctx, method)

int RegisterReceiver(lua_State* L)
{
    MESSAGING_METHOD("RegisterReceiver");
    self->RegisterReceiver(LuaScript::OptUInt32(ctx, 1, 0), LuaScript::OptFunction(ctx, 2));
    return 0;
}

int UnregisterReceiver(lua_State* L)
{
    MESSAGING_METHOD("UnregisterReceiver");
    self->UnregisterReceiver(LuaScript::OptUInt32(ctx, 1, 0), LuaScript::OptFunction(ctx, 2));
    return 0;
}

int SubmitMessage(lua_State* L)
{
    MESSAGING_METHOD("SubmitMessage");
    const uint32_t type = LuaScript::OptUInt32(ctx, 1, 0);
    Messaging::Manager* manager = self->MessageManager();
    if (!manager)
        luaL_error(L, "%s::%s - %s.", kClass, "SubmitMessage", "no world's messages to submit to");
    // The type comes from the script, so it is compared with the manager's queue count before use.
    // An out-of-range type and one without a binding both end in the error below.
    IMessageBinding* binding = type < manager->QueueCount() ? self->Binding(type) : nullptr;
    // The binding reads the arguments after the message type.
    CallFrame shifted = frame;
    // A copy of the frame is moved up one slot and the count lowered to match. For
    // SubmitMessage(type, 7, 1.5) the count goes from 3 to 2, and the binding's argument 1 is 7.
    shifted.base += 1;
    const ArgumentContext arguments{ctx.count > 0 ? ctx.count - 1 : 0, L, &shifted, "IMessageBinding", "ReadMessage"};
    Messaging::Message* message = binding ? binding->ReadMessage(manager, arguments) : nullptr;
    // Null covers a missing binding, a type that can only be received and a message that could not
    // be created; scripts see the same error for all three.
    if (!message)
        luaL_error(L, "Message type does not support being submitted from Lua");
    manager->Post(message);
    return 0;
}

int RegisterTriggerInput(lua_State* L)
{
    MESSAGING_METHOD("RegisterTriggerInput");
    Messaging::Triggers::Manager* triggers = self->TriggerManager();
    LuaRef function = LuaScript::OptFunction(ctx, 3);
    const char* name = LuaScript::OptString(ctx, 2, "");
    // Without a trigger manager or a real function nothing is registered and the script gets
    // handle 0, with no error raised.
    if (!triggers || function.Type() != LUA_TFUNCTION)
        return PushHandle(L, 0);
    const fStringA text(name);
    // The lambda holds its own LuaRef, so the script function stays referenced for as long as the
    // callable does. The trigger's integer is dropped and the function runs without arguments.
    auto callable = Messaging::Triggers::MakeCallable(
        [function](int64_t) { CallProtected(function.State(), function, nullptr, "trigger input"); });
    return PushHandle(L, triggers->RegisterTriggerInput(OptEntityID(ctx, 1), text.CStr(), &callable));
}

int RegisterTriggerOutput(lua_State* L)
{
    MESSAGING_METHOD("RegisterTriggerOutput");
    Messaging::Triggers::Manager* triggers = self->TriggerManager();
    const fStringA name(LuaScript::OptString(ctx, 2, ""));
    // As with inputs, a missing trigger manager gives handle 0 instead of an error.
    return PushHandle(L, triggers ? triggers->RegisterTriggerOutput(OptEntityID(ctx, 1), name.CStr()) : 0);
}

int UnregisterTriggerInput(lua_State* L)
{
    MESSAGING_METHOD("UnregisterTriggerInput");
    const TriggerHandle handle = OptHandle(ctx, 1);
    // A zero handle or a missing manager makes this a silent no-op, so a script may pass on a
    // handle from a failed registration.
    if (handle && self->TriggerManager())
        self->TriggerManager()->UnregisterTriggerInput(handle);
    return 0;
}

int UnregisterTriggerOutput(lua_State* L)
{
    MESSAGING_METHOD("UnregisterTriggerOutput");
    const TriggerHandle handle = OptHandle(ctx, 1);
    if (handle && self->TriggerManager())
        self->TriggerManager()->UnregisterTriggerOutput(handle);
    return 0;
}

int SubmitTrigger(lua_State* L)
{
    MESSAGING_METHOD("SubmitTrigger");
    Messaging::Triggers::Manager* triggers = self->TriggerManager();
    if (!triggers)
        return 0;
    // The argument count picks the form: SubmitTrigger(handle) with one, SubmitTrigger(entity,
    // name) otherwise. A single argument that is not a handle does nothing; it is not taken for an
    // entity.
    if (ctx.count == 1)
    {
        if (const TriggerHandle handle = OptHandle(ctx, 1))
            triggers->SubmitTrigger(handle);
        return 0;
    }
    // A pair with inputs keeps its trigger after the temporary output goes; a pair without has
    // nothing to deliver to.
    const fStringA name(LuaScript::OptString(ctx, 2, ""));
    // The second form has no output of its own, so it registers one for this call, submits through
    // it and unregisters it again. A zero handle ends the call before anything is submitted.
    const TriggerHandle output = triggers->RegisterTriggerOutput(OptEntityID(ctx, 1), name.CStr());
    if (!output)
        return 0;
    triggers->SubmitTrigger(output);
    triggers->UnregisterTriggerOutput(output);
    return 0;
}

// Expects the class table on top of the stack and leaves it there for the next call.
void SetMethod(lua_State* L, const char* name, lua_CFunction f)
{
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
}
} // namespace

// One receiver per (message manager, type) that scripts receive: its delegate is registered with
// the type's queue for the main thread, and every delivery becomes one table handed to each
// function in registration order, with the set's context and the state's resource context switched
// to the ones the receiver was made in.
class MessagingAPI::LuaReceiver
{
public:
    LuaReceiver(::Messaging::Manager* manager, uint32_t type, IMessageBinding* binding, ScriptAPIs* owner,
                ScriptContext* context, ResourceSet* resources)
        : m_manager(manager), m_type(type), m_binding(binding), m_owner(owner), m_context(context),
          m_resources(resources)
    {
        // The delegate captures this, and the queue is given the address of m_delegate, so the
        // receiver must not move while registered. Registration comes last, when the other fields
        // are already set.
        m_delegate = ::Messaging::MakeReceiver([this](const ::Messaging::MessageBatch& batch) { Deliver(batch); });
        m_manager->GetQueue(m_type).AddReceiver(&m_delegate, ::Messaging::ReceiverKind::Main);
    }
    // Takes the delegate off the queue unless the manager has already gone.
    void Destroy(bool managerAlive)
    {
        // The delegate leaves the queue before it is released, so the queue is not left pointing
        // at it. Once the manager is gone its queue must not be touched, so that step is skipped.
        if (managerAlive)
            m_manager->GetQueue(m_type).RemoveReceiver(&m_delegate);
        m_delegate->Release();
        delete this;
    }

    void Add(const LuaRef& function) { m_functions.PushBack(function); }
    // Removes the first entry that is the same script value.
    void Remove(const LuaRef& function)
    {
        // Compares the references' underlying values. A function added twice has two entries and
        // runs twice per delivery; one removal takes away one of them.
        for (uint64_t i = 0; i < m_functions.Count(); ++i)
        {
            if (m_functions[i].Impl() == function.Impl())
            {
                m_functions.Erase(i);
                return;
            }
        }
    }
    bool IsEmpty() const { return m_functions.Count() == 0; }
    // The queue's list is locked while it delivers: the receiver cannot leave it until then.
    bool IsDelivering() const { return m_delivering != 0; }

private:
    ~LuaReceiver() = default;

    void Deliver(const ::Messaging::MessageBatch& batch)
    {
        // The constructor registers the delegate before the first function is added, and the last
        // one can be removed before a sweep, so an empty list is possible here. functions[0] below
        // needs at least one entry.
        if (m_functions.Count() == 0)
            return;
        // Makes Sweep leave this receiver alone if a callback unregisters its last function. It is
        // a count, so a nested delivery does not clear the mark of the outer one.
        ++m_delivering;
        // Functions registered or unregistered by a callback count from the next delivery.
        const fArray<LuaRef> functions = m_functions;
        lua_State* L = functions[0].State();
        // The current context and symbol source are saved first and put back after the callbacks,
        // so code that runs after this delivery finds the state it had before.
        ScriptContext* previous = m_owner ? m_owner->GetContext() : nullptr;
        if (m_owner)
            m_owner->SetContext(m_context);
        // Modules the callbacks require resolve in the resources of the world they were made for.
        LuaStateHolder* holder = LuaStateHolder::FromState(L);
        ResourceProvider* previousSource = holder->SymbolSource();
        holder->SetSymbolSource(m_resources);
        // One table is built per delivery and shared by the callbacks, so a change made by one
        // function is seen by those after it. Without a binding they get an empty table.
        LuaRef table;
        LuaRef::NewTable(table, L);
        if (m_binding)
            m_binding->WriteMessages(batch, table);
        // The calls are protected, so a script error in one function neither stops the later ones
        // nor skips the restoring steps below.
        for (const LuaRef& function : functions)
            CallProtected(L, function, &table, "message receiver");
        table.Release();
        if (m_owner)
            m_owner->SetContext(previous);
        holder->SetSymbolSource(previousSource);
        // A receiver emptied by its own callbacks is not destroyed here; the next Sweep does that.
        --m_delivering;
    }

    ::Messaging::Manager* m_manager;
    uint32_t m_type;
    // Owned by the messaging object, which destroys its receivers before it deletes its bindings.
    IMessageBinding* m_binding;
    ScriptAPIs* m_owner;
    // Fixed when the receiver is made; functions added later for the same manager and type run in
    // this context too.
    ScriptContext* m_context;
    ResourceSet* m_resources;
    ::Messaging::MessageReceiver* m_delegate = nullptr;
    fArray<LuaRef> m_functions;
    int32_t m_delivering = 0;
};

namespace Kestro::LuaScript::API
{
Messaging::Messaging()
{
    for (const MessageBindings::EngineType& t : MessageBindings::kEngineTypes)
    {
        const uint32_t index = MessageBindings::TypeIndexOf(t.type);
        // An unnumbered type must be skipped: index 0xFFFFFFFF would make SetBinding grow its
        // array to 4294967296 entries. Bindings are made only here, so a type numbered later gets
        // none from this constructor.
        if (index != 0xFFFFFFFFu)
            SetBinding(index, t.make());
    }
}

// Receivers go before the bindings they point to. Destroy(true) is right because
// OnManagerDestroyed has already dropped the entries of managers that are gone, and the observer
// is removed so that no manager notifies a deleted object.
Messaging::~Messaging()
{
    for (ManagerReceivers* entry : m_receivers)
    {
        entry->manager->RemoveObserver(this);
        for (LuaReceiver* receiver : entry->byType)
            if (receiver)
                receiver->Destroy(true);
        delete entry;
    }
    for (IMessageBinding* binding : m_bindings)
        delete binding;
}

void Messaging::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Messaging>(stateHandle->State());
}

void Messaging::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Messaging>(L, table, name);
}

// Only the current managers are replaced, both becoming null without a context. Receivers made for
// an earlier message manager stay in m_receivers under that manager.
void Messaging::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_messages = context ? static_cast<::Messaging::Manager*>(context->FindService(::Messaging::Manager::kServiceTypeId)) : nullptr;
    m_triggers = context ? static_cast<::Messaging::Triggers::Manager*>(
                               context->FindService(::Messaging::Triggers::Manager::kServiceTypeId))
                         : nullptr;
}

void Messaging::Advance(int64_t, int64_t)
{
    // Picks up receivers that were emptied during a delivery, when they could not be removed.
    Sweep();
}

// Takes ownership in either case: the first binding of a type stays, and a later one is deleted.
void Messaging::SetBinding(uint32_t typeIndex, IMessageBinding* binding)
{
    if (m_bindings.Count() <= typeIndex)
    {
        const uint64_t from = m_bindings.Count();
        // The new slots are set to null before they are tested. With 2 slots and index 5 the array
        // grows to 6, and slots 2 to 5 are cleared.
        m_bindings.Resize(uint64_t(typeIndex) + 1);
        for (uint64_t i = from; i < m_bindings.Count(); ++i)
            m_bindings[i] = nullptr;
    }
    if (m_bindings[typeIndex])
    {
        delete binding;
        return;
    }
    m_bindings[typeIndex] = binding;
}

Messaging::ManagerReceivers* Messaging::Find(::Messaging::Manager* manager)
{
    for (ManagerReceivers* entry : m_receivers)
        if (entry->manager == manager)
            return entry;
    return nullptr;
}

// Calls that cannot work are ignored without an error: no manager, no binding, an index past the
// manager's queues or a value that is no function. Otherwise the manager's entry and the type's
// receiver are made on first use and shared by later functions.
void Messaging::RegisterReceiver(uint32_t typeIndex, const LuaRef& function)
{
    // Runs before an entry is looked up, since a sweep can delete entries.
    Sweep();
    IMessageBinding* binding = Binding(typeIndex);
    if (!m_messages || !binding || typeIndex >= m_messages->QueueCount() || function.Type() != LUA_TFUNCTION)
        return;
    ManagerReceivers* entry = Find(m_messages);
    if (!entry)
    {
        entry = new ManagerReceivers{m_messages, {}};
        m_receivers.PushBack(entry);
        // Observed once per manager, when its entry is made, so that OnManagerDestroyed can drop
        // the entry in time.
        m_messages->AddObserver(this);
    }
    if (entry->byType.Count() <= typeIndex)
    {
        const uint64_t from = entry->byType.Count();
        entry->byType.Resize(uint64_t(typeIndex) + 1);
        for (uint64_t i = from; i < entry->byType.Count(); ++i)
            entry->byType[i] = nullptr;
    }
    // A reference to the slot, so the new receiver is stored in the array as it is made.
    LuaReceiver*& receiver = entry->byType[typeIndex];
    if (!receiver)
        receiver = new LuaReceiver(m_messages, typeIndex, binding, Owner(), Context(), GetResourceSet());
    receiver->Add(function);
}

// Looks only in the current manager's entry. The sweep afterwards takes an emptied receiver off
// its queue at once, unless it is delivering.
void Messaging::UnregisterReceiver(uint32_t typeIndex, const LuaRef& function)
{
    ManagerReceivers* entry = m_messages ? Find(m_messages) : nullptr;
    if (entry && typeIndex < entry->byType.Count() && entry->byType[typeIndex])
        entry->byType[typeIndex]->Remove(function);
    Sweep();
}

void Messaging::Sweep()
{
    // Runs from the end so that erasing an entry does not move those still to be visited. The test
    // lowers e after comparing it, which keeps the unsigned index from wrapping at 0.
    for (uint64_t e = m_receivers.Count(); e-- > 0;)
    {
        ManagerReceivers* entry = m_receivers[e];
        bool any = false;
        for (LuaReceiver*& receiver : entry->byType)
        {
            if (receiver && receiver->IsEmpty() && !receiver->IsDelivering())
            {
                receiver->Destroy(true);
                receiver = nullptr;
            }
            any = any || receiver;
        }
        // A receiver kept because it has functions or is delivering keeps the whole entry;
        // otherwise the manager is no longer observed.
        if (!any)
        {
            entry->manager->RemoveObserver(this);
            delete entry;
            m_receivers.Erase(e);
        }
    }
}

// The receivers are destroyed without touching their queues, and the observer is not removed from
// the dying manager. There is one entry per manager, so the loop can stop after erasing it.
void Messaging::OnManagerDestroyed(::Messaging::Manager* manager)
{
    for (uint64_t e = 0; e < m_receivers.Count(); ++e)
    {
        ManagerReceivers* entry = m_receivers[e];
        if (entry->manager != manager)
            continue;
        for (LuaReceiver* receiver : entry->byType)
            if (receiver)
                receiver->Destroy(false);
        delete entry;
        m_receivers.Erase(e);
        break;
    }
    // With the pointer cleared, RegisterReceiver ignores calls and SubmitMessage raises until
    // Initialise finds another manager.
    if (m_messages == manager)
        m_messages = nullptr;
}

// Counts receivers, one per manager and type, not script functions; an emptied one counts until it
// is swept.
uint64_t Messaging::ReceiverCount() const
{
    uint64_t count = 0;
    for (const ManagerReceivers* entry : m_receivers)
        for (const LuaReceiver* receiver : entry->byType)
            count += receiver ? 1 : 0;
    return count;
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<MessagingAPI>::Register(lua_State* L)
{
    CreateClassTable<MessagingAPI>(L);
    SetMethod(L, "RegisterReceiver", &RegisterReceiver);
    SetMethod(L, "UnregisterReceiver", &UnregisterReceiver);
    SetMethod(L, "SubmitMessage", &SubmitMessage);
    SetMethod(L, "RegisterTriggerInput", &RegisterTriggerInput);
    SetMethod(L, "RegisterTriggerOutput", &RegisterTriggerOutput);
    SetMethod(L, "UnregisterTriggerInput", &UnregisterTriggerInput);
    SetMethod(L, "UnregisterTriggerOutput", &UnregisterTriggerOutput);
    SetMethod(L, "SubmitTrigger", &SubmitTrigger);
    for (const MessageBindings::EngineType& t : MessageBindings::kEngineTypes)
    {
        // A type not yet numbered gets the constant 4294967295. The constants are written once
        // here and do not follow a later numbering.
        lua_pushinteger(L, lua_Integer(MessageBindings::TypeIndexOf(t.type)));
        lua_setfield(L, -2, t.constant);
    }
}
