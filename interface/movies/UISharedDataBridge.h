// The bridge of the script class "core.util.SharedData": each object its factory method returns
// stands for one named shared object of the manager's store, and its methods ("release",
// "isReady", "addListener", "removeListener", "setProperty", "getProperty", called as
// object:method(...)) map one to one onto the store, with this bridge as the movie's listener.
// Each frame's update delivers the committed changes to the movie's functions. When the movie
// unloads the bridge leaves every object it joined, so no function of a gone script state stays
// in the store. Native calls run inside the movie's kit call, under its wrapper's lock.
#pragma once

#include "interface/movies/UISharedObjectStore.h"
#include "interface/movies/UIScriptBridge.h"

namespace movies
{
class UISharedDataBridge final : public UIScriptBridge, public UISharedObjectClient
{
public:
    enum Method : uint32_t
    {
        kFactory,
        kRelease,
        kIsReady,
        kAddListener,
        kRemoveListener,
        kSetProperty,
        kGetProperty,
        kMethodCount,
    };
    static const char* const kMethodNames[kMethodCount];

    explicit UISharedDataBridge(UIScriptBridgeRegistry& registry);
    ~UISharedDataBridge() override;

    void Shutdown() override;
    void Call(const uikit::FunctionCall& call) override;
    // The store's changes of this frame to the movie's functions.
    void Update(float seconds) override;
    void CallSharedFunction(const uikit::Value& function, const UIDataValueRef& value) override;

private:
    UISharedObjectStore* Store() const;
    // The movie's listener identity: the client's own address, the one its property listeners
    // and RemoveClient use.
    UISharedObjectStore::Listener Identity() const { return static_cast<const UISharedObjectClient*>(this); }
    // The shared object's name from the receiver's "id"; null when it has none.
    static SymbolHandle ObjectName(const uikit::Value* self);
};
}  // namespace movies
