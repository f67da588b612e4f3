/*
 * Turns a movie name into a path, then carries that movie through its states from request back to
 * idle. Play resolves the description and publishes kRequested; FrameStep creates and opens the
 * source, RenderStep has it create its resources, and OfferFrame keeps the latest filled frame set
 * in m_frame for Draw. The end of a movie and a call to Stop both travel through m_stopRequested,
 * which FrameStep answers with kFrozen or kStopping while playing. Closing alternates between the
 * threads: CloseSource, deletion in FrameStep, then RenderStep drops the frame and returns to
 * idle.
 */
#include "kestro/src/core/movie/fMovie.h"

#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/movie/f3dMovieDevice.h"
#include "kestro/src/core/movie/fMovieFFmpegSource.h"
#include "kestro/src/core/movie/fMovieVolume.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/WorldService.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

const uint32_t fMovie::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
fMovieVideoSource* MakeFFmpegSource(void*, const fStringA& path, f3dMovieDevice* device)
{
    return new fMovieFFmpegSource(path, device, new fMovieVolume, true);
}

// The name a record offers: a random variant with kVariants (its file name when the variant is
// missing or there are none), else its file name. Null when it offers none.
const char* OfferedName(const FMVDescRecord& r)
{
    if ((r.flags & FMVDescFlags::kVariants) && r.variants && r.variantCount > 0)
    {
        const char* v = r.variants[fRandomRange(0, r.variantCount - 1)];
        return v ? v : r.fileName;
    }
    return r.fileName;
}

// Frames are taken and the volume is set only in this range; the playing case of RenderStep
// accepts a wider one, 1 to 6.
bool SourceUsable(int32_t s)
{
    return s >= fMovieVideoSource::kReady && s <= 5;
}
}  // namespace

// Neither pointer is deleted here. With a null resolver, Play refuses every name.
fMovie::fMovie(f3dMovieDevice* device, FMVDescResolver* descriptions)
    : m_device(device), m_descriptions(descriptions), m_factory(&MakeFFmpegSource)
{
}

fMovie::~fMovie()
{
    if (m_source)
    {
        m_source->RequestStop();
        m_source->Close();
        delete m_source;
    }
    if (m_effect && m_device)
        m_device->ReleaseEffect(m_effect);
}

void fMovie::SetSourceFactory(SourceFactory factory, void* user)
{
    // Null brings back the FFmpeg source, which ignores the user pointer.
    m_factory = factory ? factory : &MakeFFmpegSource;
    m_factoryUser = user;
}

void fMovie::SetLocale(const fStringA& name, const fStringA& suffix)
{
    m_localeName = name;
    m_localeSuffix = suffix;
}

void fMovie::SetupRendering()
{
    // A second call does nothing once the effect is loaded; after a failed load m_effect is still
    // null, so a later call tries again.
    if (!m_device || m_effect)
        return;
    m_effect = m_device->LoadEffect("fMovie");
    if (!m_effect)
        return;
    m_paramY = m_device->FindParameter(m_effect, "t_Y");
    m_paramU = m_device->FindParameter(m_effect, "t_U");
    m_paramV = m_device->FindParameter(m_effect, "t_V");
    m_paramParams = m_device->FindParameter(m_effect, "g_params");
    WriteParams();
}

int32_t fMovie::GetState() const
{
    // Indexed by the internal state. Stopping, closing and closed still read as playing (3), so
    // callers see 0 only once a new Play can be accepted.
    static constexpr int32_t kPublic[9] = {0, 1, 1, 2, 3, 3, 4, 3, 3};
    const int32_t s = InternalState();
    return s >= 0 && s <= 8 ? kPublic[s] : 0;
}

