/*
 * Plays the graphics device in plain memory, so that what a movie draws can be read back and
 * checked. Textures and views are heap objects owned by two lists and handed out as opaque
 * pointers. A frame fills planes through Lock and Unlock, binds them with SetTexture, arms one
 * draw with Apply, and Draw then records the quad from the latest transient vertices. With a
 * render target bound, Draw also converts the planes to RGBA in the view, and ResolveTarget copies
 * that into a texture. One mutex guards the shared state; ConvertInto relies on Draw already
 * holding it.
 */
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"

#include <algorithm>
#include <cstring>

// Rows are padded to a multiple of 64 bytes, as device mappings pad them.
struct f3dRecordingMovieDevice::Texture
{
    uint32_t format, width, height, pitch;
    // Empty until the first Lock or resolve; readers test for that before indexing.
    std::vector<uint8_t> bytes;
    bool resident = false;
    bool locked = false;
};

// One colour per pixel however many samples it has: the conversion writes whole pixels, so
// every sample of a pixel holds the same colour and resolving is a copy.
struct f3dRecordingMovieDevice::View
{
    uint32_t format, width, height, samples;
    // Tightly packed, four bytes a pixel. Filled with zeros by the first bind and freed again by a
    // resolve, so its size follows realised.
    std::vector<uint8_t> rgba;
    bool realised = false;
};

namespace
{
// The one effect this device knows, handed out by address only (the device layer's effect type
// is never defined here).
uint64_t g_movieEffect;
// The index is the parameter handle: 0 to 2 select a slot of m_bound, 3 selects m_params.
constexpr const char* kParams[4] = {"t_Y", "t_U", "t_V", "g_params"};

uint32_t BytesPerPixel(uint32_t format)
{
    return format == kFormatRgba8 ? 4 : 1;
}

uint8_t ClampByte(float value)
{
    // The range tests come first because converting an out-of-range float to uint8_t is undefined.
    // Adding 0.5 rounds to nearest: 127.5 becomes 128.
    return value <= 0.0f ? 0 : value >= 255.0f ? 255 : uint8_t(value + 0.5f);
}
}  // namespace

// Without keepQuads, draws are counted but not stored, so a long run does not grow the quad list.
f3dRecordingMovieDevice::f3dRecordingMovieDevice(uint32_t w, uint32_t h, bool keepQuads)
    : m_targetWidth(w), m_targetHeight(h), m_keepQuads(keepQuads)
{
}

f3dRecordingMovieDevice::~f3dRecordingMovieDevice()
{
    // Whatever the caller has not released is freed here, so handles must not outlive the device.
    for (Texture* t : m_textures)
        delete t;
    for (View* v : m_views)
        delete v;
}

f3dTexture* f3dRecordingMovieDevice::CreateTexture2D(uint32_t format, uint32_t width, uint32_t height, uint32_t,
                                                       uint32_t)
{
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failCreation)
        return nullptr;
    // The pitch rounds the row up to 64 bytes: 100 pixels of one byte give 163 / 64 * 64 = 128,
    // and 100 RGBA pixels give 463 / 64 * 64 = 448. No pixel memory is taken yet.
    auto* t = new Texture{format, width, height, (width * BytesPerPixel(format) + 63) / 64 * 64, {}, false, false};
    m_textures.push_back(t);
    return reinterpret_cast<f3dTexture*>(t);
}

void f3dRecordingMovieDevice::ReleaseTexture(f3dTexture* texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* t = reinterpret_cast<Texture*>(texture);
    // Compares addresses before anything is dereferenced, so null or an already released texture
    // is ignored.
    auto it = std::find(m_textures.begin(), m_textures.end(), t);
    if (it == m_textures.end())
        return;
    m_textures.erase(it);
    delete t;
}

bool f3dRecordingMovieDevice::Lock(f3dTexture* texture, uint8_t** data, uint32_t* rowPitch)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* t = reinterpret_cast<Texture*>(texture);
    // A texture that is still locked cannot be locked again until Unlock.
    if (!t || m_failLocks || t->locked)
        return false;
    // The size is fixed for a texture's life, so only the first call allocates (zeroed); later
    // locks see the previous contents.
    t->bytes.resize(size_t(t->pitch) * t->height);
    t->locked = true;
    t->resident = true;
    *data = t->bytes.data();
    *rowPitch = t->pitch;
    return true;
}

