// The movies' pad claims: requests, per-movie contexts and the three kinds of control claim.
#include "interface/ui/UIButtonClaimManager.h"

#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/input/LogicalControlStates.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIMovieDefinition.h"
#include "interface/movies/UIMovieMessage.h"
#include "interface/ui/LuaUIWrapper.h"

#include <cmath>
#include <new>

namespace Kestro::UserInterface
{
namespace
{
// Turns logical control states into calls queued on movies. Movie events become pending requests,
// which Advance applies before it polls; the names an opening wrapper's movie declares are claimed
// at once instead. Both routes reach Rebuild, which binds the movie's claim objects to a fresh
// control context. From then on each Poll reads its state and sends through the manager. The
// claims hold bare pointers into the context, so it is let go only through DropContext, which
// clears them first.
constexpr const char* kAnalogueNames[] = {"Scaleform_Left_Analog_XAxis",  "Scaleform_Left_Analog_YAxis",
                                          "Scaleform_Right_Analog_XAxis", "Scaleform_Right_Analog_YAxis",
                                          "Scaleform_Left_Analog_Trigger", "Scaleform_Right_Analog_Trigger"};

// The held flag lets a release go out only after a press this claim has sent on. It belongs to the
// claim and not to the context, so it outlives a rebind: Rebuild reuses the object for a name that
// stays claimed.
class ButtonClaim final : public UIControlClaim
{
public:
    using UIControlClaim::UIControlClaim;
    void Rebind(ControlContext* context) override
    {
        m_button = context && !m_name.IsNull() ? context->GetButton(m_name.GetText()) : nullptr;
    }
    bool HasState() const override { return m_button != nullptr; }
    void Poll(movies::UIMovie* movie, UIButtonClaimManager& manager) override
    {
        if (!m_button)
            return;
        if (m_button->IsPressed())
        {
            manager.SendButton(movie, manager.PressedName(), m_name);
            m_held = true;
        }
        // Tested apart from the press, not as its else: a state that reports pressed but is no
        // longer down gets both calls in one poll, the press first.
        if (!m_button->IsDown() && m_held)
        {
            manager.SendButton(movie, manager.ReleasedName(), m_name);
            m_held = false;
        }
    }

private:
    ILogicalButton* m_button = nullptr;
    bool m_held = false;
};

// Sends the value itself whenever its magnitude reaches the threshold, without comparing it to the
// last one: a stick held at -0.5 sends -0.5 on each poll, while 0.05 sends nothing.
class AnalogueClaim final : public UIControlClaim
{
public:
    using UIControlClaim::UIControlClaim;
    void Rebind(ControlContext* context) override
    {
        m_value = context && !m_name.IsNull() ? context->GetValue(m_name.GetText()) : nullptr;
    }
    bool HasState() const override { return m_value != nullptr; }
    void Poll(movies::UIMovie* movie, UIButtonClaimManager& manager) override
    {
        if (!m_value)
            return;
        m_last = m_value->GetValue();
        if (std::fabs(m_last) >= UIButtonClaimManager::kAnalogueThreshold)
            manager.SendAnalogue(movie, m_name, m_last);
    }

private:
    ILogicalValue* m_value = nullptr;
    float m_last = 0.0f;
};

// Makes two buttons out of one axis by watching its value cross +0.2 and -0.2 between polls.
// m_name is the axis that is read; the positive and negative names are only what the movie is
// told.
class AxisButtonsClaim final : public UIControlClaim
{
public:
    AxisButtonsClaim(const SymbolHandle& name, const SymbolHandle& positive, const SymbolHandle& negative)
        : UIControlClaim(name), m_positive(positive), m_negative(negative)
    {
    }
    void Rebind(ControlContext* context) override
    {
        m_value = context && !m_name.IsNull() ? context->GetValue(m_name.GetText()) : nullptr;
    }
    bool HasState() const override { return m_value != nullptr; }
    // The held flags follow the axis whether or not the movie hears of it.
    void Poll(movies::UIMovie* movie, UIButtonClaimManager& manager) override
    {
        if (!m_value)
            return;
        const float t = UIButtonClaimManager::kAxisThreshold;
        const float p = m_last, v = m_value->GetValue();
        m_last = v;
        // A crossing makes the press, not the level: 0.0 then -0.5 presses the negative name, and
        // a next value of -0.6 sends nothing because the previous one was already past -0.2.
        if (p > -t && v < -t)
        {
            manager.SendButton(movie, manager.PressedName(), m_negative);
            m_negativeHeld = true;
        }
        else if (p < t && v > t)
        {
            manager.SendButton(movie, manager.PressedName(), m_positive);
            m_positiveHeld = true;
        }
        // Kept apart from the press tests so that one poll can do both. Going from 0.5 to -0.5
        // presses the negative name above and then releases the positive one here.
        if (p < -t && v > -t && m_negativeHeld)
        {
            manager.SendButton(movie, manager.ReleasedName(), m_negative);
            m_negativeHeld = false;
        }
        else if (p > t && v < t && m_positiveHeld)
        {
            manager.SendButton(movie, manager.ReleasedName(), m_positive);
            m_positiveHeld = false;
        }
    }

private:
    ILogicalValue* m_value = nullptr;
    float m_last = 0.0f;
    SymbolHandle m_positive, m_negative;
    bool m_positiveHeld = false, m_negativeHeld = false;
};
}  // namespace

UIButtonClaimManager::UIButtonClaimManager(movies::InterfaceMovieManager* router, ControlContextFactory* factory)
    : m_router(router), m_factory(factory), m_claimName(kClaimEvent), m_releaseName(kReleaseEvent),
      m_analogueInput("OnGamepadAnalogueInput"), m_pressed("OnGamepadButtonPressed"),
      m_released("OnGamepadButtonReleased")
{
    // The first name of each pair answers to positive values, the order AxisButtonsClaim takes
    // them in: 0.5 on the Y axis presses Scaleform_DPadUp.
    m_axes.Insert(SymbolHandle("Scaleform_Analog_DPad_XAxis"),
                  {SymbolHandle("Scaleform_DPadRight"), SymbolHandle("Scaleform_DPadLeft")});
    m_axes.Insert(SymbolHandle("Scaleform_Analog_DPad_YAxis"),
                  {SymbolHandle("Scaleform_DPadUp"), SymbolHandle("Scaleform_DPadDown")});
    for (const char* name : kAnalogueNames)
        m_analogue.Insert(SymbolHandle(name));
    if (m_router)
    {
        m_router->RegisterEventHandler(m_claimName, this);
        m_router->RegisterEventHandler(m_releaseName, this);
    }
}

UIButtonClaimManager::~UIButtonClaimManager()
{
    // An event is unbound only if this object is still its handler, so one registered later under
    // the same name keeps its place.
    if (m_router)
        for (const SymbolHandle* name : {&m_claimName, &m_releaseName})
            if (m_router->FindEventHandler(*name) == this)
                m_router->RegisterEventHandler(*name, nullptr);
    for (Request* request : m_pending)
        delete request;
    m_pending.Clear();
    // RemoveClaims erases the entry it is given, so taking the first key again each time avoids
    // walking a map that is changing.
    while (!m_claims.IsEmpty())
        RemoveClaims(m_claims.Begin()->Key());
}

void UIButtonClaimManager::OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data)
{
    if (name != m_claimName && name != m_releaseName)
        return;
    auto* request = new (std::nothrow) Request{name == m_claimName, {}, movie};
    if (!request)
        return;
    // The set folds repeated names into one. Data that is not an array leaves the request without
    // names, but it is still queued: a movie with claims is then rebuilt with the same names, and
    // one without ends up with no record.
    if (data && data->GetKind() == UIDataValue::kArray)
        for (uint32_t i = 0; i < data->Count(); ++i)
            if (UIDataValue* element = data->At(i))
                request->names.Insert(SymbolHandle(element->GetString().CStr()));
    m_pending.PushBack(request);
}

