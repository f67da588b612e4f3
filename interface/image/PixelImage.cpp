// Pixel image allocation, the shared empty images and the red-blue exchange.
#include "interface/image/PixelImage.h"

#include <cstring>
#include <emmintrin.h>
#include <new>

namespace
{
// One per order, holding a reference of their own so that no release reaches 0.
alignas(16) unsigned char g_emptyPixelImageStorage[2][sizeof(PixelImage)];
} // namespace

// The images are built on the first call, which the language makes thread-safe for a static local.
// They live in static storage and no destructor is registered for them, so handles released late
// in program exit still point at a live object.
PixelImage* PixelImage::Empty(PixelOrder order)
{
    static PixelImage* const images[2] = {
        [] {
            auto* p = new (g_emptyPixelImageStorage[0]) PixelImage(PixelOrder::BGRA, 0, 0, true);
            p->AddRef();
            return p;
        }(),
        [] {
            auto* p = new (g_emptyPixelImageStorage[1]) PixelImage(PixelOrder::RGBA, 0, 0, true);
            p->AddRef();
            return p;
        }(),
    };
    return images[order == PixelOrder::RGBA ? 1 : 0];
}

PixelImage* PixelImage::Create(PixelOrder order, uint64_t width, uint64_t height, bool clear)
{
    // This test also keeps the division below from dividing by zero.
    if (width == 0 || height == 0)
        return Empty(order);
    // The product is checked before it is formed: a decoded file's header gives both sides.
    if (width > kMaxPixels || height > kMaxPixels / width)
        return nullptr;
    // The product is at most 2^31 here: 65536 x 32768 passes, 65536 x 32769 does not. The byte
    // size below therefore cannot wrap in 64 bits.
    const uint64_t pixels = width * height;
    void* block = ::operator new(sizeof(PixelImage) + pixels * sizeof(uint32_t), std::align_val_t(16), std::nothrow);
    if (!block)
        return nullptr;
    auto* image = new (block) PixelImage(order, width, height, false);
    if (clear)
        std::memset(image->Pixels(), 0, pixels * sizeof(uint32_t));
    return image;
}

void PixelImage::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes writes by other former holders visible before the memory is
    // freed.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1 || m_shared)
        return;
    // The block came from the aligned operator new with the pixels behind the header, so the
    // destructor and the matching aligned delete are called separately.
    this->~PixelImage();
    ::operator delete(static_cast<void*>(this), std::align_val_t(16));
}

void PixelImage::ConvertBGRAtoRGBA(uint32_t* destination, const uint32_t* source, uint64_t count)
{
    uint64_t i = 0;
    // The aligned load needs a 16-byte aligned source; the destination may have any alignment.
    // With another source, i stays 0 and the scalar loop does all the work; otherwise it takes the
    // last 0 to 3 pixels.
    if ((reinterpret_cast<uintptr_t>(source) & 15) == 0)
    {
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
        for (; i + 4 <= count; i += 4)
        {
            const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(source + i));
            // Bytes 0 and 2 of each pixel trade places; 1 and 3 stay.
            const __m128i swapped = _mm_or_si128(_mm_and_si128(p, keep),
                                                 _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), _mm_set1_epi32(0xFF)),
                                                              _mm_and_si128(_mm_slli_epi32(p, 16), _mm_set1_epi32(0xFF0000))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), swapped);
        }
    }
    for (; i < count; ++i)
    {
        const uint32_t p = source[i];
        // For example, 0x11223344 becomes 0x11443322.
        destination[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
}
