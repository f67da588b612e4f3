// The overlay canvas: screen-space lists of coloured lines, triangles and text glyph triangles
// that on-screen displays draw into. Each list is a bounded record array; a primitive that does
// not get all its records is not drawn at all.
#pragma once

#include <cstdint>

// One vertex of an overlay record: position after the canvas mapping, ARGB colour.
struct OverlayVertex
{
    float x, y;
    uint32_t colour;
};
static_assert(sizeof(OverlayVertex) == 12);

// A growable array of fixed-size records that never holds more than `limit` of them. Storage
// grows in steps of 32 KB and is 16-byte aligned.
class OverlayRecordArray
{
public:
    static constexpr uint64_t kGrowthBytes = 0x8000;

    // recordSize = sizeFactor * sizeCount bytes (a vertex size times the vertices per record).
    OverlayRecordArray(uint32_t sizeFactor, uint32_t sizeCount, uint64_t limit);
    ~OverlayRecordArray();
    OverlayRecordArray(const OverlayRecordArray&) = delete;
    OverlayRecordArray& operator=(const OverlayRecordArray&) = delete;

    // Room for up to `n` new records; `n` becomes the number granted (fewer at the limit or when
    // memory runs out, 0 at the limit). Null when none were granted.
    void* Grant(uint64_t& n);
    // Returns the last `n` records granted (at most the count).
    void GiveBack(uint64_t n) { m_count -= n < m_count ? n : m_count; }
    void Clear() { m_count = 0; }

    uint64_t RecordBytes() const { return uint64_t(m_sizeFactor) * m_sizeCount; }
    uint64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    uint64_t Limit() const { return m_limit; }
    const void* Data() const { return m_data; }
    const void* LastGranted() const { return m_lastGranted; }

private:
    uint64_t m_limit;
    uint64_t m_count = 0;
    uint64_t m_capacity = 0;
    void* m_lastGranted = nullptr;
    uint8_t* m_data = nullptr;
    uint32_t m_sizeFactor;
    uint32_t m_sizeCount;
};

// The glyph source of a canvas's text.
class OverlayFont
{
public:
    virtual ~OverlayFont() = default;
    // The number of glyph vertices (three per triangle) the text needs at `size`, and its extent.
    virtual void MeasureText(float size, const char* text, uint32_t length, uint32_t* vertexCount,
                             float extent[2]) = 0;
    // Writes the glyph triangles' vertices: position and colour of each, `stride` bytes apart.
    virtual void EmitText(float size, float aspect, const char* text, uint32_t length, OverlayVertex* vertices,
                          const float position[2], uint32_t stride, uint32_t colour) = 0;
};

class OverlayCanvas
{
public:
    static constexpr uint64_t kDefaultLimit = 65536;

    explicit OverlayCanvas(OverlayFont* font = nullptr, uint64_t limit = kDefaultLimit);

    void AddLine(const float a[2], const float b[2], uint32_t colourA, uint32_t colourB);
    void AddTriangle(const float a[2], const float b[2], const float c[2], uint32_t colourA, uint32_t colourB,
                     uint32_t colourC);
    // Nothing without a font, for an empty text, or when the text triangles do not all fit.
    void AddText(const char* text, uint32_t length, float size, const float position[2], uint32_t colour);
    void Clear();

    // Canvas coordinates map to output ones as (p - offset) * scale.
    void SetMapping(const float offset[2], const float scale[2]);
    void SetSize(uint32_t width, uint32_t height);
    void SetTextScale(float scale) { m_textScale = scale; }

    const OverlayRecordArray& Lines() const { return m_lines; }
    const OverlayRecordArray& Triangles() const { return m_triangles; }
    const OverlayRecordArray& TextTriangles() const { return m_text; }

private:
    void Map(const float p[2], float out[2]) const;

    OverlayFont* m_font;
    OverlayRecordArray m_lines;
    OverlayRecordArray m_triangles;
    OverlayRecordArray m_text;
    uint32_t m_height = 720;
    uint32_t m_width = 1280;
    float m_offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_textScale = 1.0f;
};
