// Images movies show and the loader state that makes them (kind 14): the host turns "img://"
// URLs and image file names into images of its own textures. Images are counted; the creator is
// called on whichever thread loads the movie.
#pragma once

#include "interface/kit/KitState.h"

#include <atomic>
#include <cstdint>

namespace uikit
{
class Image
{
public:
    virtual ~Image() = default;
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    // The kit's image format number.
    virtual uint32_t Format() const = 0;

private:
    std::atomic<int32_t> m_refs{1};
};

class ImageCreator : public State
{
public:
    ImageCreator() : State(kStateImageCreator) {}
    // "img://..." and "imgps://..." URLs; null when none can be made. One reference for the caller.
    virtual Image* LoadProtocolImage(const char* url) = 0;
    // An image file's name; null when none can be made.
    virtual Image* LoadImageFile(const char* url) = 0;
};
}  // namespace uikit
