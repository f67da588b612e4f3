// One loaded movie file of the interface kit: the parsed text of a movie, shared by every movie
// made from it. Reference-counted; immutable once loaded, so any thread may read it.
// The text format (a project format, written by the content tools) opens with the line
// "uimovie 1"; then one directive a line: "stage W H", "rate FPS", "background RRGGBB",
// 'font "NAME" bytes N' followed by the N bytes of a TrueType or OpenType face and a line end
// (font library movies), "frames N" (the root timeline's length), a root script between the lines
// "script" and "endscript" (run when a movie starts), and the root's display objects, one a line:
//   shape NAME X Y W H RRGGBB          a filled rectangle
//   text NAME X Y W H "FONT" SIZE RRGGBB TEXT...   a text field (the rest of the line)
//   button NAME X Y W H RRGGBB         a rectangle that takes presses ("onPress" of its object)
//   image NAME X Y W H URL             an image by URL (resolved by the host's image side)
//   place NAME FROM TO                 the object shows on root frames FROM to TO only
// Objects are drawn in the order they are declared, later ones on top. A packed
// file is "UIMZ", the unpacked size (32-bit little-endian) and a zlib stream of the text.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace uikit
{
class ZlibSupport;

class MovieDef
{
public:
    // Null with a reason when the bytes are no movie (or a packed one cannot be unpacked).
    static MovieDef* Parse(const char* url, const uint8_t* bytes, size_t size, const ZlibSupport* zlib,
                           const char** reason);

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

    const fStringA& Url() const { return m_url; }
    uint32_t StageWidth() const { return m_stageWidth; }
    uint32_t StageHeight() const { return m_stageHeight; }
    float FrameRate() const { return m_frameRate; }
    uint32_t Background() const { return m_background; }
    uint32_t FrameCount() const { return m_frameCount; }
    // The root script's text (empty when the movie has none).
    const fStringA& RootScript() const { return m_rootScript; }
    enum DisplayKind : uint8_t
    {
        kDisplayShape,
        kDisplayText,
        kDisplayButton,
        kDisplayImage,
    };
    struct DisplayObject
    {
        DisplayKind kind;
        fStringA name;
        float x, y, width, height;
        uint32_t colour;
        fStringA font;  // text fields
        float fontSize;
        fStringA text;  // a text field's text, an image's URL
        uint32_t firstFrame, lastFrame;
    };
    uint32_t DisplayObjectCount() const { return uint32_t(m_objects.Count()); }
    const DisplayObject& DisplayObjectAt(uint32_t i) const { return m_objects[i]; }

    // The movie's text after unpacking (its sections are read by the player).
    const fStringA& Source() const { return m_source; }
    // The font faces the movie carries (font libraries), in file order.
    uint32_t FontCount() const { return uint32_t(m_fonts.Count()); }
    const fStringA& FontName(uint32_t i) const { return m_fonts[i].name; }
    const uint8_t* FontData(uint32_t i, size_t* size) const
    {
        *size = m_fonts[i].size;
        return reinterpret_cast<const uint8_t*>(m_source.CStr()) + m_fonts[i].offset;
    }

    // Movie definitions alive in the process: for the tests' and the run's balance checks.
    static int64_t LiveCount();

private:
    MovieDef();
    ~MovieDef();
    bool ParseText(const char** reason);
    bool ParseDisplayObject(DisplayKind kind, const fStringA& line, const char** reason);
    bool ParsePlace(const fStringA& line, const char** reason);
    // A font directive at line (its data follows at *at); advances past the data.
    bool ParseFont(const char* line, size_t length, const char*& at, const char* end, const char** reason);

    struct FontFace
    {
        fStringA name;
        size_t offset;
        size_t size;
    };

    std::atomic<int32_t> m_refs{1};
    fStringA m_url;
    fStringA m_source;
    uint32_t m_stageWidth = 550;
    uint32_t m_stageHeight = 400;
    float m_frameRate = 30.0f;
    uint32_t m_background = 0xFFFFFF;
    uint32_t m_frameCount = 1;
    fStringA m_rootScript;
    fArray<FontFace> m_fonts;
    fArray<DisplayObject> m_objects;
};
}  // namespace uikit
