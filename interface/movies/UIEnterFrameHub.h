// The bridge with no script class: it listens to the root's "enterFrame" and runs its frame
// callbacks once per frame, in address order; a callback answering false leaves the set. The
// tweening and particle bridges own one callback each.
#pragma once

#include "interface/movies/UIScriptBridge.h"
#include "kestro/src/core/containers/fTreeMap.h"

namespace movies
{
class UIFrameCallback
{
public:
    virtual ~UIFrameCallback() = default;
    // False asks to be removed.
    virtual bool OnFrame() = 0;
};

class UIEnterFrameHub final : public UIScriptBridge
{
public:
    explicit UIEnterFrameHub(UIScriptBridgeRegistry& registry) : UIScriptBridge(registry) {}

    // False when the root has no "addEventListener".
    bool Register() override;
    void Shutdown() override { m_callbacks.Clear(); }
    // Index 0: one "enterFrame".
    void Call(const uikit::FunctionCall& call) override;

    // Adding one twice changes nothing.
    void AddCallback(UIFrameCallback* callback) { m_callbacks.FindOrAdd(callback); }
    void RemoveCallback(UIFrameCallback* callback) { m_callbacks.EraseKey(callback); }
    uint32_t CallbackCount() const { return uint32_t(m_callbacks.Size()); }

private:
    fTreeMap<UIFrameCallback*, uint8_t> m_callbacks;
};
}  // namespace movies