void f3dRecordingMovieDevice::Unlock(f3dTexture* texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto* t = reinterpret_cast<Texture*>(texture))
    {
        t->locked = false;
        ++m_uploads;
    }
}

void f3dRecordingMovieDevice::ReleaseDeviceResource(f3dTexture* texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the flag drops. The bytes stay, so Plane can still read the last picture, and the next
    // Lock or resolve sets the flag again.
    if (auto* t = reinterpret_cast<Texture*>(texture))
        t->resident = false;
}

bool f3dRecordingMovieDevice::HasDeviceResource(const f3dTexture* texture) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* t = reinterpret_cast<const Texture*>(texture);
    return t && t->resident;
}

void f3dRecordingMovieDevice::GetTargetSize(uint32_t* width, uint32_t* height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *width = m_boundTarget ? m_boundTarget->width : m_targetWidth;
    *height = m_boundTarget ? m_boundTarget->height : m_targetHeight;
}

void f3dRecordingMovieDevice::SetTargetSize(uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targetWidth = width;
    m_targetHeight = height;
}

void* f3dRecordingMovieDevice::AllocateTransientVertices(uint32_t count, uint32_t stride)
{
    if (stride != sizeof(f3dMovieVertex))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reuses one buffer: the returned pointer holds only until the next call, and a Draw sees the
    // latest allocation.
    m_transient.assign(count, f3dMovieVertex{});
    return m_transient.data();
}

void f3dRecordingMovieDevice::Draw(uint32_t primitiveKind, uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Anything but one quad of four vertices after a successful Apply is dropped without being
    // counted.
    if (primitiveKind != kPrimitiveQuads || count != 4 || m_transient.size() < 4 || !m_applied)
        return;
    Quad q;
    std::copy(m_transient.begin(), m_transient.begin() + 4, q.corners);
    q.y = m_bound[0];
    q.u = m_bound[1];
    q.v = m_bound[2];
    std::memcpy(q.params, m_params, sizeof(m_params));
    q.target = reinterpret_cast<f3dView*>(m_boundTarget);
    ++m_quadsDrawn;
    if (m_keepQuads)
        m_quads.push_back(q);
    // One Apply covers one draw; the next quad needs its own.
    m_applied = false;
    if (m_boundTarget)
        ConvertInto(*m_boundTarget, q.corners);
}