// Requests go first, so a name claimed since the last call is already polled in this one.
// OnMovieEvent only appends to m_pending, so an event arriving during the polling loop leaves the
// map being walked unchanged.
void UIButtonClaimManager::Advance()
{
    ApplyPending();
    for (auto& entry : m_claims)
    {
        movies::UIMovie* movie = entry.Key();
        // A movie that is not ready keeps its claims and context, but its held flags and last axis
        // values stand still until it is polled again.
        if (!IsAdvancing(movie))
            continue;
        for (auto& control : entry.Value()->controls)
            control.Value()->Poll(movie, *this);
    }
}

void UIButtonClaimManager::ApplyPending()
{
    // Applying may not add requests (events arrive from movies, not from here), but walk by index.
    for (uint64_t i = 0; i < m_pending.Count(); ++i)
    {
        Apply(*m_pending[i]);
        delete m_pending[i];
    }
    m_pending.Clear();
}

// Requests take effect in order of arrival: a claim of A and B followed by a release of A leaves
// B, with a rebuild for each request.
void UIButtonClaimManager::Apply(Request& request)
{
    MovieClaims** found = m_claims.FindValue(request.movie);
    if (!found)
    {
        if (!request.claim)
            return;
        auto* claims = new (std::nothrow) MovieClaims();
        if (!claims)
            return;
        // Read once, when the record is made; later requests for the same movie keep these values.
        claims->globalInput = GlobalInput(request.movie);
        claims->priority = InputPriority(request.movie);
        found = &m_claims.Insert(request.movie, claims).first->Value();
    }
    else
        DropContext(**found);
    MovieClaims& claims = **found;
    for (auto& name : request.names)
    {
        if (request.claim)
            claims.names.Insert(name.key);
        else
            claims.names.EraseKey(name.key);
    }
    // A record without names is not kept. RemoveClaims deletes the object that claims refers to,
    // so nothing may use it after that call.
    if (claims.names.Size())
        Rebuild(request.movie, claims);
    else
        RemoveClaims(request.movie);
}

