// One movie file of the interface kit: the parsed text of a movie, shared by every movie made
// from it. Reference-counted. A definition may still be loading on a loader thread: until
// IsLoaded() answers true only the load accessors may be read; after it, it is immutable.
// The text format (a project format, written by the content tools) opens with the line
// "uimovie 1"; then one directive a line: "stage W H", "rate FPS", "background RRGGBB",
// 'font "NAME" bytes N' followed by the N bytes of a TrueType or OpenType face and a line end
// (font library movies), "frames N" (the root timeline's length), a root script between the lines
// "script" and "endscript" (run when a movie starts), and the root's display objects, one a line:
//   shape NAME X Y W H RRGGBB          a filled rectangle
//   text NAME X Y W H "FONT" SIZE RRGGBB TEXT...   a text field (the rest of the line)
//   button NAME X Y W H RRGGBB         a rectangle that takes presses ("onPress" of its object)
//   image NAME X Y W H URL             an image by URL (resolved by the host's image side)
//   place NAME FROM TO                 the object shows on its timeline's frames FROM to TO only
//   sprite NAME X Y FRAMES             a sprite: a display list of its own (the lines up to its
//   ...                                "endsprite", positions relative to X Y) on a timeline of
//   endsprite                          its own of FRAMES frames; its "place" lines count those
// Sprites nest (at most kMaxSpriteDepth deep); a display object's name is unique among its
// siblings, and its path (the names from the root down, joined by '.') in the movie.
// A script class, bound to a declared display object by its path, is its methods between the lines
// "class CLASS PATH" and "endclass": the object's table becomes the class's instance ("self")
// the first time its timeline places it ("onLoad"), then gets "onEnterFrame" each frame it shows
// and "onPress"/"onRelease" when it is a button. One class per object, one object per class.
// Objects are drawn in the order they are declared, later ones on top, a sprite's display list
// where the sprite is declared. A packed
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

    // Background loads: a definition made loading and filled by a loader task.
    enum LoadState : uint8_t
    {
        kLoadLoading,
        kLoadDone,
        kLoadFailed,  // the file could not be read or parsed, or the load was cancelled
    };
    // An empty definition whose load has not ended (one reference for the caller).
    static MovieDef* CreateLoading(const char* url);
    // The loader task's end of a load: parses the bytes into this definition and publishes it;
    // false with the reason otherwise (a cancelled load without parsing), and the caller then
    // publishes the failure with FailLoad once it has counted it.
    bool CompleteLoad(const uint8_t* bytes, size_t size, const ZlibSupport* zlib, const char** reason);
    void FailLoad();
    LoadState GetLoadState() const { return LoadState(m_loadState.load(std::memory_order_acquire)); }
    bool IsLoaded() const { return GetLoadState() == kLoadDone; }
    // Root frames whose content is readable: all once loaded, none before.
    uint32_t LoadedFrameCount() const { return IsLoaded() ? m_frameCount : 0; }
    // Asks a pending load to stop; a load that already ended is unaffected.
    void CancelLoad() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool LoadCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // Blocks the calling OS thread until the load ends; true when it loaded. Not for fibers.
    bool WaitForLoad() const;

    const fStringA& Url() const { return m_url; }
    uint32_t StageWidth() const { return m_stageWidth; }
    uint32_t StageHeight() const { return m_stageHeight; }
    float FrameRate() const { return m_frameRate; }
    uint32_t Background() const { return m_background; }
    // 1 while loading (a movie has at least one frame).
    uint32_t FrameCount() const { return IsLoaded() ? m_frameCount : 1; }
    // The root script's text (empty when the movie has none).
    const fStringA& RootScript() const { return m_rootScript; }
    enum DisplayKind : uint8_t
    {
        kDisplayShape,
        kDisplayText,
        kDisplayButton,
        kDisplayImage,
        kDisplaySprite,
    };
    // The parent of the root's own display objects.
    static constexpr uint32_t kRootTimeline = 0xFFFFFFFFu;
    // Sprites inside sprites: the player walks a path this long for every object it draws.
    static constexpr uint32_t kMaxSpriteDepth = 8;
    // Display objects in declaration order: a sprite's display list follows it, so a parent
    // always comes before its children and the order is the drawing order.
    struct DisplayObject
    {
        DisplayKind kind;
        fStringA name;
        float x, y, width, height;  // x, y relative to the parent sprite
        uint32_t colour;
        fStringA font;  // text fields
        float fontSize;
        fStringA text;  // a text field's text, an image's URL
        uint32_t firstFrame, lastFrame;  // of the parent's timeline
        uint32_t parent;                 // a sprite's index, or kRootTimeline
        uint32_t frameCount;             // a sprite's timeline length; 0 for other kinds
        uint32_t depth;                  // the sprites around it
        fStringA path;                   // "sprite.child"; the name for the root's own
    };
    // The length of a timeline: the root's, or a sprite's by its index.
    uint32_t TimelineFrames(uint32_t timeline) const
    {
        return timeline == kRootTimeline ? FrameCount() : m_objects[timeline].frameCount;
    }
    // A script class: its name (a script identifier), its object's index and its methods' text.
    struct ScriptClass
    {
        fStringA name;
        uint32_t object;
        fStringA body;
        uint32_t line;  // the line of its "class" directive, for the script machine's messages
    };
    uint32_t DisplayObjectCount() const { return uint32_t(m_objects.Count()); }
    uint32_t ClassCount() const { return uint32_t(m_classes.Count()); }
    const ScriptClass& ClassAt(uint32_t i) const { return m_classes[i]; }
    // The class bound to the display object, null when none.
    const ScriptClass* ClassOf(uint32_t object) const;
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
    // Fills the definition from a file's bytes; the reason on failure.
    bool ParseBytes(const uint8_t* bytes, size_t size, const ZlibSupport* zlib, const char** reason);
    bool ParseText(const char** reason);
    // A display object line inside the sprite `scope` (kRootTimeline: the root's list).
    bool ParseDisplayObject(DisplayKind kind, const fStringA& line, uint32_t scope, const char** reason);
    bool ParseSprite(const fStringA& line, uint32_t scope, const char** reason);
    // The object's checks against its siblings, then appended.
    bool AddDisplayObject(DisplayObject& o, uint32_t scope, const char** reason);
    bool ParsePlace(const fStringA& line, uint32_t scope, const char** reason);
    // A class directive at line; reads its body up to "endclass" from *at.
    bool ParseClass(const fStringA& line, uint32_t lineNumber, const char*& at, const char* end, const char** reason);
    // A font directive at line (its data follows at *at); advances past the data.
    bool ParseFont(const char* line, size_t length, const char*& at, const char* end, const char** reason);

    struct FontFace
    {
        fStringA name;
        size_t offset;
        size_t size;
    };

    std::atomic<int32_t> m_refs{1};
    // Release-stored once the fields are written; readers acquire it before reading them.
    std::atomic<uint8_t> m_loadState{kLoadDone};
    std::atomic<bool> m_cancelled{false};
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
    fArray<ScriptClass> m_classes;
};
}  // namespace uikit
