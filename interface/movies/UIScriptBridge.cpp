// The bridge base: factory lookup and native functions.
#include "interface/movies/UIScriptBridge.h"

#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIScriptBridgeRegistry.h"

#include <new>

namespace movies
{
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
    const fStringA factoryName = String::Format("%s.%sFactory", m_package.CStr(), m_className.CStr());
    uikit::Value factory, object, method;
    if (!instance->GetDefinitionByName(factoryName.CStr(), &factory) || !instance->GetMember(factory, "instance", &object))
        return false;
    const uint32_t type = object.Type();
    if (type != uikit::kValueObject && type != uikit::kValueArray && type != uikit::kValueDisplayObject &&
        type != uikit::kValueClosure)
        return false;
    const fStringA methodName = String::Format("get%sObject", m_className.CStr());
    if (!instance->GetMember(object, methodName.CStr(), &method))
        return false;
    return AddNativeMethod(object, methodName.CStr(), m_factoryIndex);
}
}  // namespace movies
