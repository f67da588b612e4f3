// The mouse for the interface movies. It holds claim slot 0 of the pointer: offered the pointer
// each frame, it takes it wherever a movie that takes the mouse lies under it. Once a frame it
// builds one pointer state (inside the interface or not, window position, movement, wheel, the
// frame's button presses and releases) and, as the movie manager's mouse dispatcher, hands it to
// the movie under the pointer and a last time, as "not inside", to the movie the pointer has just
// left. Buttons 1 to 3 are the logical buttons "Mouse_Button1" to "Mouse_Button3" of a context of
// its own, "UITestWorld" (priority 5, every device).
// Threads: the frame thread. Dispatch runs inside the movie manager's update under its open lock;
// Offer inside the pointer's update; Update in the interface's frame step.
#pragma once

#include "interface/input/Pointer.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

class ControlContext;
class ControlContextFactory;
class ILogicalButton;

namespace movies
{
class InterfaceMovieManager;
class UIMovie;
}  // namespace movies

namespace ui
{
struct UIMouseState
{
    bool inside = true;
    bool moved = false;
    float x = 0.5f, y = 0.5f;  // window-relative, 0..1
    bool wheelMoved = false;
    float wheel = 0.0f;
    // Button index (0 to 2) to 1 for a press, 0 for a release, this frame only.
    fTreeMap<int32_t, uint32_t> buttonChanges;
};

class UIMouseInput : public movies::UIMovieDispatcher, private PointerClaimHandler
{
public:
    static constexpr int32_t kClaimSlot = 0;
    static constexpr int32_t kButtonCount = 3;
    static constexpr int32_t kContextPriority = 5;
    static constexpr const char* kContextName = "UITestWorld";

    // Takes claim slot 0 of the pointer until destroyed; the manager may be null (no movie is
    // ever under the pointer then).
    UIMouseInput(movies::InterfaceMovieManager* manager, Pointer* pointer);
    ~UIMouseInput() override;
    UIMouseInput(const UIMouseInput&) = delete;
    UIMouseInput& operator=(const UIMouseInput&) = delete;

    // Makes and registers the context and takes its three buttons; a name the controls lack
    // gives no button, which reads as never down. Started twice, the first start stands.
    void Start(ControlContextFactory& factory);
    // The buttons without a context of its own (the caller keeps them alive until Stop).
    void StartWithButtons(ILogicalButton* const (&buttons)[kButtonCount]);
    // Releases the buttons and the context; claim locks this input raised are lowered.
    void Stop();
    bool Started() const { return m_started; }

    // Once a frame, after the pointer's update and before the movie manager's.
    void Update();
    // The movie manager's mouse dispatch: the movie under the pointer gets the state as inside,
    // the movie just left gets it as not inside (once).
    void Dispatch(movies::UIMovie* movie) override;

    const UIMouseState& State() const { return m_state; }
    movies::UIMovie* MovieUnderPointer() const { return m_under; }
    movies::UIMovie* MovieJustLeft() const { return m_left; }

protected:
    // The opened movie taking the mouse under the window position, or null.
    virtual movies::UIMovie* MovieAt(float u, float v);
    virtual void Deliver(movies::UIMovie* movie, const UIMouseState& state, bool inside);

private:
    bool Offer(float u, float v) override;

    struct ButtonRecord
    {
        ILogicalButton* button = nullptr;
        bool pressed = false;
        // Whether this press raised the pointer's claim lock: only a lock raised here is lowered,
        // so a press made outside the claim and released inside it cannot unbalance the count.
        bool locked = false;
    };

    movies::InterfaceMovieManager* m_manager;
    Pointer* m_pointer;
    ControlContext* m_context = nullptr;
    fTreeMap<int32_t, ButtonRecord> m_buttons;
    bool m_started = false;
    movies::UIMovie* m_under = nullptr;
    movies::UIMovie* m_left = nullptr;
    UIMouseState m_state;
};
}  // namespace ui