bool fMovie::Play(const fStringA& name, bool startPaused, bool freezeOnEnd, void* context, bool renderSuspended)
{
    if (InternalState() != kIdle)
        return false;
    // A name without a description is refused before anything changes.
    fStringA reference = name;
    reference.AppendChars(":fmvdesc", 8);
    const FMVDesc* desc = m_descriptions ? m_descriptions->Resolve(context ? context : m_defaultContext, reference)
                                         : nullptr;
    if (!desc)
        return false;
    m_path = fStringA();
    m_renderSuspended = renderSuspended;
    m_first = m_second = 0;
    m_descVolume = 1.0f;
    m_descVolumeSet = false;
    m_name = name;
    // The base record goes first and the first override matching the locale goes on top, so values
    // the override does not flag keep the base's.
    ApplyDescription(desc->record, desc->record);
    for (uint32_t i = 0; i < desc->overrideCount; ++i)
    {
        const FMVDescOverride& o = desc->overrides[i];
        if (o.locale && strcasecmp(o.locale, m_localeName.CStr()) == 0)
        {
            ApplyDescription(o.record, desc->record);
            break;
        }
    }
    // Placement and depth set before the effect was loaded reached only the members, so they are
    // copied into the draw parameters here.
    m_drawParams[0] = m_scale;
    m_drawParams[1] = m_offset;
    m_drawParams[2] = m_depth;
    m_paused = startPaused;
    m_freezeOnEnd.store(freezeOnEnd);
    m_stopRequested.store(false);
    // A value left from the previous movie could make the new source's state 2 look like an end of
    // stream in RenderStep.
    m_lastSourceState = 0;
    // Comes last: the release store makes the fields above visible to the render thread once it
    // reads the new state.
    SetState(kRequested);
    return true;
}

// Runs once for the base record and perhaps again for an override. The order matters: name,
// suffix, winbox rewrite, then platform path, since the earlier steps work on the plain name.
void fMovie::ApplyDescription(const FMVDescRecord& record, const FMVDescRecord& defaults)
{
    const char* offered = (record.flags & FMVDescFlags::kFile) ? OfferedName(record) : nullptr;
    if (offered)
        m_path = fStringA(offered);
    else if (record.flags & (FMVDescFlags::kSuffix | FMVDescFlags::kLocaleSuffix))
    {
        // An override with only a suffix starts again from the default name, because m_path
        // already carries the base's suffix and platform form. With kVariants this draws at random
        // again and may pick another variant than the first pass.
        if (const char* fallback = OfferedName(defaults))
            m_path = fStringA(fallback);
    }

    const char* suffix = nullptr;
    if (record.flags & FMVDescFlags::kSuffix)
        suffix = record.suffix;
    else if (record.flags & FMVDescFlags::kLocaleSuffix)
        suffix = m_localeSuffix.CStr();
    if (suffix && *suffix)
    {
        fStringA stem, extension;
        // The suffix goes before the extension: "movies\intro.wmv" with "_fr" becomes
        // "movies\intro_fr.wmv". Without an extension it is simply appended.
        if (fPathSplitExtension(stem, extension, m_path))
        {
            stem.AppendChars(suffix, strlen(suffix));
            stem.AppendChars(".", 1);
            stem.AppendChars(extension.CStr(), extension.Length());
            m_path = stem;
        }
        else
            m_path.AppendChars(suffix, strlen(suffix));
    }

    if (record.flags & FMVDescFlags::kFirst)
        m_first = record.first;
    if (record.flags & FMVDescFlags::kSecond)
        m_second = record.second;
    if (record.flags & FMVDescFlags::kVolume)
    {
        m_descVolume = record.volume;
        m_descVolumeSet = true;
    }
    if (record.flags & FMVDescFlags::kWinbox)
    {
        // For example, "movies\intro" becomes "winbox\intro.wmv". The folder is matched without
        // regard to case, and paths outside it only gain the missing extension.
        if (fPathGetExtensionIndex(m_path) == -1)
            m_path.AppendChars(".wmv", 4);
        if (m_path.Length() >= 7 && strncasecmp(m_path.CStr(), "movies\\", 7) == 0)
        {
            fStringA rest = fStringA::FromChars(m_path.CStr() + 7, m_path.Length() - 7);
            m_path = fStringA("winbox\\");
            m_path.AppendChars(rest.CStr(), rest.Length());
        }
    }
    m_path = Resource::MakePlatformContentPath(m_path, false);
}

