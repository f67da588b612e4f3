// Image sources over engine textures.
#include "interface/movies/render/UIImageSource.h"

#include "interface/movies/render/BackEndTextureFormats.h"
#include "interface/movies/render/UIImageCreator.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dTexture.h"

#include <new>

namespace movies
{
UIImageSource* UIImageSource::MakeResource(const fStringA& key, ResourceProvider* context, const TextureResource* fallback)
{
    auto* source = new (std::nothrow) UIImageSource(kResource, fallback);
    if (!source)
        return nullptr;
    source->m_main = new (std::nothrow) ResourceReference(key, context);
    if (!source->m_main)
    {
        // The destructor copes with a half-built source: deleting a null reference does nothing,
        // and m_texture is still null here.
        delete source;
        return nullptr;
    }
    return source;
}

UIImageSource* UIImageSource::MakeResourceWithAlternate(const fStringA& key, const fStringA& alternateKey,
                                                        ResourceProvider* context, const TextureResource* fallback)
{
    auto* source = new (std::nothrow) UIImageSource(kResourceWithAlternate, fallback);
    if (!source)
        return nullptr;
    source->m_main = new (std::nothrow) ResourceReference(key, context);
    source->m_alternate = new (std::nothrow) ResourceReference(alternateKey, context);
    // Either allocation may have failed alone. Both are tested together, and the destructor frees
    // whichever one succeeded.
    if (!source->m_main || !source->m_alternate)
    {
        delete source;
        return nullptr;
    }
    return source;
}

UIImageSource* UIImageSource::MakeEngineTexture(f3dTexture* texture, const TextureResource* fallback)
{
    auto* source = new (std::nothrow) UIImageSource(kEngineTexture, fallback);
    if (!source)
        return nullptr;
    // The source takes its own reference, which its destructor drops, so the caller keeps the one
    // it came with.
    if (texture)
        texture->AddRef();
    source->m_texture = texture;
    return source;
}

UIImageSource::~UIImageSource()
{
    delete m_main;
    delete m_alternate;
    if (m_texture)
        m_texture->Release();
}

void UIImageSource::Release()
{
    // A cached source leaves the whole release to its creator and does not touch the count here.
    // The cache holds no references, so without the creator's lock a lookup could still find the
    // source between its count reaching zero and its deletion.
    if (m_cache)
    {
        m_cache->ReleaseCached(this);
        return;
    }
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' writes to the source visible before it is
    // deleted.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool UIImageSource::MainResolved() const
{
    return m_main && m_main->Data() != nullptr;
}

bool UIImageSource::AlternateResolved() const
{
    return m_alternate && m_alternate->Data() != nullptr;
}

// Looked up again at each call and never stored, so a source that showed the fallback changes to
// its main or alternate resource as soon as that name resolves.
const TextureResource* UIImageSource::ShownRecord() const
{
    if (MainResolved())
        return static_cast<const TextureResource*>(m_main->Data());
    if (AlternateResolved())
        return static_cast<const TextureResource*>(m_alternate->Data());
    return m_fallback;
}

bool UIImageSource::ShowsFallback() const
{
    // Compares device textures, not records, so an engine source that was given the fallback's own
    // texture counts too. A fallback without a device texture always answers false, even when its
    // record is the one chosen.
    return m_fallback && m_fallback->texture && ShownTexture() == m_fallback->texture;
}

f3dTexture* UIImageSource::ShownTexture() const
{
    if (m_kind == kEngineTexture && m_texture)
        return m_texture;
    // An engine source reaches this only without a texture of its own. For the other kinds the
    // first resolved record decides: if the main record resolves but has no device texture yet,
    // the answer is null and the alternate is not tried.
    const TextureResource* record = m_kind == kEngineTexture ? m_fallback : ShownRecord();
    return record ? record->texture : nullptr;
}

uint32_t UIImageSource::KitFormat() const
{
    if (const f3dTexture* texture = ShownTexture())
        return BackEndTextureFormats::KitFormatOfDevice(texture->Format());
    // Without a device texture the record still gives its format, so a source can answer before
    // its texture exists.
    const TextureResource* record = m_kind == kEngineTexture ? m_fallback : ShownRecord();
    return record ? BackEndTextureFormats::KitFormatOfDevice(record->format) : 0;
}

uint32_t UIImageSource::Width() const
{
    if (const f3dTexture* texture = ShownTexture())
        return texture->Width();
    const TextureResource* record = m_kind == kEngineTexture ? m_fallback : ShownRecord();
    // The record's first level stands in for a missing device texture: a levels[0].width of 256
    // gives 256, while a null level array or a level count of 0 gives 0.
    return record && record->levels && record->levelCount ? record->levels[0].width : 0;
}

uint32_t UIImageSource::Height() const
{
    if (const f3dTexture* texture = ShownTexture())
        return texture->Height();
    const TextureResource* record = m_kind == kEngineTexture ? m_fallback : ShownRecord();
    return record && record->levels && record->levelCount ? record->levels[0].height : 0;
}

uint32_t UIImageSource::MipCount() const
{
    if (const f3dTexture* texture = ShownTexture())
        return texture->MipCount();
    const TextureResource* record = m_kind == kEngineTexture ? m_fallback : ShownRecord();
    return record ? record->levelCount : 0;
}
}  // namespace movies
