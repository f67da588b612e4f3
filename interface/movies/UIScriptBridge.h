// The program side of one script class a movie's scripts use, for one movie. The movie ships a
// factory class "<package>.<class>Factory" whose static "instance" has a method
// "get<class>Object"; registration replaces that method by a native function of the bridge, and
// every native function of the bridge reaches Call with its method index. Owned by the movie's
// bridge registry.
// The function handler behind the bridge's native functions outlives the bridge: the movie's
// scripts may keep the functions, which then do nothing (the registry frees the handlers once
// the kit movie has gone).
#pragma once

#include "interface/kit/KitValue.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace movies
{
class MovieInstance;
class UIMovie;
class UIScriptBridge;
class UIScriptBridgeRegistry;

class UIBridgeFunctionHandler final : public uikit::FunctionHandler
{
public:
    explicit UIBridgeFunctionHandler(UIScriptBridge* bridge) : m_bridge(bridge) {}
    void Call(const uikit::FunctionCall& call) override;
    void Detach() { m_bridge = nullptr; }

private:
    UIScriptBridge* m_bridge;
};

class UIScriptBridge
{
public:
    explicit UIScriptBridge(UIScriptBridgeRegistry& registry);
    virtual ~UIScriptBridge();
    UIScriptBridge(const UIScriptBridge&) = delete;
    UIScriptBridge& operator=(const UIScriptBridge&) = delete;

    // Replaces the factory's method; false when the factory class, its "instance" or the method
    // is missing (nothing is changed then).
    virtual bool Register();
    virtual void Shutdown() = 0;
    virtual void Call(const uikit::FunctionCall& call) = 0;
    virtual void Update(float seconds) {}

    // A native function of this bridge with the index stored as the object's member.
    bool AddNativeMethod(const uikit::Value& object, const char* name, uint32_t index);
    bool CreateNativeFunction(uikit::Value* out, uint32_t index);

    UIScriptBridgeRegistry& Registry() const { return m_registry; }
    UIMovie* Movie() const;
    MovieInstance* Instance() const;
    const fStringA& Package() const { return m_package; }
    const fStringA& ClassName() const { return m_className; }
    uint32_t FactoryIndex() const { return m_factoryIndex; }

    static uint32_t MethodIndex(const uikit::FunctionCall& call)
    {
        return uint32_t(reinterpret_cast<uintptr_t>(call.userData));
    }

    // A method call's receiver and its own arguments: the kit passes the receiver of
    // "object:method(...)" as the first argument when it gives no `this` of its own.
    struct MethodCall
    {
        const uikit::Value* self;
        const uikit::Value* args;
        uint32_t count;
    };
    static MethodCall AsMethod(const uikit::FunctionCall& call);
    // Script numbers as the bridges read them: Int and UInt by value, a Number truncated towards
    // zero (saturated), anything else 0.
    static int32_t IntOf(const uikit::Value& value);
    // Int, UInt and Number by value, anything else 0.
    static double NumberOf(const uikit::Value& value);
    // The script's truth of a value: false for undefined, null, false, 0, NaN and "".
    static bool TruthOf(const uikit::Value& value);
    // Undefined past the last argument.
    static const uikit::Value& Arg(const MethodCall& call, uint32_t index);

protected:
    fStringA m_package;
    fStringA m_className;
    uint32_t m_factoryIndex = 0;

private:
    UIScriptBridgeRegistry& m_registry;
    UIBridgeFunctionHandler* m_handler;
};
}  // namespace movies