float fMovie::SourceVolume() const
{
    if (m_muted)
        return 0.0f;
    // A level of 0.5 with a description volume of 0.8 gives 0.4. FrameStep passes the result on at
    // each step while playing, so later changes reach a running source.
    return m_descVolumeSet ? m_level * m_descVolume : m_level;
}

void fMovie::Stop()
{
    // Only leaves a request; the step functions act on it according to the state they find.
    if (InternalState() != kIdle)
        m_stopRequested.store(true);
}

void fMovie::SetPause(bool paused)
{
    if (paused == m_paused)
        return;
    // While the movie is still opening only this flag changes; RenderStep reads it when the source
    // becomes usable to choose between ready and playing.
    m_paused = paused;
    if (!m_source)
        return;
    const int32_t s = InternalState();
    if (paused)
    {
        if (s == kPlaying)
            m_source->Pause();
    }
    else if (s == kPlaying)
        m_source->Resume();
    else if (s == kReady)
    {
        m_source->Resume();
        SetState(kPlaying);
    }
}

void fMovie::SetScreenPlacement(float offset, float scale)
{
    m_scale = scale;
    // Centres the scaled picture before the offset applies: scale 0.5 with offset 0 gives 0.25, a
    // quarter free on each side.
    m_offset = offset + (1.0f - scale) / 2.0f;
    if (m_effect)
    {
        m_drawParams[0] = m_scale;
        m_drawParams[1] = m_offset;
        WriteParams();
    }
}

void fMovie::SetDepth(float depth)
{
    m_depth = depth;
    if (m_effect)
    {
        m_drawParams[2] = m_depth;
        WriteParams();
    }
}

void fMovie::WriteParams()
{
    if (!m_effect || m_paramParams < 0)
        return;
    const float v[4] = {m_drawParams[0], m_drawParams[1], m_drawParams[2], 0.0f};
    m_device->SetVector(m_effect, m_paramParams, v);
}

void fMovie::EndFreezeOnFinish(const fStringA& name)
{
    if (&name != &m_name && strcasecmp(name.CStr(), m_name.CStr()) != 0)
        return;
    // Cleared before the state is checked: a movie still playing will then end without freezing,
    // while a frozen one also needs its source stopped so that the stopping step can close it.
    m_freezeOnEnd.store(false);
    if (InternalState() == kFrozen && m_source)
        m_source->RequestStop();
}

void fMovie::CloseSource()
{
    if (m_source)
        m_source->Close();
    m_stopRequested.store(false);
    // Must stay last, because from kClosing on the game thread may delete the source.
    SetState(kClosing);
}

