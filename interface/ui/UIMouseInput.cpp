/*
 * Turns the pointer and three logical buttons into one mouse state per frame and delivers it to
 * the interface movies. Offer decides which movie lies under the position and which one was just
 * left; Update then samples position, buttons and wheel into m_state, and Dispatch sends that
 * state to those two movies. The order Offer, Update, Dispatch matters, because Update reads
 * m_left and Dispatch clears it. A button pressed while the claim is held locks the claim until
 * its release or until Stop.
 */
#include "interface/ui/UIMouseInput.h"

#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/input/LogicalControlStates.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/UIMovie.h"

#include <cmath>
#include <cstdio>

namespace ui
{
UIMouseInput::UIMouseInput(movies::InterfaceMovieManager* manager, Pointer* pointer)
    : m_manager(manager), m_pointer(pointer)
{
    if (m_pointer)
        m_pointer->SetClaimant(kClaimSlot, this);
}

UIMouseInput::~UIMouseInput()
{
    // Stop comes first, so that locks still raised are lowered before the claim slot is given up.
    Stop();
    if (m_pointer)
        m_pointer->ClearClaimant(kClaimSlot);
}

void UIMouseInput::Start(ControlContextFactory& factory)
{
    if (m_started)
        return;
    ControlContext* context = factory.CreateGlobalContext(fStringA(kContextName), kContextPriority);
    ILogicalButton* buttons[kButtonCount] = {};
    if (context)
    {
        // Held until Stop, because the button pointers fetched below belong to the context.
        context->AddRef();
        for (int32_t i = 0; i < kButtonCount; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof name, "Mouse_Button%d", int(i + 1));
            buttons[i] = context->GetButton(name);
        }
    }
    // Without a context the array is all null, and the input still counts as started.
    StartWithButtons(buttons);
    m_context = context;
    if (m_context)
        m_context->Register();
}

void UIMouseInput::StartWithButtons(ILogicalButton* const (&buttons)[kButtonCount])
{
    if (m_started)
        return;
    m_buttons.Clear();
    for (int32_t i = 0; i < kButtonCount; ++i)
        m_buttons.Insert(i, ButtonRecord{buttons[i], false, false});
    m_started = true;
}

void UIMouseInput::Stop()
{
    if (!m_started)
        return;
    // A button still held gets no release through Update any more, so its lock is lowered here.
    for (auto& entry : m_buttons)
        if (entry.Value().locked && m_pointer)
            m_pointer->UnlockClaim();
    m_buttons.Clear();
    if (m_context)
    {
        // The states go with the context once the control system no longer holds them.
        m_context->Unregister();
        m_context->Release();
        m_context = nullptr;
    }
    m_started = false;
}

bool UIMouseInput::Offer(float u, float v)
{
    movies::UIMovie* movie = MovieAt(u, v);
    // Going from movie A to B gives m_left = A and m_under = B; another offer over B clears
    // m_left, so a leave lasts for one offer.
    m_left = movie != m_under ? m_under : nullptr;
    m_under = movie;
    return movie != nullptr;
}

movies::UIMovie* UIMouseInput::MovieAt(float u, float v)
{
    return m_manager ? m_manager->HitTest(u, v) : nullptr;
}

void UIMouseInput::Update()
{
    UIMouseState& s = m_state;
    float u = 0.0f, v = 0.0f;
    const bool has = m_pointer && m_pointer->GetPositionUV(u, v);
    const bool claimed = m_pointer && m_pointer->IsClaimant(kClaimSlot);
    // A movie just left still needs a last state with a position, even when the claim has gone
    // with the move.
    if (has && (claimed || m_left))
    {
        // Compared here because s.x and s.y are overwritten below.
        s.moved = u != s.x || v != s.y;
        s.inside = true;
    }
    else
    {
        s.inside = false;
        s.moved = false;
    }
    s.x = u, s.y = v;
    s.buttonChanges.Clear();
    for (auto& entry : m_buttons)
    {
        ButtonRecord& record = entry.Value();
        // A button the controls lack is never down.
        const bool pressed = s.inside && record.button && record.button->IsDown();
        // Only changes are recorded: a button held for three frames gives one entry, in the first.
        // When s.inside turns false, a held button is reported as released.
        if (pressed == record.pressed)
            continue;
        s.buttonChanges.Insert(entry.Key(), pressed ? 1u : 0u);
        if (pressed && claimed && m_pointer)
        {
            m_pointer->LockClaim();
            record.locked = true;
        }
        else if (!pressed && record.locked && m_pointer)
        {
            m_pointer->UnlockClaim();
            record.locked = false;
        }
        record.pressed = pressed;
    }
    s.wheel = m_pointer ? m_pointer->GetWheelDelta() : 0.0f;
    s.wheelMoved = s.wheel != 0.0f || std::isnan(s.wheel);
}

void UIMouseInput::Dispatch(movies::UIMovie* movie)
{
    if (!movie)
        return;
    if (movie == m_under)
        Deliver(movie, m_state, true);
    if (movie == m_left)
    {
        Deliver(movie, m_state, false);
        m_left = nullptr;
    }
}

void UIMouseInput::Deliver(movies::UIMovie* movie, const UIMouseState& state, bool inside)
{
    movies::UIMovie::Pointer pointer;
    pointer.active = true;
    pointer.x = state.x, pointer.y = state.y;
    pointer.wheel = state.wheelMoved;
    pointer.wheelDelta = state.wheel;
    for (const auto& change : state.buttonChanges)
        pointer.buttons.Insert(uint32_t(change.Key()), uint8_t(change.value));
    movie->ForwardPointerInput(&pointer, 1, inside);
}
}  // namespace ui