// Called with m_mutex held. It must not lock again, as std::mutex is not recursive.
void f3dRecordingMovieDevice::ConvertInto(View& target, const f3dMovieVertex* corners)
{
    const Texture* planes[3];
    for (int i = 0; i < 3; ++i)
    {
        planes[i] = reinterpret_cast<const Texture*>(m_bound[i]);
        // A plane may have been released since SetTexture stored its pointer, so it is looked up
        // before use; one missing plane skips the whole conversion.
        if (!planes[i] || std::find(m_textures.begin(), m_textures.end(), planes[i]) == m_textures.end())
            return;
    }
    // The quad is axis-aligned: corner 0 is its top left, corner 2 its bottom right.
    const f3dMovieVertex& a = corners[0];
    const f3dMovieVertex& c = corners[2];
    const float spanX = c.position[0] - a.position[0], spanY = c.position[1] - a.position[1];
    // A quad without area would divide by zero below.
    if (spanX == 0.0f || spanY == 0.0f)
        return;
    // Nearest texel, clamped to the edge: u = 1.0 on a width of 4 gives 4, clamped to 3. A plane
    // never written reads as 0.
    auto sample = [](const Texture& t, float u, float v) -> float {
        if (t.bytes.empty())
            return 0.0f;
        const int32_t x = std::clamp(int32_t(u * float(t.width)), 0, int32_t(t.width) - 1);
        const int32_t y = std::clamp(int32_t(v * float(t.height)), 0, int32_t(t.height) - 1);
        return float(t.bytes[size_t(y) * t.pitch + size_t(x)]);
    };
    for (uint32_t py = 0; py < target.height; ++py)
    {
        // Row 0 maps to +1, the top of clip space. With height 4, row 1 gives 0.5; for a quad
        // running from +1 to -1, fy is -0.5 / -2 = 0.25. The negative span thus still yields a
        // fraction growing downwards.
        const float ny = 1.0f - 2.0f * float(py) / float(target.height);
        const float fy = (ny - a.position[1]) / spanY;
        // Pixels outside the quad keep what they held, such as the clear colour.
        if (fy < 0.0f || fy > 1.0f)
            continue;
        const float v = a.texcoord[1] + fy * (c.texcoord[1] - a.texcoord[1]);
        for (uint32_t px = 0; px < target.width; ++px)
        {
            const float nx = 2.0f * float(px) / float(target.width) - 1.0f;
            const float fx = (nx - a.position[0]) / spanX;
            if (fx < 0.0f || fx > 1.0f)
                continue;
            const float u = a.texcoord[0] + fx * (c.texcoord[0] - a.texcoord[0]);
            // BT.601 video range.
            const float y = 1.164f * (sample(*planes[0], u, v) - 16.0f);
            // The same u and v address all three planes, so chroma planes may be smaller than the
            // luma plane.
            const float cb = sample(*planes[1], u, v) - 128.0f;
            const float cr = sample(*planes[2], u, v) - 128.0f;
            uint8_t* out = &target.rgba[(size_t(py) * target.width + px) * 4];
            // With neutral chroma (128), luma 16 gives 0 and luma 235 gives 1.164 * 219 = 254.9,
            // rounded to 255. Strong chroma can leave the byte range, hence the clamp.
            out[0] = ClampByte(y + 1.596f * cr);
            out[1] = ClampByte(y - 0.813f * cr - 0.391f * cb);
            out[2] = ClampByte(y + 2.018f * cb);
            out[3] = 255;
        }
    }
}

f3dView* f3dRecordingMovieDevice::CreateRenderTarget(uint32_t format, uint32_t width, uint32_t height, uint32_t samples)
{
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || samples == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failCreation)
        return nullptr;
    auto* v = new View{format, width, height, samples, {}, false};
    m_views.push_back(v);
    return reinterpret_cast<f3dView*>(v);
}

void f3dRecordingMovieDevice::ReleaseRenderTarget(f3dView* view)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* v = reinterpret_cast<View*>(view);
    auto it = std::find(m_views.begin(), m_views.end(), v);
    if (it == m_views.end())
        return;
    // The binding goes before the view is deleted; otherwise GetTargetSize and Draw would follow a
    // dangling pointer.
    if (m_boundTarget == v)
        m_boundTarget = nullptr;
    m_views.erase(it);
    delete v;
}

bool f3dRecordingMovieDevice::BindRenderTarget(f3dView* view)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* v = reinterpret_cast<View*>(view);
    if (m_failBinds || std::find(m_views.begin(), m_views.end(), v) == m_views.end())
        return false;
    // Binding a view that is already realised keeps its pixels; a new or resolved one starts at
    // zero.
    if (!v->realised)
        v->rgba.assign(size_t(v->width) * v->height * 4, 0);
    v->realised = true;
    m_boundTarget = v;
    return true;
}

void f3dRecordingMovieDevice::ClearTarget(const float* rgba)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_boundTarget)
        return;
    const uint8_t colour[4] = {ClampByte(rgba[0] * 255.0f), ClampByte(rgba[1] * 255.0f), ClampByte(rgba[2] * 255.0f),
                               ClampByte(rgba[3] * 255.0f)};
    for (size_t i = 0; i < m_boundTarget->rgba.size(); i += 4)
        std::memcpy(&m_boundTarget->rgba[i], colour, 4);
}

