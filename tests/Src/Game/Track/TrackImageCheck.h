// A resource image (the archive tool's bytes and {slot, target} pointer pairs) placed in one
// aligned block, its pointer slots made addresses, and the layout check's view of that block: only
// its own bytes are held, no slot is rewritten.
#pragma once

#include "tests/core/resource/BlockDataCheck.h"
#include "tools/kestro_archive/TrackContentWriter.h"

#include <cstdlib>
#include <cstring>

namespace TrackTest
{
class PlacedImage final
{
public:
    template <typename Image = TrackContentWriter::Image>
    explicit PlacedImage(const Image& image)
        : m_size(image.bytes.size()), m_base(static_cast<uint8_t*>(std::aligned_alloc(16, (m_size + 15) / 16 * 16 + 16))),
          m_check(m_base, m_size)
    {
        std::memcpy(m_base, image.bytes.data(), m_size);
        for (const auto& [slot, target] : image.pointers)
        {
            const uint64_t address = reinterpret_cast<uint64_t>(m_base + target);
            std::memcpy(m_base + slot, &address, 8);
        }
    }
    ~PlacedImage() { std::free(m_base); }
    PlacedImage(const PlacedImage&) = delete;
    PlacedImage& operator=(const PlacedImage&) = delete;

    operator const ResourceDataCheck&() const { return m_check; }

    uint8_t* Data() { return m_base; }
    uint64_t Size() const { return m_size; }

private:
    uint64_t m_size;
    uint8_t* m_base;
    BlockDataCheck m_check;
};
} // namespace TrackTest
