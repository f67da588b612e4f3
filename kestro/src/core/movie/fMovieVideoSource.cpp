#include "kestro/src/core/movie/fMovieVideoSource.h"

#include "kestro/src/core/movie/f3dMovieDevice.h"
#include "kestro/src/core/movie/fMovieVolume.h"

fMovieVideoSource::fMovieVideoSource(const fStringA& path, f3dMovieDevice* device, fMovieVolume* volume)
    : m_path(path), m_device(device), m_volume(volume)
{
}

fMovieVideoSource::~fMovieVideoSource()
{
    ReleaseResources();
    delete m_volume;
}

bool fMovieVideoSource::CreateResources()
{
    if (GetState() != kOpened || m_renderer.Width() == 0 || m_renderer.Height() == 0 || m_resourcesCreated)
        return false;
    const uint32_t w = m_renderer.Width(), h = m_renderer.Height();
    m_resourcesCreated = true;
    m_target = m_device->CreateTexture2D(kFormatRgba8, w, h, 1, 0);
    bool ok = m_target != nullptr;
    for (fMovieFrameSet& set : m_sets)
        ok &= set.Create(m_device, w, h, m_renderer.ChromaWidth(), m_renderer.ChromaHeight());
    if (!ok)
    {
        // Without its textures the source cannot show a frame: it fails and waits to be closed.
        ReleaseResources();
        SetState(kFailed);
        return false;
    }
    SetState(kReady);
    return true;
}

void fMovieVideoSource::ReleaseResources()
{
    for (fMovieFrameSet& set : m_sets)
        set.Destroy(m_device);
    if (m_target)
        m_device->ReleaseTexture(m_target);
    m_target = nullptr;
    m_resourcesCreated = false;
}

fMovieFrameSet* fMovieVideoSource::GetFrame()
{
    ProcessEvents();
    fMovieFrameSet& back = m_sets[m_front ^ 1];
    if (m_resourcesCreated && m_renderer.HasNewFrame())
    {
        back.Upload(m_device, m_renderer);
        m_renderer.MarkFrameTaken();
    }
    if (back.IsFilled(m_device))
    {
        m_front ^= 1;
        fMovieFrameSet& old = m_sets[m_front ^ 1];
        if (old.IsFilled(m_device))
            old.ReleaseDeviceResources(m_device);
    }
    return &m_sets[m_front];
}

void fMovieVideoSource::SetVolume(float linear)
{
    if (m_volume)
        m_volume->SetVolume(linear);
}

float fMovieVideoSource::GetVolume()
{
    return m_volume ? m_volume->GetVolume() : 0.0f;
}
