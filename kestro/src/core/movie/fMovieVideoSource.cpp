/*
 * Turns decoded YV12 frames into one RGBA texture on the render thread. CreateResources runs once
 * the source is opened and moves it to ready or failed. After that, RenderToTexture calls
 * GetFrame, which handles events, uploads a waiting frame into the back set and swaps the sets,
 * and then draws the front set's three planes through the conversion effect into a multisampled
 * view that is resolved into the returned texture. The new-frame flag decides who may touch the
 * shared buffer, so it is cleared only after the upload.
 */
#include "kestro/src/core/movie/fMovieVideoSource.h"

#include "kestro/src/core/movie/f3dMovieDevice.h"
#include "kestro/src/core/movie/fMovieVolume.h"

#include <cstring>

fMovieVideoSource::fMovieVideoSource(const fStringA& path, f3dMovieDevice* device, fMovieVolume* volume)
    : m_path(path), m_device(device), m_volume(volume)
{
}

fMovieVideoSource::~fMovieVideoSource()
{
    // Runs before the members go and calls into m_device, so the device must outlive the source.
    ReleaseResources();
    delete m_volume;
}

bool fMovieVideoSource::CreateResources()
{
    // Succeeds at most once per opening: both outcomes below leave the opened state. The state is
    // read first because its acquire load makes a size written before the store of kOpened visible
    // here.
    if (GetState() != kOpened || m_renderer.Width() == 0 || m_renderer.Height() == 0 || m_resourcesCreated)
        return false;
    const uint32_t w = m_renderer.Width(), h = m_renderer.Height();
    m_resourcesCreated = true;
    m_target = m_device->CreateTexture2D(kFormatRgba8, w, h, 1, 0);
    bool ok = m_target != nullptr;
    // No early exit: each set is attempted, and ReleaseResources cleans up whatever part was made.
    for (fMovieFrameSet& set : m_sets)
        ok &= set.Create(m_device, w, h, m_renderer.ChromaWidth(), m_renderer.ChromaHeight());
    m_view = m_device->CreateRenderTarget(kFormatRgba8, w, h, kTargetSamples);
    m_effect = m_device->LoadEffect(kConversionEffect);
    ok &= m_view != nullptr && m_effect != nullptr;
    if (m_effect)
    {
        m_paramY = m_device->FindParameter(m_effect, "t_Y");
        m_paramU = m_device->FindParameter(m_effect, "t_U");
        m_paramV = m_device->FindParameter(m_effect, "t_V");
    }
    if (!ok)
    {
        // Without its textures the source cannot show a frame: it fails and waits to be closed.
        ReleaseResources();
        SetState(kFailed);
        return false;
    }
    // Stored last, so a thread that reads kReady also sees the handles written above.
    SetState(kReady);
    return true;
}

// Nulls each handle it releases, so the destructor may call it again after a failed
// CreateResources.
void fMovieVideoSource::ReleaseResources()
{
    for (fMovieFrameSet& set : m_sets)
        set.Destroy(m_device);
    if (m_target)
        m_device->ReleaseTexture(m_target);
    m_target = nullptr;
    if (m_view)
        m_device->ReleaseRenderTarget(m_view);
    m_view = nullptr;
    if (m_effect)
        m_device->ReleaseEffect(m_effect);
    m_effect = nullptr;
    m_paramY = m_paramU = m_paramV = -1;
    m_resourcesCreated = false;
}

f3dTexture* fMovieVideoSource::RenderToTexture()
{
    fMovieFrameSet* front = GetFrame();
    // The bind is tried only for a filled set; on each of these exits the target keeps its last
    // picture.
    if (!m_resourcesCreated || !front->IsFilled(m_device) || !m_device->BindRenderTarget(m_view))
        return m_target;
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    m_device->ClearTarget(black);
    // Half a pixel up and left: texel centres land on the target's pixels.
    const float dx = 1.0f / float(m_renderer.Width()), dy = 1.0f / float(m_renderer.Height());
    // Clip space is 2 wide, so one pixel of a 640 wide target is 2/640 and half of it 1/640 =
    // 0.0015625. Clip y grows upwards and texture v downwards, hence v = 0 at the top corners.
    const f3dMovieVertex quad[4] = {{{-1.0f - dx, 1.0f + dy}, {0.0f, 0.0f}},
                                    {{1.0f - dx, 1.0f + dy}, {1.0f, 0.0f}},
                                    {{1.0f - dx, -1.0f + dy}, {1.0f, 1.0f}},
                                    {{-1.0f - dx, -1.0f + dy}, {0.0f, 1.0f}}};
    // Without vertices the cleared view is still resolved, so the target turns transparent black
    // for this call.
    auto* vertices = static_cast<f3dMovieVertex*>(m_device->AllocateTransientVertices(4, sizeof(f3dMovieVertex)));
    if (vertices)
    {
        std::memcpy(vertices, quad, sizeof(quad));
        m_device->SetTexture(m_effect, m_paramY, front->y);
        m_device->SetTexture(m_effect, m_paramU, front->u);
        m_device->SetTexture(m_effect, m_paramV, front->v);
        // The effect sets the number of passes: the loop ends at the first index Apply refuses.
        for (uint32_t pass = 0; m_device->Apply(m_effect, pass); ++pass)
            m_device->Draw(kPrimitiveQuads, 4);
    }
    // Leaves the effect holding none of the planes, which a later GetFrame may release.
    m_device->SetTexture(m_effect, m_paramY, nullptr);
    m_device->SetTexture(m_effect, m_paramU, nullptr);
    m_device->SetTexture(m_effect, m_paramV, nullptr);
    m_device->ResolveTarget(m_view, m_target);
    return m_target;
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
    // Tested outside the upload branch, so a set that reports filled only on a later call is still
    // swapped in.
    if (back.IsFilled(m_device))
    {
        m_front ^= 1;
        fMovieFrameSet& old = m_sets[m_front ^ 1];
        // After a swap from 0 to 1 this is set 0. If it stayed filled, the next call would take it
        // for a new frame and swap back.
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
