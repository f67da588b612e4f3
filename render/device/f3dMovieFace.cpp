// The movie face over the device: textures and standalone targets of the device layer, quads
// through the immediate context's transient vertices, the built-in movie effect from the pool.
#include "render/device/f3dMovieFace.h"

#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/log/fLog.h"

#include <cstring>

KESTRO_LOG_CHANNEL_EXTERN(g_logKestro3d);

// The effect files built into the program (kestro_builtin_effects).
extern const unsigned char kfMovieEffectImage[];
extern const size_t kfMovieEffectImageSize;

namespace
{
constexpr uint8_t kEngineR8 = 95;     // L8un_In8
constexpr uint8_t kEngineRgba8 = 35;  // R8G8B8A8, the byte order movie targets are read in
constexpr uint32_t kFormatFloat2 = 11;
}

f3dMovieFace::f3dMovieFace(f3dDevice* device, f3dxEffectPool* pool) : m_device(device), m_pool(pool)
{
    // Two float pairs, position then texture coordinate, describe the vertices that Draw copies
    // into the context's buffer.
    f3dVertexElementDesc elements[2] = {{kFormatFloat2, "POSITION", 0}, {kFormatFloat2, "TEXCOORD", 0}};
    m_layout = m_device->GetInputLayout(elements, 2, 1);
}

f3dMovieFace::~f3dMovieFace()
{
    // Textures still locked at shutdown are unlocked here, and the view reference that Lock kept
    // for each is given back.
    for (Locked& l : m_locked)
    {
        l.view->Unlock();
        l.view->Release();
    }
    if (m_layout)
        m_layout->Release();
    delete[] m_vertices;
}

void f3dMovieFace::SetEffectPool(f3dxEffectPool* pool) { m_pool = pool; }

uint8_t f3dMovieFace::FormatOf(uint32_t format)
{
    // Every code other than the single-channel one falls to the four-channel format, so an unknown
    // code is not refused.
    return format == kFormatR8Unorm ? kEngineR8 : kEngineRgba8;
}

f3dTexture* f3dMovieFace::CreateTexture2D(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                                           uint32_t flags)
{
    // The bounds are tested before the sizes are narrowed to 16 bits below.
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
        return nullptr;
    // Planes the processor writes are locked through a staging copy: not every back end maps
    // textures for writing.
    return m_device->CreateTexture2D(FormatOf(format), uint16_t(width), uint16_t(height), uint8_t(mips ? mips : 1), 0,
                                     0, 1, nullptr);
}

void f3dMovieFace::ReleaseTexture(f3dTexture* texture)
{
    if (!texture)
        return;
    // A count of 1 means this release is the last one, so the texture is first taken out of the
    // current slots, which could otherwise still name it.
    if (texture->RefCount() == 1)
        f3dForgetInCurrentSlots(f3dSlotKind::Texture, texture);
    texture->Release();
}

bool f3dMovieFace::Lock(f3dTexture* texture, uint8_t** data, uint32_t* rowPitch)
{
    if (!texture)
        return false;
    // One lock per texture at a time: a second Lock fails until Unlock has removed the entry.
    for (const Locked& l : m_locked)
        if (l.texture == texture)
            return false;
    // The view comes with a reference. It is released at once if locking fails; otherwise m_locked
    // keeps it until Unlock or the destructor.
    f3dView* view = texture->GetRenderTargetView(0, 0);
    if (!view)
        return false;
    f3dLockedRect r = view->Lock(1);
    if (!r.data)
    {
        view->Release();
        return false;
    }
    m_locked.push_back({texture, view});
    *data = static_cast<uint8_t*>(r.data);
    *rowPitch = r.rowPitch;
    return true;
}

void f3dMovieFace::Unlock(f3dTexture* texture)
{
    // A texture that is not locked matches no entry, and the call does nothing.
    for (size_t i = 0; i < m_locked.size(); ++i)
        if (m_locked[i].texture == texture)
        {
            m_locked[i].view->Unlock();
            m_locked[i].view->Release();
            m_locked.erase(m_locked.begin() + long(i));
            return;
        }
}

void f3dMovieFace::ReleaseDeviceResource(f3dTexture* texture)
{
    if (texture)
        texture->ReleaseResource();
}