void fMovie::FrameStep()
{
    switch (InternalState())
    {
    case kRequested:
        if (!m_source)
        {
            m_source = m_factory(m_factoryUser, m_path, m_device);
            m_source->SetIntegers(m_first, m_second);
            m_source->SetLoop(false);
            if (!m_source->Open())
            {
                // Nothing will ever come of it: the movie closes on this thread.
                CloseSource();
                return;
            }
        }
        SetState(kOpening);
        break;
    case kOpening:
        if (SourceUsable(m_source->GetState()))
            SetState(kReady);
        else if (m_renderSuspended)
            CloseSource();  // the render thread never gives it its textures
        break;
    case kReady:
        // The exchange consumes the request, so one stop acts once.
        if (m_stopRequested.exchange(false))
        {
            m_source->RequestStop();
            SetState(kStopping);
        }
        else if (!m_paused)
        {
            m_source->Run();
            SetState(kPlaying);
        }
        break;
    case kPlaying:
    {
        const int32_t s = m_source->GetState();
        if (SourceUsable(s))
            m_source->SetVolume(SourceVolume());
        // Checked before the stop request, so a failed source goes to stopping even when freezing
        // on end was asked for. Leaving kPlaying here also counts each failure once.
        if (s == fMovieVideoSource::kFailed)
        {
            m_sourceFailures.fetch_add(1, std::memory_order_relaxed);
            m_stopRequested.store(false);
            SetState(kStopping);
        }
        else if (m_stopRequested.exchange(false))
        {
            // Applies to a call to Stop as well as to the natural end: both freeze when the flag
            // is set.
            if (m_freezeOnEnd.load())
                SetState(kFrozen);
            else
            {
                m_source->RequestStop();
                SetState(kStopping);
            }
        }
        break;
    }
    case kClosing:
        // Waits over as many steps as the source needs to report closed. The state changes only
        // after the pointer is cleared, so a new Play starts without a source.
        if (m_source && m_source->GetState() == fMovieVideoSource::kClosed)
        {
            delete m_source;
            m_source = nullptr;
            m_resourcesRequested = false;
            // Without the render thread's part there is no frame to hand back.
            SetState(m_renderSuspended ? kIdle : kClosed);
        }
        break;
    default:
        break;
    }
}

void fMovie::OfferFrame()
{
    if (m_renderSuspended || !m_source)
        return;
    const int32_t state = InternalState();
    // A pending stop ends the intake of frames, so the frozen picture is the last one taken. A set
    // that is not filled leaves the former frame in place.
    if (state <= kPlaying && state >= kOpening && !m_stopRequested.load() && SourceUsable(m_source->GetState()))
    {
        fMovieFrameSet* set = m_source->GetFrame();
        if (set && set->IsFilled(m_device))
        {
            // The source swaps its sets only when it hands over a new picture.
            if (set != m_frame)
                m_newPictures.fetch_add(1, std::memory_order_relaxed);
            m_frame = set;
        }
    }
}

void fMovie::RenderStep()
{
    if (m_renderSuspended)
        return;
    switch (InternalState())
    {
    case kOpening:
    {
        const int32_t s = m_source ? m_source->GetState() : fMovieVideoSource::kFailed;
        if (m_stopRequested.load() || s == fMovieVideoSource::kFailed || s == fMovieVideoSource::kClosed)
        {
            // A stop while opening, or a source that failed, goes through closing to idle.
            ReleaseFrame();
            CloseSource();
            break;
        }
        // The flag limits this to one request per source, however many steps the opening takes.
        if (s == fMovieVideoSource::kOpened && !m_resourcesRequested)
        {
            m_source->CreateResources();
            m_resourcesRequested = true;
        }
        // Read again because CreateResources may have changed the state, which lets playback start
        // in this same step.
        const int32_t now = m_source->GetState();
        if (SourceUsable(now))
        {
            m_source->SetVolume(SourceVolume());
            if (m_paused)
                SetState(kReady);
            else
            {
                m_source->Run();
                SetState(kPlaying);
            }
        }
        break;
    }
    case kPlaying:
    {
        if (!m_source)
            break;
        const int32_t s = m_source->GetState();
        if (s == fMovieVideoSource::kFailed)
        {
            ReleaseFrame();
            break;  // the game thread moves to stopping, where the source is closed
        }
        if (s < 1 || s > 6)
            break;
        // The end shows either as kStopRequested or as a fall back to 2 after a state from 3 to 5.
        // State 2 before any of those is still drawn as normal playback.
        if (s != fMovieVideoSource::kStopRequested && !(m_lastSourceState >= 3 && m_lastSourceState <= 5 && s == 2))
        {
            m_lastSourceState = s;
            Draw();
        }
        else
        {
            if (m_freezeOnEnd.load())
                Draw();
            else
                ReleaseFrame();
            // The render thread does not leave kPlaying itself; FrameStep takes this request and
            // picks frozen or stopping.
            m_stopRequested.store(true);
        }
        break;
    }
    case kStopping:
    {
        if (!m_source)
            break;
        // Frames are still taken from a usable source but no longer shown; closing waits until it
        // reports the stop or a failure.
        const int32_t s = m_source->GetState();
        if (SourceUsable(s))
            m_source->GetFrame();
        if (s == fMovieVideoSource::kStopRequested || s == fMovieVideoSource::kFailed)
        {
            ReleaseFrame();
            CloseSource();
        }
        break;
    }
    case kFrozen:
        Draw();
        // Cleared by EndFreezeOnFinish. Until then the last frame is drawn at every step.
        if (!m_freezeOnEnd.load())
        {
            ReleaseFrame();
            SetState(kStopping);
        }
        break;
    case kClosed:
        ReleaseFrame();
        SetState(kIdle);
        break;
    default:
        break;
    }
}

