// A counted block of 32-bit pixels with its size, the pixels stored inline after the header in
// one allocation, in one of two channel orders (B, G, R, A as decoded bitmaps give it; R, G, B, A
// as the engine keeps it). Images of no pixels are one shared empty image per order. Counts are
// atomic, so handles may be copied on several threads; the pixels belong to whoever is unique.
#pragma once

#include <atomic>
#include <cstdint>

enum class PixelOrder : uint8_t
{
    BGRA,
    RGBA,
};

class PixelImage
{
public:
    // Larger images are refused: no decoded bitmap of this program comes near it.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 31;

    // Count 0 (the caller takes the first reference); the pixels are cleared or, without `clear`,
    // left for the caller to write before any read. Width x height = 0 gives the order's shared
    // empty image; a size that overflows, passes kMaxPixels or cannot be allocated gives null.
    static PixelImage* Create(PixelOrder order, uint64_t width, uint64_t height, bool clear);
    static PixelImage* Create(PixelOrder order, uint64_t width, uint64_t height) { return Create(order, width, height, true); }
    static PixelImage* Empty(PixelOrder order);

    // Exchanges the first and third byte of each of `count` pixels; the two ranges do not overlap.
    static void ConvertBGRAtoRGBA(uint32_t* destination, const uint32_t* source, uint64_t count);

    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys a created image; the shared empty images are never destroyed.
    void Release();
    int32_t Count() const { return m_count.load(std::memory_order_acquire); }

    PixelOrder Order() const { return m_order; }
    uint64_t Width() const { return m_width; }
    uint64_t Height() const { return m_height; }
    uint64_t PixelCount() const { return m_pixelCount; }
    uint32_t* Pixels() { return reinterpret_cast<uint32_t*>(this + 1); }
    const uint32_t* Pixels() const { return reinterpret_cast<const uint32_t*>(this + 1); }

private:
    PixelImage(PixelOrder order, uint64_t width, uint64_t height, bool shared)
        : m_width(width), m_height(height), m_pixelCount(width * height), m_order(order), m_shared(shared)
    {
    }
    virtual ~PixelImage() = default;

    std::atomic<int32_t> m_count{0};
    uint64_t m_width;
    uint64_t m_height;
    uint64_t m_pixelCount;
    PixelOrder m_order;
    bool m_shared;
    // The header keeps the pixels 16-byte aligned.
    uint8_t m_pad[6] = {};
};
static_assert(sizeof(PixelImage) % 16 == 0, "pixels after the header stay 16-byte aligned");