// The two tables are asked first and any name in neither becomes a button. Null when out of
// memory, which Rebuild skips.
UIControlClaim* UIButtonClaimManager::MakeClaim(const SymbolHandle& name) const
{
    if (m_analogue.Contains(name))
        return new (std::nothrow) AnalogueClaim(name);
    if (const auto* axis = m_axes.FindValue(name))
        return new (std::nothrow) AxisButtonsClaim(name, axis->first, axis->second);
    return new (std::nothrow) ButtonClaim(name);
}

// Undoes Rebuild's work on the context: Unregister answers Register and Release answers AddRef.
// Without a context it does nothing, so Apply and Rebuild can both call it for the same request.
void UIButtonClaimManager::DropContext(MovieClaims& claims)
{
    if (!claims.context)
        return;
    // The claims keep pointers into the context's states: they are rebound or destroyed before
    // anything polls them again.
    for (auto& control : claims.controls)
        control.Value()->Rebind(nullptr);
    claims.context->Unregister();
    claims.context->Release();
    claims.context = nullptr;
}

// Gives the movie a new context and makes its controls match its names. Existing claims are moved
// over, not made again, to keep their held flags and last values. With controls A and B and names
// B and C, B is moved, C is made and A is deleted.
void UIButtonClaimManager::Rebuild(movies::UIMovie* movie, MovieClaims& claims)
{
    DropContext(claims);
    // The player manager is the application's: a movie's pads are every device's here.
    ControlContext* context = m_factory ? m_factory->CreateGlobalContext(ContextName(movie), claims.priority) : nullptr;
    if (context)
    {
        // The record's own reference, held until DropContext.
        context->AddRef();
        ++m_contextsMade;
    }
    fTreeMap<SymbolHandle, UIControlClaim*> controls;
    for (auto& entry : claims.names)
    {
        UIControlClaim* control = nullptr;
        if (UIControlClaim** old = claims.controls.FindValue(entry.key))
        {
            control = *old;
            // Taking the claim out of the old map marks it as still wanted; whatever remains there
            // after the loop is deleted.
            claims.controls.EraseKey(entry.key);
        }
        else
            control = MakeClaim(entry.key);
        // The name stays in claims.names, so a later rebuild tries again to make its claim.
        if (!control)
            continue;
        control->Rebind(context);
        controls.Insert(entry.key, control);
    }
    for (auto& left : claims.controls)
        delete left.Value();
    claims.controls.Clear();
    for (auto& entry : controls)
        claims.controls.Insert(entry.Key(), entry.Value());
    if (context)
        context->Register();
    claims.context = context;
}

void UIButtonClaimManager::RemoveClaims(movies::UIMovie* movie)
{
    MovieClaims** found = m_claims.FindValue(movie);
    if (!found)
        return;
    // The pointer is copied out because found points into the entry that the next line erases.
    MovieClaims* claims = *found;
    m_claims.EraseKey(movie);
    DropContext(*claims);
    for (auto& control : claims->controls)
        delete control.Value();
    delete claims;
}

// Pending requests hold the bare movie pointer, so one left behind would later be applied to a
// movie that is gone. The others close up in order: with A, B, A, C pending, forgetting A leaves
// B, C and kept at 2.
void UIButtonClaimManager::ForgetMovie(movies::UIMovie* movie)
{
    RemoveClaims(movie);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_pending.Count(); ++i)
    {
        if (m_pending[i]->movie == movie)
            delete m_pending[i];
        else
            m_pending[kept++] = m_pending[i];
    }
    m_pending.Resize(kept);
}

