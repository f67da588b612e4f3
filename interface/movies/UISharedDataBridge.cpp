// The shared-data bridge: its factory, the six methods of its objects and the frame's delivery.
#include "interface/movies/UISharedDataBridge.h"

#include "interface/kit/KitValue.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIScriptBridgeRegistry.h"

namespace movies
{
// Gives scripts objects that stand for named entries in the manager's shared object store. The
// factory call makes a script object with an "id" member and the six native methods; each later
// call reads that id back to find the entry, so the bridge keeps no list of the objects it made.
// Update asks the store to deliver changes to this bridge, and CallSharedFunction passes a value
// to a script function. The names are indexed by the method numbers Call switches on, so their
// order has to match those constants.
const char* const UISharedDataBridge::kMethodNames[kMethodCount] = {
    "getSharedDataObject", "release", "isReady", "addListener", "removeListener", "setProperty", "getProperty"};

UISharedDataBridge::UISharedDataBridge(UIScriptBridgeRegistry& registry) : UIScriptBridge(registry)
{
    m_package = fStringA("core.util");
    m_className = fStringA("SharedData");
    m_factoryIndex = kFactory;
}

UISharedDataBridge::~UISharedDataBridge()
{
    // The registry can delete a bridge without shutting it down, and the store must not keep a
    // pointer to it. After ShutdownAll this is the second RemoveClient for the same bridge.
    Shutdown();
}

UISharedObjectStore* UISharedDataBridge::Store() const
{
    InterfaceMovieManager* manager = Registry().Manager();
    return manager ? manager->SharedObjects() : nullptr;
}

void UISharedDataBridge::Shutdown()
{
    if (UISharedObjectStore* store = Store())
        store->RemoveClient(this);
}

void UISharedDataBridge::Update(float)
{
    if (UISharedObjectStore* store = Store())
        store->DeliverChanges(this);
}

void UISharedDataBridge::CallSharedFunction(const uikit::Value& function, const UIDataValueRef& value)
{
    MovieInstance* instance = Instance();
    if (!instance)
        return;
    // The lock spans both the conversion and the call. The return for a missing instance comes
    // before it, so Lock and Unlock stay paired.
    instance->Lock();
    uikit::Value argument;
    instance->ToKitValue(&argument, value);
    instance->InvokeFunction(function, &argument, 1);
    instance->Unlock();
}

SymbolHandle UISharedDataBridge::ObjectName(const uikit::Value* self)
{
    uikit::Value id;
    // A missing receiver or an id that is not a string gives a null handle, on which Call returns
    // without touching the store.
    if (!self || !self->GetMember("id", &id) || id.Type() != uikit::kValueString || !id.GetString())
        return SymbolHandle();
    return SymbolHandle(id.GetString());
}

void UISharedDataBridge::Call(const uikit::FunctionCall& call)
{
    UISharedObjectStore* store = Store();
    MovieInstance* instance = Instance();
    if (!store || !instance)
        return;
    const uint32_t method = MethodIndex(call);
    if (method == kFactory)
    {
        // getSharedDataObject(name, initialise, values), called on the factory's instance with
        // "." or ":".
        const uint32_t first = call.argCount > 0 && call.args[0].Type() == uikit::kValueObject ? 1 : 0;
        // With ":" the arguments (factory, "scores", true, values) give first = 1 and count 3;
        // with "." the name comes first and nothing is skipped. AsMethod would not do here, as
        // without a `this` it would take the name of a "." call for the receiver.
        const MethodCall args{nullptr, call.args + first, call.argCount - first};
        const uikit::Value& name = Arg(args, 0);
        if (name.Type() != uikit::kValueString || !name.GetString() || !*name.GetString())
            return;
        const bool initialise = TruthOf(Arg(args, 1));
        const SymbolHandle object(name.GetString());
        // The third argument is converted only when initialise is true; otherwise the store gets
        // an empty reference.
        store->AddListener(object, Identity(), initialise, initialise ? UIDataValue::FromKitValue(Arg(args, 2)) : UIDataValueRef());
        if (!instance->CreateObjectValue(call.result, nullptr, nullptr, 0))
            return;
        // This member is what ObjectName reads in later calls; without it the object's methods
        // would do nothing.
        instance->SetMember(*call.result, "id", name);
        // Starts at kRelease, past the factory's own name, so the object gets the six methods but
        // not getSharedDataObject.
        for (uint32_t i = kRelease; i < kMethodCount; ++i)
            AddNativeMethod(*call.result, kMethodNames[i], i);
        return;
    }
    const MethodCall m = AsMethod(call);
    const SymbolHandle object = ObjectName(m.self);
    if (object.IsNull())
        return;
    const uikit::Value& first = Arg(m, 0);
    const bool named = first.Type() == uikit::kValueString && first.GetString();
    // Without a string argument this is only a placeholder; the cases that use property check
    // named first.
    const SymbolHandle property(named ? first.GetString() : "");
    switch (method)
    {
    case kRelease:
        store->RemoveListener(object, Identity());
        break;
    case kIsReady:
        call.result->SetBoolean(store->IsReady(object));
        break;
    case kAddListener:
    case kRemoveListener:
        // A function of this movie only: another movie's values do not cross into it.
        if (!named || Arg(m, 1).Type() != uikit::kValueClosure)
            break;
        // Property listeners are stored under the bridge itself, the same key that Update and
        // Shutdown pass to the store, not under Identity().
        if (method == kAddListener)
            store->AddPropertyListener(object, property, this, Arg(m, 1));
        else
            store->RemovePropertyListener(object, property, this, Arg(m, 1));
        break;
    case kSetProperty:
        // A missing value reads as undefined through Arg, so setProperty with a name alone still
        // reaches the store.
        if (named)
            store->SetProperty(object, property, Identity(), UIDataValue::FromKitValue(Arg(m, 1)));
        break;
    case kGetProperty:
        if (named)
            if (UIDataValueRef value = store->GetProperty(object, property))
                instance->ToKitValue(call.result, value);
        break;
    default:
        break;
    }
}
}  // namespace movies
