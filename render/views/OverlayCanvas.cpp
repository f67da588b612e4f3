// Overlay record arrays and the canvas's primitives.
#include "render/views/OverlayCanvas.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

// Collects overlay lines, triangles and text as flat vertex records in three bounded arrays. Each
// Add method asks Grant for whole records, passes its points through Map and has the vertices
// written straight into the returned storage. Clear drops the counts but keeps the blocks, so
// later primitives fill the same memory. Mapping, size and text scale take effect when a primitive
// is added; changing them afterwards leaves stored vertices as they are.
OverlayRecordArray::OverlayRecordArray(uint32_t sizeFactor, uint32_t sizeCount, uint64_t limit)
    : m_limit(limit), m_sizeFactor(sizeFactor), m_sizeCount(sizeCount)
{
}

OverlayRecordArray::~OverlayRecordArray() { MemFree(m_data); }

void* OverlayRecordArray::Grant(uint64_t& n)
{
    const uint64_t c = RecordBytes();
    // A record size of zero would divide by zero where the capacity is worked out.
    if (c == 0)
    {
        n = 0;
        return nullptr;
    }
    // The new size covers the count after this request: a first line record of 2 x 12 = 24 bytes
    // rounds up to 32768 bytes, which hold 1365 records.
    if (m_capacity - m_count < n && m_capacity < m_limit)
    {
        // Whole 32 KB steps, never past the limit's bytes; the old block is kept when the new one
        // cannot be had, and only what still fits is granted.
        uint64_t bytes = (c * (m_count + n) + kGrowthBytes - 1) / kGrowthBytes * kGrowthBytes;
        // With a limit of 100 such records the block is cut to 2400 bytes, so the capacity cannot
        // pass the limit.
        if (bytes > c * m_limit)
            bytes = c * m_limit;
        if (auto* block = static_cast<uint8_t*>(MemAllocAligned(16, bytes)))
        {
            if (m_count)
                std::memcpy(block, m_data, c * m_count);
            // Freed only after the copy; pointers from earlier grants are dead from here on.
            MemFree(m_data);
            m_data = block;
            m_capacity = bytes / c;
        }
    }
    if (m_capacity - m_count < n)
        n = m_capacity - m_count;
    if (n == 0)
        return nullptr;
    uint8_t* granted = m_data + c * m_count;
    m_count += n;
    m_lastGranted = granted;
    return granted;
}

OverlayCanvas::OverlayCanvas(OverlayFont* font, uint64_t limit)
    : m_font(font),
      m_lines(sizeof(OverlayVertex), 2, limit),
      m_triangles(sizeof(OverlayVertex), 3, limit),
      m_text(sizeof(OverlayVertex), 3, limit)
{
}

void OverlayCanvas::SetMapping(const float offset[2], const float scale[2])
{
    m_offset[0] = offset[0], m_offset[1] = offset[1];
    m_scale[0] = scale[0], m_scale[1] = scale[1];
}

void OverlayCanvas::SetSize(uint32_t width, uint32_t height)
{
    m_width = width;
    m_height = height;
}

void OverlayCanvas::Map(const float p[2], float out[2]) const
{
    out[0] = (p[0] - m_offset[0]) * m_scale[0];
    out[1] = (p[1] - m_offset[1]) * m_scale[1];
}

void OverlayCanvas::AddLine(const float a[2], const float b[2], uint32_t colourA, uint32_t colourB)
{
    // A single record is granted whole or not at all, so there is nothing to give back.
    uint64_t n = 1;
    auto* v = static_cast<OverlayVertex*>(m_lines.Grant(n));
    if (!v)
        return;
    float q[2];
    Map(a, q);
    v[0] = {q[0], q[1], colourA};
    Map(b, q);
    v[1] = {q[0], q[1], colourB};
}

void OverlayCanvas::AddTriangle(const float a[2], const float b[2], const float c[2], uint32_t colourA,
                                uint32_t colourB, uint32_t colourC)
{
    uint64_t n = 1;
    auto* v = static_cast<OverlayVertex*>(m_triangles.Grant(n));
    if (!v)
        return;
    const float* points[3] = {a, b, c};
    const uint32_t colours[3] = {colourA, colourB, colourC};
    for (int i = 0; i < 3; ++i)
    {
        float q[2];
        Map(points[i], q);
        v[i] = {q[0], q[1], colours[i]};
    }
}

void OverlayCanvas::AddText(const char* text, uint32_t length, float size, const float position[2], uint32_t colour)
{
    if (!m_font || !text || length == 0)
        return;
    const float s = m_textScale * size * 0.5f;
    uint32_t vertices = 0;
    float extent[2] = {0.0f, 0.0f};
    m_font->MeasureText(s, text, length, &vertices, extent);
    const uint64_t wanted = vertices / 3;
    if (wanted == 0)
        return;
    uint64_t n = wanted;
    auto* v = static_cast<OverlayVertex*>(m_text.Grant(n));
    // Grant sets n to 0 whenever it returns null, so this test covers a null v as well.
    if (n < wanted)
    {
        // A partial text is not drawn, and the records granted for it are given back so that no
        // unwritten triangle is drawn either.
        m_text.GiveBack(n);
        return;
    }
    float q[2];
    Map(position, q);
    // Height over width, 720 / 1280 = 0.5625 by default; a zero width gives 1 instead of a
    // division by zero.
    const float aspect = m_width ? float(m_height) / float(m_width) : 1.0f;
    m_font->EmitText(s, aspect, text, length, v, q, sizeof(OverlayVertex), colour);
}

void OverlayCanvas::Clear()
{
    m_lines.Clear();
    m_triangles.Clear();
    m_text.Clear();
}
