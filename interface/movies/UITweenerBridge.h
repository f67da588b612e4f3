// The bridge of the script class "core.tweening.Tweener": the movie names a target, a duration,
// end values, a transition, a delay and a completion function, and every "enterFrame" moves the
// values one fixed step of 1/30 s. Start values are read at the first animated step (after the
// delay); the step after the duration is reached writes the exact end values and queues the
// completion, and the completions run after the step's loop, the last queued first. Records are
// reused (a free one has tag 0) before the array grows. Everything runs inside the kit movie,
// under its wrapper's lock.
#pragma once

#include "interface/kit/KitValue.h"
#include "interface/movies/UIEnterFrameHub.h"
#include "interface/movies/UIEasing.h"
#include "interface/movies/UIScriptBridge.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

namespace movies
{
class UITweenerBridge final : public UIScriptBridge, private UIFrameCallback
{
public:
    enum Method : uint32_t
    {
        kFactory,
        kAddTween,
        kRemoveAllTweens,
    };
    // The 32-bit float nearest 1/30.
    static constexpr float kStep = 0.033333335f;

    explicit UITweenerBridge(UIScriptBridgeRegistry& registry);
    ~UITweenerBridge() override;

    // Joins the hub's frame callbacks, then replaces the factory's method.
    bool Register() override;
    void Shutdown() override;
    void Call(const uikit::FunctionCall& call) override;

    // One step of every tween.
    void Step();
    uint32_t RunningCount() const;
    uint64_t CompletedCount() const { return m_completed; }
    // Over every movie of the process: tweens running and those finished, for the run's lines.
    static int64_t LiveTweens() { return s_live.load(std::memory_order_relaxed); }
    static uint64_t FinishedTweens() { return s_finished.load(std::memory_order_relaxed); }

private:
    struct Property
    {
        uikit::Value target;
        fStringA name;
        uint32_t kind;  // 0 to 8 display information, 9 a member
        bool hasStart = false;
        float start = 0.0f, end = 0.0f, change = 0.0f;
    };
    struct Tween
    {
        UIEasingFunction easing = nullptr;
        uikit::Value completion;
        int32_t tag = 0;
        float duration = 0.0f, delay = 0.0f, elapsed = 0.0f;
        fArray<Property> properties;
    };
    bool OnFrame() override;
    void AddTween(int32_t tag, const MethodCall& call);
    void Free(Tween& tween);
    void FreeAll();
    static uint32_t KindOf(const char* name);
    static float Read(const Property& p);
    static void Write(const Property& p, float value);

    fArray<Tween*> m_tweens;
    uint32_t m_nextTag = 1;
    bool m_registered = false;
    uint64_t m_completed = 0;
    static std::atomic<int64_t> s_live;
    static std::atomic<uint64_t> s_finished;
};
}  // namespace movies