void f3dRecordingMovieDevice::ResolveTarget(f3dView* view, f3dTexture* texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* v = reinterpret_cast<View*>(view);
    auto* t = reinterpret_cast<Texture*>(texture);
    if (std::find(m_views.begin(), m_views.end(), v) == m_views.end() ||
        std::find(m_textures.begin(), m_textures.end(), t) == m_textures.end())
        return;
    // On a mismatch or an unrealised view nothing is copied or counted, yet the view is still
    // unbound and emptied below.
    if (v->realised && t->format == v->format && t->width == v->width && t->height == v->height)
    {
        t->bytes.resize(size_t(t->pitch) * t->height);
        // Copied row by row because only the texture is padded: at 100 pixels a view row is 400
        // bytes, a texture row 448.
        for (uint32_t row = 0; row < t->height; ++row)
            std::memcpy(t->bytes.data() + size_t(row) * t->pitch, v->rgba.data() + size_t(row) * v->width * 4, size_t(v->width) * 4);
        t->resident = true;
        ++m_resolves;
    }
    if (m_boundTarget == v)
        m_boundTarget = nullptr;
    v->realised = false;
    v->rgba.clear();
    v->rgba.shrink_to_fit();
}

f3dxEffect* f3dRecordingMovieDevice::LoadEffect(const char*)
{
    // Every name succeeds and yields the same static object, which is why ReleaseEffect has
    // nothing to free.
    return reinterpret_cast<f3dxEffect*>(&g_movieEffect);
}

void f3dRecordingMovieDevice::ReleaseEffect(f3dxEffect*) {}

int32_t f3dRecordingMovieDevice::FindParameter(f3dxEffect*, const char* name)
{
    for (int32_t i = 0; i < 4; ++i)
        if (std::strcmp(kParams[i], name) == 0)
            return i;
    return -1;
}

void f3dRecordingMovieDevice::SetTexture(f3dxEffect*, int32_t parameter, f3dTexture* texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null is stored as it is and so unbinds the slot; other handles, -1 included, are ignored.
    if (parameter >= 0 && parameter < 3)
        m_bound[parameter] = texture;
}

void f3dRecordingMovieDevice::SetVector(f3dxEffect*, int32_t parameter, const float* xyzw)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (parameter == 3)
        std::memcpy(m_params, xyzw, sizeof(m_params));
}

bool f3dRecordingMovieDevice::Apply(f3dxEffect*, uint32_t pass)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed Apply also disarms an earlier successful one.
    m_applied = pass == 0;
    return m_applied;
}

std::vector<f3dRecordingMovieDevice::Quad> f3dRecordingMovieDevice::Quads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk it while drawing goes on.
    return m_quads;
}

uint64_t f3dRecordingMovieDevice::QuadsDrawn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quadsDrawn;
}

std::vector<uint8_t> f3dRecordingMovieDevice::Plane(const f3dTexture* texture, uint32_t* width, uint32_t* height) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* t = reinterpret_cast<const Texture*>(texture);
    // An unknown or never filled texture gives an empty result and leaves width and height
    // untouched.
    if (std::find(m_textures.begin(), m_textures.end(), t) == m_textures.end() || t->bytes.empty())
        return {};
    const size_t rowBytes = size_t(t->width) * BytesPerPixel(t->format);
    std::vector<uint8_t> out(rowBytes * t->height);
    // Drops the row padding, so the result is indexed by width alone.
    for (uint32_t row = 0; row < t->height; ++row)
        std::memcpy(out.data() + size_t(row) * rowBytes, t->bytes.data() + size_t(row) * t->pitch, rowBytes);
    if (width)
        *width = t->width;
    if (height)
        *height = t->height;
    return out;
}

uint32_t f3dRecordingMovieDevice::LiveTextures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts textures created and not yet released, which lets a test check for leaks.
    return uint32_t(m_textures.size());
}

uint32_t f3dRecordingMovieDevice::LiveRenderTargets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return uint32_t(m_views.size());
}

uint32_t f3dRecordingMovieDevice::Resolves() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resolves;
}

uint32_t f3dRecordingMovieDevice::Uploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

void f3dRecordingMovieDevice::FailLocks(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Affects later Lock calls; a texture already locked stays writable.
    m_failLocks = fail;
}

void f3dRecordingMovieDevice::FailTextureCreation(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // CreateRenderTarget tests the same flag, so this fails render targets as well as textures.
    m_failCreation = fail;
}

void f3dRecordingMovieDevice::FailTargetBinds(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A target bound earlier stays bound.
    m_failBinds = fail;
}
