// Copy-on-write handles to pixel images, one class per channel order: copies share an image, and
// MakeUnique gives the handle an image of its own before it writes.
#pragma once

#include "interface/image/PixelImage.h"

template <PixelOrder Order>
class PixelImageRef
{
public:
    PixelImageRef() = default;
    // Takes a reference to `image` (null holds nothing).
    explicit PixelImageRef(PixelImage* image) : m_image(image)
    {
        if (m_image)
            m_image->AddRef();
    }
    PixelImageRef(const PixelImageRef& other) : PixelImageRef(other.m_image) {}
    PixelImageRef& operator=(const PixelImageRef& other)
    {
        PixelImageRef copy(other);
        Swap(copy);
        return *this;
    }
    virtual ~PixelImageRef()
    {
        if (m_image)
            m_image->Release();
    }

    // A cleared copy of the same size takes the shared image's place; false (the handle
    // unchanged) when no copy can be had.
    virtual bool MakeUnique();
    virtual bool IsUnique() const { return !m_image || m_image->Count() < 2; }

    // An image of this order, or an empty handle when it cannot be made.
    static PixelImageRef Create(uint64_t width, uint64_t height, bool clear = true)
    {
        return PixelImageRef(PixelImage::Create(Order, width, height, clear));
    }

    PixelImage* Get() const { return m_image; }
    explicit operator bool() const { return m_image != nullptr; }
    void Swap(PixelImageRef& other)
    {
        PixelImage* t = m_image;
        m_image = other.m_image;
        other.m_image = t;
    }

private:
    PixelImage* m_image = nullptr;
};

template <PixelOrder Order>
bool PixelImageRef<Order>::MakeUnique()
{
    if (IsUnique())
        return true;
    PixelImageRef copy(PixelImage::Create(Order, m_image->Width(), m_image->Height(), true));
    if (!copy)
        return false;
    const uint32_t* from = m_image->Pixels();
    uint32_t* to = copy.m_image->Pixels();
    for (uint64_t i = 0; i < m_image->PixelCount(); ++i)
        to[i] = from[i];
    Swap(copy);
    return true;
}

using PixelImageBGRARef = PixelImageRef<PixelOrder::BGRA>;
using PixelImageRGBARef = PixelImageRef<PixelOrder::RGBA>;