bool f3dMovieFace::HasDeviceResource(const f3dTexture* texture) const
{
    return texture && texture->Resource();
}

void f3dMovieFace::GetTargetSize(uint32_t* width, uint32_t* height)
{
    f3dContext* c = m_device->ImmediateContext();
    f3dView* target = c ? c->Target(0) : nullptr;
    // With no target bound the back buffer gives the size. With neither, both sizes are 0 and Draw
    // gives up.
    if (!target)
        target = m_device->BackBufferView();
    *width = target ? target->Width() : 0;
    *height = target ? target->Height() : 0;
}

void* f3dMovieFace::AllocateTransientVertices(uint32_t count, uint32_t stride)
{
    // The buffer is an array of f3dMovieVertex, so any other stride is refused, as are empty
    // requests and those above 4096 vertices.
    if (stride != sizeof(f3dMovieVertex) || count == 0 || count > 4096)
        return nullptr;
    // The array only grows and is reused by later calls. Growing discards the old vertices, and a
    // failed allocation leaves the capacity at 0, so Draw then rejects every count.
    if (count > m_vertexCount)
    {
        delete[] m_vertices;
        m_vertices = new (std::nothrow) f3dMovieVertex[count];
        m_vertexCount = m_vertices ? count : 0;
    }
    return m_vertices;
}

// Sends the vertices the caller wrote into the array from AllocateTransientVertices. They are
// copied to the context's own transient memory, corrected on the way, and drawn as count / 4
// quads.
void f3dMovieFace::Draw(uint32_t primitiveKind, uint32_t count)
{
    f3dContext* c = m_device->ImmediateContext();
    // m_vertexCount is the capacity of the array, so this test keeps the copy loop inside it.
    if (!c || primitiveKind != kPrimitiveQuads || count < 4 || count > m_vertexCount || !m_layout)
        return;
    uint32_t width = 0, height = 0;
    GetTargetSize(&width, &height);
    if (width == 0 || height == 0)
        return;
    auto* out = static_cast<f3dMovieVertex*>(c->AllocateTransientVertices(m_layout, count));
    if (!out)
        return;
    // The quads' half-pixel shift (left and up) taken out: this device samples at pixel centres.
    for (uint32_t i = 0; i < count; ++i)
    {
        f3dMovieVertex v = m_vertices[i];
        // Clip space spans 2 units across the target, so half a pixel is 1 / width: on a 1280 by
        // 720 target x grows by 1/1280 and y drops by 1/720. Y points up, so subtracting moves the
        // quad down.
        v.position[0] += 1.0f / float(width);
        v.position[1] -= 1.0f / float(height);
        std::memcpy(out + i, &v, sizeof v);
    }
    c->EndTransientVertices();
    // Vertices beyond a whole quad are not drawn: a count of 10 gives 2 quads.
    c->Draw(6, count / 4);
    ++m_quadsDrawn;
}

f3dView* f3dMovieFace::CreateRenderTarget(uint32_t format, uint32_t width, uint32_t height, uint32_t samples)
{
    // A sample count of 0 is refused; any other value is accepted but does not reach the device.
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || samples == 0)
        return nullptr;
    // One sample: the movie's picture is resolved by a copy.
    return m_device->CreateRenderTarget(FormatOf(format), uint16_t(width), uint16_t(height), kf3dTexture_RenderTarget);
}

void f3dMovieFace::ReleaseRenderTarget(f3dView* view)
{
    if (!view)
        return;
    f3dContext* c = m_device->ImmediateContext();
    // A target that is still bound is replaced by the saved screen target before its reference
    // goes.
    if (c && c->Target(0) == view)
    {
        c->SetRenderTarget(0, m_screenTarget);
        m_targetBound = false;
    }
    view->Release();
}

bool f3dMovieFace::BindRenderTarget(f3dView* view)
{
    f3dContext* c = m_device->ImmediateContext();
    if (!c || !view || !view->Realise())
        return false;
    // Only the first bind saves the previous target. Binding movie target A and then B without a
    // resolve between them still leads back to the screen, not to A.
    if (!m_targetBound)
        m_screenTarget = c->Target(0);
    c->SetRenderTarget(0, view);
    m_targetBound = true;
    return true;
}