fMovie::Quad fMovie::FitQuad(float W, float H, float w, float h, float A)
{
    // The height used for the fit: H * A on a target wider than A, else H. The tolerance keeps
    // rounding from making an equal ratio count as wider.
    const float hh = W / H - A > 0.00001f ? H * A : H * 1.0f;
    const float s = std::min(W / w, hh / h);
    // The shares of the target left empty. A 1280 by 720 video on 1024 by 768 with A = 4/3 has s =
    // 0.8 and covers 1024 by 576, so mx is about 0 and my is 0.25.
    const float mx = 1.0f - w * s / W;
    const float my = 1.0f - h * s / hh;
    Quad q;
    // Clip space spans 2 over W pixels, so 1 / W is half a pixel; the quad moves that far left
    // and, with 1 / H, up.
    q.left = -1.0f - 1.0f / W;
    q.right = 1.0f - 1.0f / W;
    if (mx > 0.0f)
        q.left += mx, q.right -= mx;
    q.top = 1.0f + 1.0f / H;
    q.bottom = -1.0f + 1.0f / H;
    // Each edge moves in by the full share, since the axis is 2 long: 0.25 leaves an eighth of the
    // height free above and below.
    if (my > 0.0f)
        q.top -= my, q.bottom += my;
    return q;
}

void fMovie::Draw()
{
    if (!m_frame || !m_device)
    {
        ReleaseFrame();
        return;
    }
    if (m_effect)
    {
        m_device->SetTexture(m_effect, m_paramY, m_frame->y);
        m_device->SetTexture(m_effect, m_paramU, m_frame->u);
        m_device->SetTexture(m_effect, m_paramV, m_frame->v);
        WriteParams();
    }
    auto* v = static_cast<f3dMovieVertex*>(m_device->AllocateTransientVertices(4, sizeof(f3dMovieVertex)));
    if (!v || !m_source)
        return;
    uint32_t tw = 0, th = 0;
    m_device->GetTargetSize(&tw, &th);
    const Quad q = FitQuad(float(tw), float(th), float(m_source->Width()), float(m_source->Height()), m_aspect);
    v[0] = {{q.left, q.bottom}, {0.0f, 1.0f}};
    v[1] = {{q.left, q.top}, {0.0f, 0.0f}};
    v[2] = {{q.right, q.top}, {1.0f, 0.0f}};
    v[3] = {{q.right, q.bottom}, {1.0f, 1.0f}};
    // Without an effect, or when its pass cannot be applied, nothing is drawn and the frame is not
    // counted.
    if (m_effect && m_device->Apply(m_effect, 0))
    {
        m_device->Draw(kPrimitiveQuads, 4);
        m_framesDrawn.fetch_add(1, std::memory_order_relaxed);
    }
}

void fMovie::ReleaseFrame()
{
    // Drops only the reference, as the sets come from the source. The effect's textures are
    // unbound too, so it keeps none of them after the source is closed.
    m_frame = nullptr;
    if (m_effect && m_device)
    {
        m_device->SetTexture(m_effect, m_paramY, nullptr);
        m_device->SetTexture(m_effect, m_paramU, nullptr);
        m_device->SetTexture(m_effect, m_paramV, nullptr);
    }
}
