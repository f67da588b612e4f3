// The movie player: one movie at a time, named by its description, stepped on the game thread
// (FrameStep) and on the render thread (OfferFrame, RenderStep), drawn as a fitted quad with the
// movie effect. The movie state is the hand-over between the threads: the render thread changes
// it only from opening, playing, stopping, frozen and closed; the game thread only from
// requested, opening, ready, playing and closing. A source is created and deleted on the game
// thread and closed by whichever thread last drew from it.
#pragma once

#include "kestro/src/core/movie/FMVDesc.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/WorldService.h"

#include <atomic>
#include <cstdint>

class f3dMovieDevice;
class f3dxEffect;
class fMovieFrameSet;
class fMovieVideoSource;

// A world service: worlds register the application's player in their service tables.
class fMovie : public WorldService
{
public:
    enum State : int32_t
    {
        kIdle = 0,
        kRequested = 1,
        kOpening = 2,
        kReady = 3,
        kPlaying = 4,
        kStopping = 5,
        kFrozen = 6,
        kClosing = 7,
        kClosed = 8,
    };
    // Makes the source of a movie file (the game thread, in the requested state).
    using SourceFactory = fMovieVideoSource* (*)(void* user, const fStringA& path, f3dMovieDevice* device);

    fMovie(f3dMovieDevice* device, FMVDescResolver* descriptions);
    // The device the player draws with (not owned).
    f3dMovieDevice* Device() const { return m_device; }

    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    virtual int32_t IsService() const { return 1; }
    virtual ~fMovie();
    // Public states: idle 0, loading 1, ready 2, playing 3, frozen on end 4.
    virtual int32_t GetState() const;
    virtual bool Play(const fStringA& name, bool startPaused, bool freezeOnEnd, void* context, bool renderSuspended);
    virtual void Stop();
    virtual void SetPause(bool paused);
    virtual bool GetPause() const { return m_paused; }
    virtual void SetScreenPlacement(float offset, float scale);
    virtual void SetDepth(float depth);
    virtual void SetVolumeLevel(float level) { m_level = level; }
    virtual void EndFreezeOnFinish(const fStringA& name);

    // Start-up and settings from the application.
    void SetupRendering();
    void SetLocale(const fStringA& name, const fStringA& suffix);
    void SetDefaultContext(void* context) { m_defaultContext = context; }
    void SetDisplayAspectRatio(float aspect) { m_aspect = aspect; }
    void SetMuted(bool muted) { m_muted = muted; }
    void SetSourceFactory(SourceFactory factory, void* user);

    void FrameStep();   // game thread
    void OfferFrame();  // render thread, before RenderStep
    void RenderStep();  // render thread

    struct Quad
    {
        float left, right, top, bottom;
    };
    static Quad FitQuad(float targetWidth, float targetHeight, float videoWidth, float videoHeight, float aspect);

    int32_t InternalState() const { return m_state.load(std::memory_order_acquire); }
    const fStringA& ResolvedPath() const { return m_path; }
    fMovieVideoSource* Source() const { return m_source; }
    // The volume the source receives.
    float SourceVolume() const;
    // Render steps that drew a movie frame, over every movie played; readable from any thread.
    uint64_t FramesDrawn() const { return m_framesDrawn.load(std::memory_order_relaxed); }
    // New pictures taken from the sources, over every movie played (drawing the last one again
    // is no new picture); readable from any thread.
    uint64_t NewPictures() const { return m_newPictures.load(std::memory_order_relaxed); }
    // Plays whose source failed while they played (a stream that cannot be decoded further);
    // readable from any thread.
    uint32_t SourceFailures() const { return m_sourceFailures.load(std::memory_order_relaxed); }

private:
    void ApplyDescription(const FMVDescRecord& record, const FMVDescRecord& defaults);
    void SetState(int32_t s) { m_state.store(s, std::memory_order_release); }
    void Draw();
    void ReleaseFrame();
    void WriteParams();
    // Closes the source on this thread and starts closing the movie.
    void CloseSource();

    f3dMovieDevice* m_device;
    FMVDescResolver* m_descriptions;
    SourceFactory m_factory = nullptr;
    void* m_factoryUser = nullptr;
    fStringA m_localeName = fStringA("NullLanguage_NullRegion");
    fStringA m_localeSuffix;
    void* m_defaultContext = nullptr;
    fMovieVideoSource* m_source = nullptr;
    fStringA m_name;
    fStringA m_path;
    int32_t m_first = 0;
    int32_t m_second = 0;
    std::atomic<int32_t> m_state{kIdle};
    int32_t m_lastSourceState = 0;
    bool m_paused = false;
    std::atomic<bool> m_stopRequested{false};
    bool m_resourcesRequested = false;
    std::atomic<bool> m_freezeOnEnd{false};
    bool m_renderSuspended = false;
    float m_level = 1.0f;
    float m_descVolume = 1.0f;
    bool m_descVolumeSet = false;
    bool m_muted = false;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
    float m_depth = 0.0f;
    float m_drawParams[3] = {1.0f, 0.0f, 0.0f};
    float m_aspect = 4.0f / 3.0f;
    f3dxEffect* m_effect = nullptr;
    int32_t m_paramY = -1, m_paramU = -1, m_paramV = -1, m_paramParams = -1;
    fMovieFrameSet* m_frame = nullptr;
    std::atomic<uint64_t> m_framesDrawn{0};
    std::atomic<uint64_t> m_newPictures{0};
    std::atomic<uint32_t> m_sourceFailures{0};
};
