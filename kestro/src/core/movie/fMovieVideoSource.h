// A movie's video source: opened on the game thread, given its textures and read on the render
// thread, run, paused and stopped by the movie player. The state is the hand-over between the
// threads; frames come through the texture renderer's new-frame flag and are uploaded into two
// frame sets, one shown while the other is filled.
#pragma once

#include "kestro/src/core/movie/fMovieFrameSet.h"
#include "kestro/src/core/movie/fMovieTextureRenderer.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

class f3dMovieDevice;
class f3dTexture;
class f3dView;
class f3dxEffect;
class fMovieVolume;

class fMovieVideoSource
{
public:
    enum State : int32_t
    {
        kClosed = 0,
        kOpened = 1,  // decoding set up, textures not yet created
        kReady = 2,   // stopped or rewound at the start
        kPaused = 3,
        kPlaying = 4,
        kStopRequested = 6,
        kFailed = 7,
    };

    // The conversion effect built into the program, and the samples of its render target.
    static constexpr const char* kConversionEffect = "fMovieConvert";
    static constexpr uint32_t kTargetSamples = 2;

    // Takes the volume converter over.
    fMovieVideoSource(const fStringA& path, f3dMovieDevice* device, fMovieVolume* volume);
    virtual ~fMovieVideoSource();

    virtual bool Open() = 0;
    // Render thread, in the opened state once the size is known.
    virtual bool CreateResources();
    // Render thread: GetFrame, then, when the front set is filled, its planes converted into the
    // render-target texture (one quad per pass of the conversion effect). Returns that texture,
    // also when nothing new was drawn; null before the resources exist.
    virtual f3dTexture* RenderToTexture();
    // Render thread: processes one event, uploads a new frame into the back set, swaps when it
    // is filled, and returns the front set.
    virtual fMovieFrameSet* GetFrame();
    virtual void* QueryNull() { return nullptr; }
    virtual int32_t QueryNone() { return -1; }
    virtual void SetVolume(float linear);
    virtual float GetVolume();
    virtual int64_t GetPosition() = 0;
    virtual bool Seek(int64_t) { return false; }
    virtual bool Close() = 0;
    virtual bool RequestStop() = 0;
    virtual bool Run() = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() { return Run(); }
    virtual bool Stop() = 0;
    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }

    void SetIntegers(int32_t first, int32_t second) { m_first = first, m_second = second; }
    void SetLoop(bool loop) { m_loop = loop; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    int64_t Duration() const { return m_duration; }
    uint32_t FormatCode() const { return m_formatCode; }
    bool HasResources() const { return m_resourcesCreated; }
    const fStringA& Path() const { return m_path; }

protected:
    virtual void ProcessEvents() = 0;
    void SetState(int32_t s) { m_state.store(s, std::memory_order_release); }
    // Frees the frame sets and the render-target texture.
    void ReleaseResources();

    fStringA m_path;
    f3dMovieDevice* m_device;
    fMovieVolume* m_volume;
    fMovieTextureRenderer m_renderer;
    fMovieFrameSet m_sets[2];
    uint32_t m_front = 0;
    f3dTexture* m_target = nullptr;
    // Multisampled: the conversion draws here and resolves into m_target.
    f3dView* m_view = nullptr;
    f3dxEffect* m_effect = nullptr;
    int32_t m_paramY = -1;
    int32_t m_paramU = -1;
    int32_t m_paramV = -1;
    bool m_resourcesCreated = false;
    int64_t m_duration = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_formatCode = 4;
    int32_t m_first = 0;
    int32_t m_second = 0;
    bool m_loop = false;

private:
    std::atomic<int32_t> m_state{kClosed};
};