// Acts at once, without waiting for Advance. An empty set returns before RemoveClaims, so existing
// claims stay. Requests still pending are untouched and are applied on top later.
void UIButtonClaimManager::ClaimDeclared(movies::UIMovie* movie, const fTreeSet<SymbolHandle>& names, bool globalInput,
                                         int32_t priority)
{
    if (!names.Size())
        return;
    // A record the movie still has (loaded again without a close) gives way to the declared one.
    RemoveClaims(movie);
    auto* claims = new (std::nothrow) MovieClaims();
    if (!claims)
        return;
    for (auto& name : names)
        claims->names.Insert(name.key);
    claims->globalInput = globalInput;
    claims->priority = priority;
    m_claims.Insert(movie, claims);
    Rebuild(movie, *claims);
}

void UIButtonClaimManager::OnGUIWrapperOpen(LuaUIWrapper* wrapper)
{
    movies::UIMovie* movie = wrapper ? wrapper->Movie() : nullptr;
    if (!movie || movie->DeclaredControls().IsEmpty())
        return;
    fTreeSet<SymbolHandle> names;
    for (auto& entry : movie->DeclaredControls())
        names.Insert(entry.Key());
    ClaimDeclared(movie, names, GlobalInput(movie), InputPriority(movie));
}

void UIButtonClaimManager::OnGUIWrapperClosed(LuaUIWrapper* wrapper)
{
    if (wrapper && wrapper->Movie())
        ForgetMovie(wrapper->Movie());
}

void UIButtonClaimManager::SendButton(movies::UIMovie* movie, const SymbolHandle& function, const SymbolHandle& control)
{
    // Advance has made this test already, but the method is public, and Invoke uses the movie
    // without a null check.
    if (!IsAdvancing(movie))
        return;
    UIDataValueRef args = UIDataValue::CreateArray(1);
    UIDataValue::ArrayAppend(args, UIDataValue::CreateString(control.IsNull() ? "" : control.GetText()));
    Invoke(movie, function, static_cast<UIDataValueRef&&>(args));
}

void UIButtonClaimManager::SendAnalogue(movies::UIMovie* movie, const SymbolHandle& control, float value)
{
    if (!IsAdvancing(movie))
        return;
    UIDataValueRef args = UIDataValue::CreateArray(2);
    UIDataValue::ArrayAppend(args, UIDataValue::CreateString(control.IsNull() ? "" : control.GetText()));
    UIDataValue::ArrayAppend(args, UIDataValue::CreateNumber(value));
    Invoke(movie, m_analogueInput, static_cast<UIDataValueRef&&>(args));
}

// Counts claim objects, not names, so a name whose claim could not be allocated is left out.
uint32_t UIButtonClaimManager::ClaimCount(movies::UIMovie* movie) const
{
    MovieClaims* const* found = m_claims.FindValue(movie);
    return found ? uint32_t((*found)->controls.Size()) : 0u;
}

// The pointer is lent without a reference added; the next rebuild or removal releases the
// manager's own.
ControlContext* UIButtonClaimManager::ContextOf(movies::UIMovie* movie) const
{
    MovieClaims* const* found = m_claims.FindValue(movie);
    return found ? (*found)->context : nullptr;
}

const UIControlClaim* UIButtonClaimManager::FindClaim(movies::UIMovie* movie, const SymbolHandle& name) const
{
    MovieClaims* const* found = m_claims.FindValue(movie);
    UIControlClaim* const* claim = found ? (*found)->controls.FindValue(name) : nullptr;
    return claim ? *claim : nullptr;
}

bool UIButtonClaimManager::IsAdvancing(movies::UIMovie* movie)
{
    return movie && movie->Ready();
}

bool UIButtonClaimManager::GlobalInput(movies::UIMovie* movie)
{
    return movie && movie->OptionSet(movies::UIMovieDefinitionRecord::kGlobalInput);
}

int32_t UIButtonClaimManager::InputPriority(movies::UIMovie* movie)
{
    const int32_t priority = movie ? movie->InputPriority() : 0;
    // Negative priorities become 0: -3 gives 0, while 5 stays 5.
    return priority < 0 ? 0 : priority;
}

fStringA UIButtonClaimManager::ContextName(movies::UIMovie* movie)
{
    return fStringA(movie && !movie->Name().IsNull() ? movie->Name().GetText() : "UIMovie");
}

void UIButtonClaimManager::Invoke(movies::UIMovie* movie, const SymbolHandle& function, UIDataValueRef args)
{
    // The call is queued on the movie as a message; if that cannot be allocated, the call is
    // dropped.
    if (auto* message = new (std::nothrow) movies::UINamedMessage(function, static_cast<UIDataValueRef&&>(args)))
        movie->Enqueue(message);
}
}  // namespace Kestro::UserInterface
