// The texture-pair image: what it shows, and the kit image made over it.
#include "interface/movies/render/UITexturePairSource.h"

#include "interface/movies/ResourceFileOpener.h"
#include "interface/movies/render/BackEndTextureFormats.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/UIImageCreator.h"
#include "interface/movies/render/UIImageSource.h"
#include "render/device/TextureResource.h"

#include <new>

namespace movies
{
UITexturePairSource* UITexturePairSource::Make(TexturePairFile* file, const TextureResource* fallback)
{
    // The null check has to be here: the constructor and every query use the file without testing
    // it.
    return file ? new (std::nothrow) UITexturePairSource(file, fallback) : nullptr;
}

UITexturePairSource::UITexturePairSource(TexturePairFile* file, const TextureResource* fallback)
    : m_file(file), m_fallback(fallback)
{
    m_file->AddRef();
    // The format is taken once, from whichever record shows now, and stays even if another record
    // shows later. With no record at all it remains 0.
    if (const TextureResource* record = ShownRecord())
        m_format = BackEndTextureFormats::KitFormatOfDevice(record->format);
}

UITexturePairSource::~UITexturePairSource()
{
    m_file->Release();
}

const TextureResource* UITexturePairSource::ShownRecord() const
{
    // Asked anew at each call, so size and mip count follow the pair as its names resolve, unlike
    // the format.
    if (const void* main = m_file->MainTexture().Data())
        return static_cast<const TextureResource*>(main);
    if (const void* alternate = m_file->AlternativeTexture().Data())
        return static_cast<const TextureResource*>(alternate);
    return m_fallback;
}

uint32_t UITexturePairSource::Width() const
{
    const TextureResource* record = ShownRecord();
    // Both the level array and its count are checked before the first level is read. A record
    // without levels has size 0.
    return record && record->levels && record->levelCount ? record->levels[0].width : 0;
}

uint32_t UITexturePairSource::Height() const
{
    const TextureResource* record = ShownRecord();
    return record && record->levels && record->levelCount ? record->levels[0].height : 0;
}

uint32_t UITexturePairSource::MipCount() const
{
    const TextureResource* record = ShownRecord();
    return record ? record->levelCount : 0;
}

UITextureImage* UITexturePairSource::CreateImage(BackEndTextureManager* manager, uint32_t textureUse)
{
    if (!manager)
        return nullptr;
    // The added bit goes into the texture and also into the image made below, so the image's
    // TextureUse() includes it as well.
    const uint32_t use = textureUse | BackEndTexture::kUsageNoImage;
    // The source passes itself as the texture's writer, and its WritePlanes reports success
    // without writing. The format dates from construction, while the sizes are those of this
    // moment.
    BackEndTexture* texture = manager->CreateTexture(m_format, MipCount(), Width(), Height(), use, this);
    if (!texture)
        return nullptr;
    const ResourceReference& main = m_file->MainTexture();
    const ResourceReference& alternate = m_file->AlternativeTexture();
    UIImageSource* shown = nullptr;
    // With the alternate unresolved only the main name is passed on. When both resolve, both names
    // go to the new source, which looks them up in the main reference's provider and can itself
    // change over later.
    if (main.Data() && !alternate.Data())
        shown = UIImageSource::MakeResource(main.Name(), main.Provider(), m_fallback);
    else if (main.Data())
        shown = UIImageSource::MakeResourceWithAlternate(main.Name(), alternate.Name(), main.Provider(), m_fallback);
    else if (m_fallback)
        shown = UIImageSource::MakeEngineTexture(m_fallback->texture, m_fallback);
    UITextureImage* image = nullptr;
    if (shown)
    {
        // Attached before the image is made, because the image is given only the texture and takes
        // its image source from there.
        texture->AttachImage(shown);
        shown->Release();  // the texture's reference keeps it
        image = new (std::nothrow) UITextureImage(texture, use, manager);
    }
    // Also reached when there was nothing to show or no memory for the image. This call's
    // reference is then dropped with no image to keep the texture, and null is returned.
    texture->Release();  // the image's reference keeps it
    return image;
}
}  // namespace movies
