#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"

#include <algorithm>
#include <cstring>

// Rows are padded to a multiple of 64 bytes, as device mappings pad them.
struct f3dRecordingMovieDevice::Texture
{
    uint32_t format, width, height, pitch;
    std::vector<uint8_t> bytes;
    bool resident = false;
    bool locked = false;
};

class f3dxEffect
{
};

namespace
{
f3dxEffect g_movieEffect;
constexpr const char* kParams[4] = {"t_Y", "t_U", "t_V", "g_params"};
}  // namespace

f3dRecordingMovieDevice::f3dRecordingMovieDevice(uint32_t w, uint32_t h) : m_targetWidth(w), m_targetHeight(h) {}

f3dRecordingMovieDevice::~f3dRecordingMovieDevice()
{
    for (Texture* t : m_textures)
        delete t;
}

f3dTexture* f3dRecordingMovieDevice::CreateTexture2D(uint32_t format, uint32_t width, uint32_t height, uint32_t,
                                                       uint32_t)
{
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failCreation)
        return nullptr;
    auto* t = new Texture{format, width, height, (width + 63) / 64 * 64, {}, false, false};
    m_textures.push_back(t);
    return reinterpret_cast<f3dTexture*>(t);
}

void f3dRecordingMovieDevice::ReleaseTexture(f3dTexture* texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* t = reinterpret_cast<Texture*>(texture);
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
    if (!t || m_failLocks || t->locked)
        return false;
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
    *width = m_targetWidth;
    *height = m_targetHeight;
}

void* f3dRecordingMovieDevice::AllocateTransientVertices(uint32_t count, uint32_t stride)
{
    if (stride != sizeof(f3dMovieVertex))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transient.assign(count, f3dMovieVertex{});
    return m_transient.data();
}

void f3dRecordingMovieDevice::Draw(uint32_t primitiveKind, uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (primitiveKind != kPrimitiveQuads || count != 4 || m_transient.size() < 4 || !m_applied)
        return;
    Quad q;
    std::copy(m_transient.begin(), m_transient.begin() + 4, q.corners);
    q.y = m_bound[0];
    q.u = m_bound[1];
    q.v = m_bound[2];
    std::memcpy(q.params, m_params, sizeof(m_params));
    m_quads.push_back(q);
    m_applied = false;
}

f3dxEffect* f3dRecordingMovieDevice::LoadEffect(const char*)
{
    return &g_movieEffect;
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
    m_applied = pass == 0;
    return m_applied;
}

std::vector<f3dRecordingMovieDevice::Quad> f3dRecordingMovieDevice::Quads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quads;
}

std::vector<uint8_t> f3dRecordingMovieDevice::Plane(const f3dTexture* texture, uint32_t* width, uint32_t* height) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* t = reinterpret_cast<const Texture*>(texture);
    if (std::find(m_textures.begin(), m_textures.end(), t) == m_textures.end() || t->bytes.empty())
        return {};
    std::vector<uint8_t> out(size_t(t->width) * t->height);
    for (uint32_t row = 0; row < t->height; ++row)
        std::memcpy(out.data() + size_t(row) * t->width, t->bytes.data() + size_t(row) * t->pitch, t->width);
    if (width)
        *width = t->width;
    if (height)
        *height = t->height;
    return out;
}

uint32_t f3dRecordingMovieDevice::LiveTextures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return uint32_t(m_textures.size());
}

uint32_t f3dRecordingMovieDevice::Uploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

void f3dRecordingMovieDevice::FailLocks(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failLocks = fail;
}

void f3dRecordingMovieDevice::FailTextureCreation(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCreation = fail;
}
