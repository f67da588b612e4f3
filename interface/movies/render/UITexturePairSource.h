// The image a ".dds" name becomes when neither its texture nor its "_alt" texture was loaded at
// the creator's first look but the file opener found the main one since: it keeps the opener's
// texture-pair file (whose references hold the pair resolved) and shows the main texture, else
// the "_alt" one, else the movie system's fallback. Its format is fixed when it is made; size and
// mip count are looked up at each query. Counted.
#pragma once

#include "interface/movies/render/BackEndTexture.h"

#include <atomic>
#include <cstdint>

struct TextureResource;

namespace movies
{
class BackEndTextureManager;
class TexturePairFile;
class UITextureImage;

class UITexturePairSource final : public BackEndImageWriter
{
public:
    // Takes its own reference to the file. Null without a file or memory.
    static UITexturePairSource* Make(TexturePairFile* file, const TextureResource* fallback);

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    uint32_t KitFormat() const { return m_format; }
    // 0 when none of the three textures is there.
    uint32_t Width() const;
    uint32_t Height() const;
    uint32_t MipCount() const;

    // The kit image of the pair: a texture of the source's format and size made through the
    // manager (use with bit 8: it keeps no image), showing an image source chosen by what
    // resolves now (the main texture alone, both, or the fallback's device texture; none of them
    // cached). Null without a manager, when no texture is made, or when only the fallback could
    // show and there is none.
    UITextureImage* CreateImage(BackEndTextureManager* manager, uint32_t textureUse);

    // The texture's own planes get nothing: it shows the attached image source.
    bool WritePlanes(const BackEndMappedPlane*, uint32_t, uint32_t, const BackEndFormatRecord&) override { return true; }

private:
    UITexturePairSource(TexturePairFile* file, const TextureResource* fallback);
    ~UITexturePairSource() override;
    // The record shown: main, else "_alt", else the fallback; null when none.
    const TextureResource* ShownRecord() const;

    std::atomic<int32_t> m_refs{1};
    TexturePairFile* m_file;  // one reference
    const TextureResource* m_fallback;
    uint32_t m_format = 0;
};
}  // namespace movies
