// The bridge base: factory lookup and native functions.
#include "interface/movies/UIScriptBridge.h"

#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIScriptBridgeRegistry.h"

#include <new>

namespace movies
{
// Connects script calls to a bridge's virtual Call. Register looks up the movie's factory object
// and puts a native function in place of its method; that function carries the handler and a
// method index, and a script call comes back through the handler to the bridge, which picks the
// method by index. The handler is a separate object so that it can outlast the bridge: the
// destructor detaches it and leaves it to the registry. The static helpers read receivers,
// arguments and numbers from script values.
void UIBridgeFunctionHandler::Call(const uikit::FunctionCall& call)
{
    if (m_bridge)
        m_bridge->Call(call);
}

UIScriptBridge::UIScriptBridge(UIScriptBridgeRegistry& registry)
    : m_registry(registry), m_handler(new (std::nothrow) UIBridgeFunctionHandler(this))
{
}

UIScriptBridge::~UIScriptBridge()
{
    if (m_handler)
    {
        // Detached first, so a function the scripts still hold finds a null bridge and returns.
        // The registry has to be alive here, as it takes over the handler.
        m_handler->Detach();
        m_registry.RetireHandler(m_handler);
    }
}

UIMovie* UIScriptBridge::Movie() const
{
    return m_registry.Movie();
}

MovieInstance* UIScriptBridge::Instance() const
{
    return m_registry.Movie() ? m_registry.Movie()->Instance() : nullptr;
}

bool UIScriptBridge::CreateNativeFunction(uikit::Value* out, uint32_t index)
{
    MovieInstance* instance = Instance();
    // The index travels as the user data pointer itself and is never dereferenced; MethodIndex
    // casts it back.
    return instance && m_handler &&
           instance->CreateFunctionValue(out, m_handler, reinterpret_cast<void*>(uintptr_t(index)));
}

bool UIScriptBridge::AddNativeMethod(const uikit::Value& object, const char* name, uint32_t index)
{
    uikit::Value function;
    MovieInstance* instance = Instance();
    return instance && CreateNativeFunction(&function, index) && instance->SetMember(object, name, function);
}

bool UIScriptBridge::Register()
{
    MovieInstance* instance = Instance();
    if (!instance)
        return false;
    // With package "core.util" and class "SharedData" this gives "core.util.SharedDataFactory",
    // and the method below is "getSharedDataObject".
    const fStringA factoryName = String::Format("%s.%sFactory", m_package.CStr(), m_className.CStr());
    uikit::Value factory, object, method;
    if (!instance->GetDefinitionByName(factoryName.CStr(), &factory) || !instance->GetMember(factory, "instance", &object))
        return false;
    const uint32_t type = object.Type();
    if (type != uikit::kValueObject && type != uikit::kValueArray && type != uikit::kValueDisplayObject &&
        type != uikit::kValueClosure)
        return false;
    const fStringA methodName = String::Format("get%sObject", m_className.CStr());
    // The fetched method is not used; the lookup only proves that it exists before it is replaced.
    if (!instance->GetMember(object, methodName.CStr(), &method))
        return false;
    return AddNativeMethod(object, methodName.CStr(), m_factoryIndex);
}

// Without a `this`, the arguments (obj, "a", 5) become self = obj, args = ("a", 5) and count 2. An
// empty call is handled apart, because argCount - 1 would wrap round to a huge count; its self is
// null, which callers have to check.
UIScriptBridge::MethodCall UIScriptBridge::AsMethod(const uikit::FunctionCall& call)
{
    if (call.thisValue)
        return MethodCall{call.thisValue, call.args, call.argCount};
    if (call.argCount == 0)
        return MethodCall{nullptr, call.args, 0};
    return MethodCall{&call.args[0], call.args + 1, call.argCount - 1};
}

int32_t UIScriptBridge::IntOf(const uikit::Value& value)
{
    switch (value.Type())
    {
    case uikit::kValueInt:
        return value.GetInt();
    case uikit::kValueUInt:
        return int32_t(value.GetUInt());
    case uikit::kValueNumber:
    {
        const double n = value.GetNumber();
        // Only NaN differs from itself. It is caught here because converting it to an integer is
        // undefined.
        if (!(n == n))
            return 0;
        // The limits are tested before the cast, which is undefined outside the int range: 3.9
        // gives 3, -3.9 gives -3 and 1e10 gives 2147483647.
        return n >= 2147483647.0 ? 2147483647 : n <= -2147483648.0 ? int32_t(-2147483647 - 1) : int32_t(n);
    }
    default:
        return 0;
    }
}

double UIScriptBridge::NumberOf(const uikit::Value& value)
{
    switch (value.Type())
    {
    case uikit::kValueInt:
        return double(value.GetInt());
    case uikit::kValueUInt:
        return double(value.GetUInt());
    case uikit::kValueNumber:
        return value.GetNumber();
    default:
        return 0.0;
    }
}

bool UIScriptBridge::TruthOf(const uikit::Value& value)
{
    switch (value.Type())
    {
    case uikit::kValueUndefined:
    case uikit::kValueNull:
        return false;
    case uikit::kValueBoolean:
        return value.GetBoolean();
    case uikit::kValueInt:
    case uikit::kValueUInt:
    case uikit::kValueNumber:
    {
        const double n = NumberOf(value);
        // NaN needs its own test, since NaN != 0.0 is true.
        return n == n && n != 0.0;
    }
    case uikit::kValueString:
        return value.GetString() && *value.GetString();
    case uikit::kValueWideString:
        return value.GetWideString() && *value.GetWideString();
    default:
        return true;
    }
}

const uikit::Value& UIScriptBridge::Arg(const MethodCall& call, uint32_t index)
{
    // Static, so that the returned reference stays valid and callers can read a missing argument
    // without checking the count.
    static const uikit::Value kUndefined{};
    return index < call.count ? call.args[index] : kUndefined;
}
}  // namespace movies
