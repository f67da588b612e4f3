// Parsing of the movie text's header directives and unpacking of packed movie files.
#include "interface/kit/KitMovieDef.h"

#include "interface/kit/KitLoaderStates.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace uikit
{
namespace
{
// Counts definitions between constructor and destructor. Relaxed ordering is enough because the
// number publishes no other data.
std::atomic<int64_t> g_liveMovieDefs{0};
constexpr char kMovieHeader[] = "uimovie 1";
// Four bare characters with no terminating zero, so it has to be compared by length and not as a C
// string.
constexpr char kPackedMagic[4] = {'U', 'I', 'M', 'Z'};
// A packed movie larger than this is taken for damage rather than asked of memory.
constexpr uint32_t kMaxUnpackedMovieBytes = 64u << 20;

// The next line of text from *at (without its end), advancing past it.
bool NextMovieLine(const char*& at, const char* end, const char*& line, size_t& length)
{
    // False means only that the text has run out. A blank line still returns true with length 0,
    // and a last line without a newline is returned whole, with at left on end. The line points
    // into the text and is not zero-terminated.
    if (at >= end)
        return false;
    line = at;
    const char* nl = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
    const char* stop = nl ? nl : end;
    at = nl ? nl + 1 : end;
    length = size_t(stop - line);
    // Drops the '\r' of a CRLF ending, so the exact length comparisons of the callers work for
    // files with either kind of line end.
    if (length && line[length - 1] == '\r')
        --length;
    return true;
}

// A script identifier: a letter or '_', then letters, digits and '_'.
bool IsScriptIdentifier(const char* name)
{
    // An empty name fails here, since its first character is the terminating zero. The ranges are
    // spelled out, so the result does not depend on the locale.
    if (!((*name >= 'a' && *name <= 'z') || (*name >= 'A' && *name <= 'Z') || *name == '_'))
        return false;
    for (const char* c = name + 1; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return false;
    return true;
}

// Matches a word only when a space follows it: "text" accepts "text title ..." but neither
// "texture ..." nor a bare "text". Testing length > n first keeps line[n] inside the line.
bool DirectiveIs(const char* line, size_t length, const char* word)
{
    const size_t n = std::strlen(word);
    return length > n && std::memcmp(line, word, n) == 0 && line[n] == ' ';
}

// The lengths are compared first, so memcmp stays inside the line, and trailing characters, even a
// space, make the match fail.
bool LineIs(const char* line, size_t length, const char* word)
{
    return length == std::strlen(word) && std::memcmp(line, word, length) == 0;
}

// The members the player gives the root's and a sprite's tables: a display object of one of these
// names would hide them, or be hidden.
bool IsTimelineMember(const fStringA& name)
{
    // Any member newly given to the timeline tables has to be added here too, or a movie could
    // declare an object that collides with it.
    static const char* const kMembers[] = {"x", "y", "visible", "currentFrame", "totalFrames", "play", "stop",
                                           "gotoAndPlay", "gotoAndStop", "nextFrame", "prevFrame", "onEnterFrame",
                                           "addEventListener", "stageWidth", "stageHeight", "frameRate"};
    for (const char* m : kMembers)
        if (name == fStringA(m))
            return true;
    return false;
}
}  // namespace

MovieDef::MovieDef()
{
    g_liveMovieDefs.fetch_add(1, std::memory_order_relaxed);
}

MovieDef::~MovieDef()
{
    g_liveMovieDefs.fetch_sub(1, std::memory_order_relaxed);
}

int64_t MovieDef::LiveCount()
{
    return g_liveMovieDefs.load(std::memory_order_relaxed);
}

// Loads in one call: returns a parsed definition whose reference the caller owns, or null. The
// reasons are string literals, so the caller may keep the pointer and must not free it; a null
// reason is accepted.
MovieDef* MovieDef::Parse(const char* url, const uint8_t* bytes, size_t size, const ZlibSupport* zlib,
                          const char** reason)
{
    MovieDef* def = new (std::nothrow) MovieDef();
    if (!def)
    {
        if (reason)
            *reason = "out of memory";
        return nullptr;
    }
    def->m_url = fStringA(url ? url : "");
    const char* why = nullptr;
    if (!def->ParseBytes(bytes, size, zlib, &why))
    {
        def->Release();
        if (reason)
            *reason = why;
        return nullptr;
    }
    return def;
}

// Makes an empty definition in the loading state, to be filled by CompleteLoad or ended by
// FailLoad. Returns null when memory runs out.
MovieDef* MovieDef::CreateLoading(const char* url)
{
    MovieDef* def = new (std::nothrow) MovieDef();
    if (def)
    {
        def->m_url = fStringA(url ? url : "");
        // Relaxed is enough here: no other thread can hold the definition until it is returned.
        def->m_loadState.store(kLoadLoading, std::memory_order_relaxed);
    }
    return def;
}

// Parses into a definition that others may already be waiting on. A failure leaves m_loadState as
// it was, so threads in WaitForLoad stay blocked until FailLoad is called.
bool MovieDef::CompleteLoad(const uint8_t* bytes, size_t size, const ZlibSupport* zlib, const char** reason)
{
    const char* why = nullptr;
    // Cancellation is looked at once, before the parse; a cancel that arrives during the parse
    // does not stop it.
    if (LoadCancelled())
        why = "cancelled";
    else
        ParseBytes(bytes, size, zlib, &why);
    // The result of ParseBytes needs no separate test, because it sets why exactly when it returns
    // false.
    if (why)
    {
        if (reason)
            *reason = why;
        return false;
    }
    // The release store comes after all parsed fields are written and pairs with the acquire loads
    // in WaitForLoad, so a thread that sees kLoadDone also sees the content. Notifying before the
    // store could leave waiters asleep.
    m_loadState.store(kLoadDone, std::memory_order_release);
    m_loadState.notify_all();
    return true;
}

void MovieDef::FailLoad()
{
    // A failed definition keeps no half-parsed content: readers never look past the state, but
    // the memory goes back now rather than with the last reference.
    m_objects.Clear();
    m_classes.Clear();
    m_fonts.Clear();
    // Stored after the clearing, so a thread woken by it does not meet the arrays while they are
    // being emptied.
    m_loadState.store(kLoadFailed, std::memory_order_release);
    m_loadState.notify_all();
}

// Blocks while the state is kLoadLoading, and returns true only for kLoadDone. It must not be
// called on the thread that is to finish the load, which would then wait for itself.
bool MovieDef::WaitForLoad() const
{
    uint8_t state = m_loadState.load(std::memory_order_acquire);
    while (state == kLoadLoading)
    {
        m_loadState.wait(state, std::memory_order_acquire);
        // wait() returns no value, so the state is read again, with acquire so that the content
        // behind it is visible.
        state = m_loadState.load(std::memory_order_acquire);
    }
    return state == kLoadDone;
}

// Fills m_source with the plain or unpacked text, then parses it. Later steps point into m_source,
// so it has to be complete before ParseText starts. The reason pointer is written only on failure
// and must not be null.
bool MovieDef::ParseBytes(const uint8_t* bytes, size_t size, const ZlibSupport* zlib, const char** reason)
{
    const char* why = nullptr;
    // A packed file is the 4-byte magic, a 4-byte unpacked size, then the compressed data from
    // byte 8. Anything shorter than 8 bytes is taken as plain text and fails later for want of a
    // header.
    if (size >= 8 && std::memcmp(bytes, kPackedMagic, 4) == 0)
    {
        uint32_t unpacked = 0;
        // Copied rather than read through a cast pointer, since the bytes carry no alignment
        // guarantee.
        std::memcpy(&unpacked, bytes + 4, 4);
        // The size comes from the file, so it is held to the limit before any memory is asked for.
        // The extra byte keeps the request above zero even for a declared size of 0.
        char* text = unpacked <= kMaxUnpackedMovieBytes ? static_cast<char*>(MemAllocAligned(16, size_t(unpacked) + 1)) : nullptr;
        if (!zlib)
            why = "a packed movie and no zlib support";
        else if (!text)
            why = "a packed movie too large to unpack";
        else if (!zlib->Inflate(bytes + 8, size - 8, text, unpacked))
            why = "a damaged packed movie";
        else
            m_source = fStringA::FromChars(text, unpacked);
        MemFree(text);
    }
    else
        m_source = fStringA::FromChars(reinterpret_cast<const char*>(bytes), size);
    if (!why)
        ParseText(&why);
    if (why)
        *reason = why;
    return why == nullptr;
}

bool MovieDef::ParseText(const char** reason)
{
    const char* at = m_source.CStr();
    // The end comes from the stored length and not from a terminating zero, because embedded font
    // data may hold zero bytes.
    const char* end = at + m_source.Length();
    const char* line = nullptr;
    size_t length = 0;
    if (!NextMovieLine(at, end, line, length) || length != sizeof(kMovieHeader) - 1 ||
        std::memcmp(line, kMovieHeader, length) != 0)
    {
        *reason = "no movie header";
        return false;
    }
    // The sprite whose display list the lines fill (kRootTimeline: the root's).
    uint32_t scope = kRootTimeline;
    // Each pass handles one directive; those with a body (font, script, class) move at past it, so
    // the next pass starts on the line after. A line that matches no directive is skipped.
    while (NextMovieLine(at, end, line, length))
    {
        // A terminated copy of the line: sscanf and the strto functions stop at a zero, and on the
        // raw text they could read on into the following lines.
        const fStringA text = fStringA::FromChars(line, length);
        if (scope != kRootTimeline &&
            (DirectiveIs(line, length, "stage") || DirectiveIs(line, length, "rate") ||
             DirectiveIs(line, length, "background") || DirectiveIs(line, length, "font") ||
             DirectiveIs(line, length, "frames") || LineIs(line, length, "script")))
        {
            *reason = "a movie's own directive inside a sprite";
            return false;
        }
        if (DirectiveIs(line, length, "sprite"))
        {
            if (!ParseSprite(text, scope, reason))
                return false;
            // AddDisplayObject appends, so the new sprite is the last entry. With one shape
            // already at index 0, the sprite gets index 1 and the lines up to its "endsprite" have
            // scope 1.
            scope = uint32_t(m_objects.Count() - 1);
        }
        else if (LineIs(line, length, "endsprite"))
        {
            if (scope == kRootTimeline)
            {
                *reason = "a sprite's end without its sprite";
                return false;
            }
            // Returns to the enclosing sprite, or to kRootTimeline, so the parent links serve as
            // the stack of open sprites.
            scope = m_objects[scope].parent;
        }
        else if (DirectiveIs(line, length, "class"))
        {
            // Lines before it, for the class's messages: the source is small and classes few.
            uint32_t lineNumber = 1;
            // Starting from 1 and adding the newlines before the line gives its own number: a
            // class on the third line gets 3, and its body begins on 4.
            for (const char* c = m_source.CStr(); c < line; ++c)
                lineNumber += *c == '\n';
            if (!ParseClass(text, lineNumber, at, end, reason))
                return false;
        }
        else if (DirectiveIs(line, length, "stage"))
        {
            char* next = nullptr;
            // The offset 6 skips "stage ". The height is read from where the width's digits
            // stopped; missing or non-numeric text gives 0 and is refused below.
            const unsigned long w = std::strtoul(text.CStr() + 6, &next, 10);
            const unsigned long h = std::strtoul(next, nullptr, 10);
            if (w == 0 || h == 0 || w > 16384 || h > 16384)
            {
                *reason = "a stage size out of range";
                return false;
            }
            m_stageWidth = uint32_t(w);
            m_stageHeight = uint32_t(h);
        }
        else if (DirectiveIs(line, length, "rate"))
        {
            const float rate = std::strtof(text.CStr() + 5, nullptr);
            // Written as a negated range so that NaN, which fails every comparison, is refused as
            // well.
            if (!(rate > 0.0f && rate <= 1000.0f))
            {
                *reason = "a frame rate out of range";
                return false;
            }
            m_frameRate = rate;
        }
        else if (DirectiveIs(line, length, "background"))
            m_background = uint32_t(std::strtoul(text.CStr() + 11, nullptr, 16)) & 0xFFFFFFu;
        else if (DirectiveIs(line, length, "font") && !ParseFont(line, length, at, end, reason))
            return false;
        else if (DirectiveIs(line, length, "shape") && !ParseDisplayObject(kDisplayShape, text, scope, reason))
            return false;
        else if (DirectiveIs(line, length, "text") && !ParseDisplayObject(kDisplayText, text, scope, reason))
            return false;
        else if (DirectiveIs(line, length, "button") && !ParseDisplayObject(kDisplayButton, text, scope, reason))
            return false;
        else if (DirectiveIs(line, length, "image") && !ParseDisplayObject(kDisplayImage, text, scope, reason))
            return false;
        else if (DirectiveIs(line, length, "place") && !ParsePlace(text, scope, reason))
            return false;
        else if (DirectiveIs(line, length, "frames"))
        {
            const unsigned long n = std::strtoul(text.CStr() + 7, nullptr, 10);
            if (n == 0 || n > 65535)
            {
                *reason = "a frame count out of range";
                return false;
            }
            m_frameCount = uint32_t(n);
        }
        else if (LineIs(line, length, "script"))
        {
            // The script's lines up to "endscript" (a script's own "end" lines stay its own).
            bool closed = false;
            while (!closed && NextMovieLine(at, end, line, length))
            {
                // Only a line that is exactly "endscript" closes the block; an indented one is
                // taken as script text.
                closed = length == 9 && std::memcmp(line, "endscript", 9) == 0;
                if (!closed)
                {
                    // Several script blocks in one movie are joined in file order. Line ends were
                    // stripped by NextMovieLine, so each line gets a single "\n" back.
                    m_rootScript.Append(fStringA::FromChars(line, length));
                    m_rootScript.AppendCString("\n");
                }
            }
            if (!closed)
            {
                *reason = "a script without its end";
                return false;
            }
        }
    }
    // Checked only after the last line, since a sprite may stay open across any number of them.
    if (scope != kRootTimeline)
    {
        *reason = "a sprite without its end";
        return false;
    }
    return true;
}

bool MovieDef::ParseDisplayObject(DisplayKind kind, const fStringA& line, uint32_t scope, const char** reason)
{
    // KIND NAME X Y W H, then by kind: RRGGBB | "FONT" SIZE RRGGBB TEXT | URL.
    char name[64] = {};
    float x = 0, y = 0, w = 0, h = 0;
    int used = 0;
    // "%*s" skips the kind and is not counted, nor is "%n", so five fields mean name, x, y, w and
    // h. For "shape box 10 20 100 50 FF0000", used becomes 23 and rest starts at "FF0000". The
    // negated range also refuses NaN.
    if (std::sscanf(line.CStr(), "%*s %63s %f %f %f %f %n", name, &x, &y, &w, &h, &used) != 5 || used == 0 ||
        !(w >= 0.0f && h >= 0.0f && w < 1e6f && h < 1e6f && x > -1e6f && x < 1e6f && y > -1e6f && y < 1e6f))
    {
        *reason = "a display object without its name and rectangle";
        return false;
    }
    const char* rest = line.CStr() + used;
    // Filled by position, so the order has to follow the struct. The frames 1 to 0xFFFFFFFF keep
    // an object with no "place" line on its timeline throughout.
    DisplayObject o{kind, fStringA(name), x, y, w, h, 0, fStringA(), 0.0f, fStringA(), 1, 0xFFFFFFFFu, scope, 0, 0, fStringA()};
    if (kind == kDisplayText)
    {
        char font[64] = {};
        unsigned colour = 0;
        int at = 0;
        // The font name sits in quotes and may hold spaces. For "\"Main\" 12 FFFFFF Hello there",
        // at lands after the colour and its space, so the text is "Hello there", inner spaces
        // kept.
        if (std::sscanf(rest, "\"%63[^\"]\" %f %x %n", font, &o.fontSize, &colour, &at) != 3 || at == 0 ||
            !(o.fontSize > 0.0f && o.fontSize < 1000.0f))
        {
            *reason = "a text field without its font, size and colour";
            return false;
        }
        o.font = fStringA(font);
        o.colour = colour & 0xFFFFFFu;
        o.text = fStringA(rest + at);
    }
    else if (kind == kDisplayImage)
        o.text = fStringA(rest);
    else
        o.colour = uint32_t(std::strtoul(rest, nullptr, 16)) & 0xFFFFFFu;
    return AddDisplayObject(o, scope, reason);
}

bool MovieDef::ParseSprite(const fStringA& line, uint32_t scope, const char** reason)
{
    // sprite NAME X Y FRAMES
    char name[64] = {}, extra[2] = {};
    float x = 0, y = 0;
    unsigned long frames = 0;
    // The fifth field is there to catch leftovers: any text after the frame count makes the result
    // 5 instead of 4, and the line is refused.
    if (std::sscanf(line.CStr(), "sprite %63s %f %f %lu %1s", name, &x, &y, &frames, extra) != 4 || frames == 0 ||
        frames > 65535 || !(x > -1e6f && x < 1e6f && y > -1e6f && y < 1e6f))
    {
        *reason = "a sprite without its name, position and frame count";
        return false;
    }
    // The new sprite's depth would be its parent's plus one, and that has to stay below
    // kMaxSpriteDepth. Sprites on the root have depth 0 and need no check.
    if (scope != kRootTimeline && m_objects[scope].depth + 1 >= kMaxSpriteDepth)
    {
        *reason = "sprites nested too deep";
        return false;
    }
    // Width and height stay 0, as the line gives a sprite only a position.
    DisplayObject o{kDisplaySprite, fStringA(name), x, y, 0, 0, 0, fStringA(), 0.0f, fStringA(), 1, 0xFFFFFFFFu,
                    scope, uint32_t(frames), 0, fStringA()};
    return AddDisplayObject(o, scope, reason);
}

// The one place that adds to m_objects. It sets parent, depth and path on o itself. Objects are
// only appended while parsing, so a parent always has a lower index than its children and stored
// indices stay valid.
bool MovieDef::AddDisplayObject(DisplayObject& o, uint32_t scope, const char** reason)
{
    // '.' separates the parts of a path: an object "a.b" on the root would have the same path as
    // "b" inside sprite "a".
    if (std::strchr(o.name.CStr(), '.'))
    {
        *reason = "a display object whose name holds a '.'";
        return false;
    }
    if (IsTimelineMember(o.name))
    {
        *reason = "a display object named as a member of its timeline";
        return false;
    }
    // Names need to be unique only among siblings; the same name under another sprite gives a
    // different path.
    for (const DisplayObject& other : m_objects)
        if (other.parent == scope && other.name == o.name)
        {
            *reason = "two display objects of one name";
            return false;
        }
    o.parent = scope;
    if (scope == kRootTimeline)
        o.path = o.name;
    else
    {
        // An object "spin" in the root sprite "panel" gets depth 1 and the path "panel.spin".
        o.depth = m_objects[scope].depth + 1;
        o.path = m_objects[scope].path;
        o.path.AppendCString(".");
        o.path.Append(o.name);
    }
    // Room is reserved first so that a failed allocation is reported here as an error of the
    // movie.
    if (!m_objects.Reserve(m_objects.Count() + 1))
    {
        *reason = "out of memory";
        return false;
    }
    m_objects.PushBack(o);
    return true;
}

bool MovieDef::ParsePlace(const fStringA& line, uint32_t scope, const char** reason)
{
    char name[64] = {};
    unsigned from = 0, to = 0;
    // Frames count from 1 and the range may be a single frame, as in "place box 3 3".
    if (std::sscanf(line.CStr(), "place %63s %u %u", name, &from, &to) != 3 || from == 0 || to < from)
    {
        *reason = "a place without its object and frames";
        return false;
    }
    // A sprite's frame count comes first, so its places are held to it; the root's may follow.
    if (scope != kRootTimeline && to > m_objects[scope].frameCount)
    {
        *reason = "a place past its sprite's frames";
        return false;
    }
    // Only objects already declared in the same scope are found, so a place line has to follow its
    // object. A second place for the same object replaces the first range.
    for (DisplayObject& o : m_objects)
        if (o.parent == scope && o.name == fStringA(name))
        {
            o.firstFrame = from;
            o.lastFrame = to;
            return true;
        }
    *reason = "a place of no declared object";
    return false;
}

// Null when the object has no class. ParseClass refuses a second class for an object, so the first
// match is the only one. The pointer leads into m_classes and holds only while that array is
// unchanged.
const MovieDef::ScriptClass* MovieDef::ClassOf(uint32_t object) const
{
    for (const ScriptClass& c : m_classes)
        if (c.object == object)
            return &c;
    return nullptr;
}

bool MovieDef::ParseClass(const fStringA& line, uint32_t lineNumber, const char*& at, const char* end, const char** reason)
{
    // class CLASS PATH, the object declared above it.
    char name[64] = {}, object[64] = {}, extra[2] = {};
    if (std::sscanf(line.CStr(), "class %63s %63s %1s", name, object, extra) != 2 || !IsScriptIdentifier(name))
    {
        *reason = "a class declaration without its name and object";
        return false;
    }
    // The names the player itself gives the script.
    if (std::strcmp(name, "_root") == 0 || std::strcmp(name, "ExternalInterface") == 0)
    {
        *reason = "a class named as the player's own globals";
        return false;
    }
    uint32_t index = 0;
    // The match is on the full path from the root, whatever sprite the line stands in: an object
    // in a sprite is named "panel.spin", not "spin".
    while (index < m_objects.Count() && !(m_objects[index].path == fStringA(object)))
        ++index;
    if (index == m_objects.Count())
    {
        *reason = "a class bound to no declared object";
        return false;
    }
    // Both refusals keep lookups single-valued: one class for a name, and one class for an object.
    for (const ScriptClass& other : m_classes)
    {
        if (other.name == fStringA(name))
        {
            *reason = "two classes of one name";
            return false;
        }
        if (other.object == index)
        {
            *reason = "a display object bound to two classes";
            return false;
        }
    }
    ScriptClass c{fStringA(name), index, fStringA(), lineNumber};
    const char* body = nullptr;
    size_t length = 0;
    bool closed = false;
    // Advances the caller's at, so ParseText goes on after "endclass" and does not take body lines
    // for directives.
    while (!closed && NextMovieLine(at, end, body, length))
    {
        closed = length == 8 && std::memcmp(body, "endclass", 8) == 0;
        if (!closed)
        {
            c.body.Append(fStringA::FromChars(body, length));
            c.body.AppendCString("\n");
        }
    }
    if (!closed)
    {
        *reason = "a class without its end";
        return false;
    }
    if (!m_classes.Reserve(m_classes.Count() + 1))
    {
        *reason = "out of memory";
        return false;
    }
    m_classes.PushBack(c);
    return true;
}

// Takes the face's raw bytes, which start right after the directive's line. It works on the line
// by pointer and length, and moves at past the data so that it is never scanned for directives.
bool MovieDef::ParseFont(const char* line, size_t length, const char*& at, const char* end, const char** reason)
{
    // font "NAME" bytes N
    const char* open = static_cast<const char*>(std::memchr(line, '"', length));
    const char* close = open ? static_cast<const char*>(std::memchr(open + 1, '"', size_t(line + length - open - 1))) : nullptr;
    constexpr char kBytes[] = " bytes ";
    // More than the 7 characters of " bytes " must follow the closing quote, which leaves at least
    // one for the count and keeps memcmp within the line.
    if (!close || size_t(line + length - close - 1) <= sizeof(kBytes) - 1 ||
        std::memcmp(close + 1, kBytes, sizeof(kBytes) - 1) != 0)
    {
        *reason = "a font without its name and size";
        return false;
    }
    // sizeof counts the terminating zero, which makes up for the quote: close + 8 is the first
    // character after " bytes ".
    const fStringA count = fStringA::FromChars(close + sizeof(kBytes), size_t(line + length - close - sizeof(kBytes)));
    char* stop = nullptr;
    const unsigned long long n = std::strtoull(count.CStr(), &stop, 10);
    // Refuses an empty count, trailing characters and a size beyond the remaining text. This has
    // to come before the data is looked at.
    if (stop == count.CStr() || *stop != 0 || n > uint64_t(end - at))
    {
        *reason = "a font whose data is cut short";
        return false;
    }
    // TrueType (0x00010000 or "true") and OpenType ("OTTO") faces.
    static const uint8_t kTrueType[4] = {0, 1, 0, 0};
    // The n < 12 test comes first, so the 4-byte comparisons stay inside the data.
    if (n < 12 || (std::memcmp(at, kTrueType, 4) != 0 && std::memcmp(at, "true", 4) != 0 && std::memcmp(at, "OTTO", 4) != 0))
    {
        *reason = "a font whose data is no font face";
        return false;
    }
    if (!m_fonts.Reserve(m_fonts.Count() + 1))
    {
        *reason = "out of memory";
        return false;
    }
    // The face is kept as an offset and size into m_source, not as a copy, so m_source must stay
    // unchanged for as long as the fonts are used.
    m_fonts.PushBack(FontFace{fStringA::FromChars(open + 1, size_t(close - open - 1)), size_t(at - m_source.CStr()), size_t(n)});
    at += n;
    // Steps over one line end after the data, LF or CRLF, if there is one; a directive may also
    // follow the data directly.
    if (at < end && *at == '\r')
        ++at;
    if (at < end && *at == '\n')
        ++at;
    return true;
}
}  // namespace uikit