void f3dMovieFace::ClearTarget(const float* rgba)
{
    if (f3dContext* c = m_device->ImmediateContext())
        c->ClearFloat(0x1, rgba, 0.0f, 0);
}

void f3dMovieFace::ResolveTarget(f3dView* view, f3dTexture* texture)
{
    f3dContext* c = m_device->ImmediateContext();
    if (!c || !view)
        return;
    // The copy needs equal sizes; with a different size or no texture the picture is not copied,
    // but the target is still unbound and its resource released.
    if (texture && texture->Width() == view->Width() && texture->Height() == view->Height())
        if (f3dView* destination = texture->GetRenderTargetView(0, 0))
        {
            c->CopyTexture(view, destination);
            destination->Release();
        }
    // Unbinding comes before ReleaseResource, so the context does not keep a target whose resource
    // is gone. The copy above has to come first as well, since it reads that resource.
    if (c->Target(0) == view)
        c->SetRenderTarget(0, m_screenTarget);
    m_targetBound = false;
    view->ReleaseResource();
}

// Returns the first effect of the built-in image with a reference the caller gives back through
// ReleaseEffect, or null when there is no pool, the name is unknown or nothing loads.
f3dxEffect* f3dMovieFace::LoadEffect(const char* name)
{
    // The screen effect and the render-to-texture conversion are the same YV12 conversion.
    if (!m_pool || !name || (std::strcmp(name, "fMovie") != 0 && std::strcmp(name, "fMovieConvert") != 0) ||
        kfMovieEffectImageSize == 0)
        return nullptr;
    fMemoryStream stream(kfMovieEffectImage, kfMovieEffectImageSize);
    fArray<f3dxEffect*> effects;
    m_pool->Load(stream, effects, false);
    // Only effect 0 is handed out, so the references to the others are dropped here.
    for (uint64_t i = 1; i < effects.Count(); ++i)
        effects[i]->Release();
    if (effects.Count() == 0)
    {
        fLogError(g_logKestro3d, "Kestro3d", "movie face: the built-in effect %s does not load", name);
        return nullptr;
    }
    ++m_effectsLoaded;
    fLogInfo(g_logKestro3d, "Kestro3d", "movie face: effect %s loaded (%u parameter(s))", name,
             effects[0]->Definition()->ParameterCount());
    return effects[0];
}

void f3dMovieFace::ReleaseEffect(f3dxEffect* effect)
{
    if (effect)
        effect->Release();
}

int32_t f3dMovieFace::FindParameter(f3dxEffect* effect, const char* name)
{
    f3dxEffectParam* p = effect ? effect->FindParameter(name, false) : nullptr;
    if (!p)
        return -1;
    // Turns the pointer into its index in the definition, the form SetTexture and SetVector take.
    // They ignore -1, so a missing parameter needs no check by the caller.
    for (uint32_t i = 0; i < effect->Definition()->ParameterCount(); ++i)
        if (effect->Definition()->ParameterAt(i) == p)
            return int32_t(i);
    return -1;
}

void f3dMovieFace::SetTexture(f3dxEffect* effect, int32_t parameter, f3dTexture* texture)
{
    if (!effect || parameter < 0 || uint32_t(parameter) >= effect->Definition()->ParameterCount())
        return;
    void* objects[1] = {texture};
    // A null texture is passed as a count of 0 objects, not as one null object.
    effect->SetResources(effect->Definition()->ParameterAt(uint32_t(parameter)), objects, texture ? 1 : 0);
}

void f3dMovieFace::SetVector(f3dxEffect* effect, int32_t parameter, const float* xyzw)
{
    if (!effect || parameter < 0 || uint32_t(parameter) >= effect->Definition()->ParameterCount())
        return;
    const float row[4] = {xyzw[0], xyzw[1], xyzw[2], xyzw[3]};
    effect->SetRawValue(effect->Definition()->ParameterAt(uint32_t(parameter)), row);
}

bool f3dMovieFace::Apply(f3dxEffect* effect, uint32_t pass)
{
    if (!effect || !m_pool || pass >= effect->Definition()->TechniqueCount())
        return false;
    // The pass number picks a technique, which is why it is checked against the technique count.
    // The choice is made on the pool and must precede the effect's Apply.
    m_pool->SetTechnique(int32_t(pass));
    return effect->Apply();
}
