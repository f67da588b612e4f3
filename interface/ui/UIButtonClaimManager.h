// Game-pad controls for movies. A movie names the logical controls it wants (declared in its
// definition, claimed when its wrapper opens, or sent as "UI Claim Buttons" and "UI Release
// Buttons"); the manager gives each such movie a control context of its own at the movie's input
// priority and, in the interface manager's Advance, polls the claimed controls and calls the
// movie's "OnGamepadButtonPressed", "OnGamepadButtonReleased" and "OnGamepadAnalogueInput".
// The D-pad axes press and release their two direction names at +-0.2; the analogue names report
// every frame from 0.12; any other name is a button. A name the controls lack holds no state: it
// polls as never pressed and 0 until a later rebuild finds one.
// Requests wait for the next Advance, so claims and contexts change only on the thread that runs
// it (the main script state's). No locks.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "interface/ui/LuaUIManager.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>
#include <utility>

class ControlContext;
class ControlContextFactory;

namespace movies
{
class InterfaceMovieManager;
class UIMovie;
}  // namespace movies

namespace Kestro::UserInterface
{
class UIButtonClaimManager;

class UIControlClaim
{
public:
    explicit UIControlClaim(const SymbolHandle& name) : m_name(name) {}
    virtual ~UIControlClaim() = default;
    // Fetches the claim's state again by name from the context (null: none).
    virtual void Rebind(ControlContext* context) = 0;
    virtual void Poll(movies::UIMovie* movie, UIButtonClaimManager& manager) = 0;
    const SymbolHandle& Name() const { return m_name; }
    virtual bool HasState() const = 0;

protected:
    SymbolHandle m_name;
};

class UIButtonClaimManager : public UIManagerListener, public movies::UIGameEventHandler
{
public:
    static constexpr float kAxisThreshold = 0.2f;
    static constexpr float kAnalogueThreshold = 0.12f;
    static constexpr const char* kClaimEvent = "UI Claim Buttons";
    static constexpr const char* kReleaseEvent = "UI Release Buttons";

    // Binds both events with the router (null: none); contexts come from the factory (null: no
    // context, every claim polls as idle).
    UIButtonClaimManager(movies::InterfaceMovieManager* router, ControlContextFactory* factory);
    ~UIButtonClaimManager() override;
    UIButtonClaimManager(const UIButtonClaimManager&) = delete;
    UIButtonClaimManager& operator=(const UIButtonClaimManager&) = delete;

    // A request of the event's names (an array of strings), applied at the next Advance.
    void OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) override;
    void Advance() override;
    void OnGUIWrapperOpen(LuaUIWrapper* wrapper) override;
    void OnGUIWrapperClosed(LuaUIWrapper* wrapper) override;
    void OnMovieRemoved(movies::UIMovie* movie) override { ForgetMovie(movie); }
    // The movie's claims and its pending requests go (its wrapper closed or the movie went).
    void ForgetMovie(movies::UIMovie* movie);
    // Claims from the movie's declared names, replacing any it had.
    void ClaimDeclared(movies::UIMovie* movie, const fTreeSet<SymbolHandle>& names, bool globalInput,
                       int32_t priority);

    // The movie functions; only advancing movies are called.
    void SendButton(movies::UIMovie* movie, const SymbolHandle& function, const SymbolHandle& control);
    void SendAnalogue(movies::UIMovie* movie, const SymbolHandle& control, float value);
    const SymbolHandle& PressedName() const { return m_pressed; }
    const SymbolHandle& ReleasedName() const { return m_released; }

    bool HasClaims(movies::UIMovie* movie) const { return m_claims.Contains(movie); }
    uint32_t ClaimCount(movies::UIMovie* movie) const;
    ControlContext* ContextOf(movies::UIMovie* movie) const;
    const UIControlClaim* FindClaim(movies::UIMovie* movie, const SymbolHandle& name) const;
    uint32_t PendingCount() const { return uint32_t(m_pending.Count()); }
    uint64_t ContextsMade() const { return m_contextsMade; }

protected:
    // The movie's face; tests give movies that are only tags.
    virtual bool IsAdvancing(movies::UIMovie* movie);
    virtual bool GlobalInput(movies::UIMovie* movie);
    virtual int32_t InputPriority(movies::UIMovie* movie);
    // The name its context takes.
    virtual fStringA ContextName(movies::UIMovie* movie);
    virtual void Invoke(movies::UIMovie* movie, const SymbolHandle& function, UIDataValueRef args);

private:
    struct Request
    {
        bool claim;
        fTreeSet<SymbolHandle> names;
        movies::UIMovie* movie;
    };
    struct MovieClaims
    {
        fTreeSet<SymbolHandle> names;
        bool globalInput = false;
        int32_t priority = 0;
        ControlContext* context = nullptr;
        fTreeMap<SymbolHandle, UIControlClaim*> controls;
    };

    void ApplyPending();
    void Apply(Request& request);
    void Rebuild(movies::UIMovie* movie, MovieClaims& claims);
    void RemoveClaims(movies::UIMovie* movie);
    void DropContext(MovieClaims& claims);
    UIControlClaim* MakeClaim(const SymbolHandle& name) const;

    movies::InterfaceMovieManager* m_router;
    ControlContextFactory* m_factory;
    fTreeMap<SymbolHandle, std::pair<SymbolHandle, SymbolHandle>> m_axes;
    fTreeSet<SymbolHandle> m_analogue;
    fArray<Request*> m_pending;
    SymbolHandle m_claimName, m_releaseName, m_analogueInput, m_pressed, m_released;
    fTreeMap<movies::UIMovie*, MovieClaims*> m_claims;
    uint64_t m_contextsMade = 0;
};
}  // namespace Kestro::UserInterface
