// The playing movie: start-up (the root object and script), the timeline and its frames, and the
// value operations over the movie's script state.
#include "interface/kit/KitMovie.h"

#include "interface/kit/KitImage.h"
#include "interface/kit/KitLog.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "interface/kit/KitTranslator.h"
#include "script/vm/Lua.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>
#include <new>

using namespace Kestro::Lua;

namespace uikit
{
namespace
{
// Runs one playing movie: builds its script tables, steps its frames and records what is shown in
// a snapshot. Create needs a loaded definition; Start then makes the display tables, the classes
// and the root script's state, in that order. Advance turns elapsed time into PlayFrame calls,
// which run the script handlers. Scripts call back through the handler objects below. Positions,
// sizes and texts are read back from the script tables, so a script changes the picture by setting
// fields. Frames, button hits, keys and image changes set m_changed, and CaptureSnapshot clears
// it.
std::atomic<int64_t> g_liveKitMovies{0};

// "ExternalInterface.call(method, ...)": the movie's handler gets the method and the rest.
class ExternalCallFunction final : public FunctionHandler
{
public:
    // The handler object keeps no state: the movie comes in as the user data Start gave the
    // function, so one global object serves every movie.
    void Call(const FunctionCall& call) override
    {
        auto* movie = static_cast<Movie*>(call.userData);
        // A method call passes the table first ("ExternalInterface:call"), a plain call does not.
        uint32_t first = call.argCount > 0 && call.args[0].Type() == kValueObject ? 1 : 0;
        // The count is checked first, so the subtraction below cannot wrap.
        // ExternalInterface:call("save", 1, 2) arrives as four arguments with first = 1, and the
        // host gets "save" and 4 - 1 - 1 = 2 arguments.
        if (call.argCount <= first || call.args[first].Type() != kValueString || !movie->GetExternalInterface())
            return;
        movie->GetExternalInterface()->Callback(*movie, call.args[first].GetString(), call.args + first + 1,
                                                call.argCount - first - 1, call.result);
    }
};
ExternalCallFunction g_externalCall;

// "_root:addEventListener(name, function)": "enterFrame" listeners join the movie's frame
// listeners; other events are not the kit's to raise.
class AddEventListenerFunction final : public FunctionHandler
{
public:
    void Call(const FunctionCall& call) override
    {
        auto* movie = static_cast<Movie*>(call.userData);
        const uint32_t first = call.argCount > 0 && call.args[0].Type() == kValueObject ? 1 : 0;
        // A name and a closure must follow the optional receiver. Anything else is dropped without
        // an error reaching the script.
        if (call.argCount < first + 2 || call.args[first].Type() != kValueString ||
            std::strcmp(call.args[first].GetString(), "enterFrame") != 0 || call.args[first + 1].Type() != kValueClosure)
            return;
        movie->AddFrameListener(call.args[first + 1]);
    }
};
AddEventListenerFunction g_addEventListener;

// "Array(a, b, ...)": a kit array of the arguments, in order (scripts' tables are objects).
class MakeArrayFunction final : public FunctionHandler
{
public:
    void Call(const FunctionCall& call) override
    {
        Value array;
        // The result is written last, so when no array can be made call.result stays as it came
        // in.
        if (!call.movie || !call.movie->CreateArray(&array))
            return;
        array.SetArraySize(call.argCount);
        for (uint32_t i = 0; i < call.argCount; ++i)
            array.SetElement(i, call.args[i]);
        *call.result = array;
    }
};
MakeArrayFunction g_makeArray;

// "image:load(request)" shows the URL of a "flash.net.URLRequest"; "image:unloadAndStop()" shows
// nothing. The receiver is the image's own table.
class ImageLoadFunction final : public FunctionHandler
{
public:
    // One class backs both script functions; the flag fixed here decides whether a call shows a
    // request's URL or clears the image.
    explicit ImageLoadFunction(bool unload) : m_unload(unload) {}
    void Call(const FunctionCall& call) override
    {
        auto* movie = static_cast<Movie*>(call.userData);
        // The receiver is args[0] and the request args[1], so scripts must call with a colon. With
        // a dot the request lands in the receiver's place and the count check below turns the call
        // away.
        if (call.argCount < 1 || call.args[0].Type() != kValueObject)
            return;
        if (m_unload)
        {
            // The null URL marks an unload. An empty string would clear the image too, but
            // ShowImage would count it as a load.
            movie->ShowImage(call.args[0], nullptr);
            return;
        }
        Value url;
        if (call.argCount < 2 || call.args[1].Type() != kValueObject || !call.args[1].GetMember("url", &url) ||
            url.Type() != kValueString)
            return;
        movie->ShowImage(call.args[0], url.GetString());
    }

private:
    bool m_unload;
};
ImageLoadFunction g_imageLoad(false);
ImageLoadFunction g_imageUnload(true);

// The drawn sizes of a display object scale with its "xscale" and "yscale" (percent, 100 when
// absent); the object's table is on the top of the stack.
float ScaleOf(lua_State* L, const char* key)
{
    // The key pushed here moves the table to -2, and rawget replaces the key with the value, so
    // one pop restores the stack. The raw read sees the object's own field and not one from its
    // class. A stored 50 gives 0.5, and a value that is not a number gives 1.
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    const float scale = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumberx(L, -1, nullptr)) / 100.0f : 1.0f;
    lua_pop(L, 1);
    return scale;
}

// "timeline:play()", "timeline:gotoAndStop(frame)" and the rest: the receiver is the root's or a
// sprite's own table.
class TimelineControlFunction final : public FunctionHandler
{
public:
    // Each object carries one control, so the six script functions share this code and differ in
    // m_control alone.
    explicit TimelineControlFunction(Movie::TimelineControl control) : m_control(control) {}
    void Call(const FunctionCall& call) override
    {
        if (call.argCount < 1 || call.args[0].Type() != kValueObject)
            return;
        // The frame argument is optional: ControlTimeline gets null when the script passed the
        // receiver alone, as play() does.
        static_cast<Movie*>(call.userData)->ControlTimeline(call.args[0], m_control, call.argCount > 1 ? &call.args[1] : nullptr);
    }

private:
    Movie::TimelineControl m_control;
};
constexpr uint32_t kTimelineControlCount = 6;
// The entries pair by index with kTimelineControlNames: MakeDisplayTables stores function c under
// name c, so both lists must keep the same order.
TimelineControlFunction g_timelineControls[kTimelineControlCount] = {
    TimelineControlFunction(Movie::kControlPlay),        TimelineControlFunction(Movie::kControlStop),
    TimelineControlFunction(Movie::kControlGotoAndPlay), TimelineControlFunction(Movie::kControlGotoAndStop),
    TimelineControlFunction(Movie::kControlNextFrame),   TimelineControlFunction(Movie::kControlPrevFrame)};
const char* const kTimelineControlNames[kTimelineControlCount] = {"play",        "stop",      "gotoAndPlay",
                                                                  "gotoAndStop", "nextFrame", "prevFrame"};

// A translated text back to the script's UTF-8 (unpaired surrogates become U+FFFD).
fStringA NarrowTextToUtf8(const fStringW& text)
{
    // Works one UTF-16 unit at a time and joins a surrogate pair before choosing the byte length.
    std::string bytes;
    const char16_t* at = text.CStr();
    const char16_t* end = at + text.Length();
    while (at < end)
    {
        uint32_t c = *at++;
        // A pair is taken only when a low half follows inside the text; a lone half uses up one
        // unit, and the next is read on its own. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && at < end && *at >= 0xDC00 && *at < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(*at++) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        // The lead byte tells the length and each later byte carries six bits. U+00E9 takes two
        // bytes, C3 A9, and U+20AC takes three, E2 82 AC.
        if (c < 0x80)
            bytes.push_back(char(c));
        else if (c < 0x800)
        {
            bytes.push_back(char(0xC0 | (c >> 6)));
            bytes.push_back(char(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            bytes.push_back(char(0xE0 | (c >> 12)));
            bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(char(0x80 | (c & 0x3F)));
        }
        else
        {
            bytes.push_back(char(0xF0 | (c >> 18)));
            bytes.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    // The length is passed along, so a zero unit inside the text does not cut it short.
    return fStringA::FromChars(bytes.data(), bytes.size());
}
}  // namespace

Movie::Movie(MovieDef* def, SysAllocator* allocator, RenderCommandQueue* queue) : m_def(def), m_heap(allocator), m_queue(queue)
{
    // getChildAt's user data holds a sprite index rather than the movie, so its handler needs this
    // pointer to find its way back.
    m_childAt.movie = this;
    // The movie holds its definition from here until the end of the destructor, since frames,
    // names and classes are read from it throughout.
    def->AddRef();
    g_liveKitMovies.fetch_add(1, std::memory_order_relaxed);
}

Movie::~Movie()
{
    // Each entry owns the reference that came with the image when ShowImage stored it.
    for (auto& node : m_images)
        node.Value()->Release();
    m_images.Clear();
    // The snapshot holds references of its own, apart from those in m_images. Entries may be null,
    // for an image object that had nothing loaded.
    for (Image* image : m_snapshotImages)
        if (image)
            image->Release();
    m_snapshotImages.Clear();
    if (m_imageCreator)
        m_imageCreator->Release();
    // The listeners' and the timelines' references live in the script state.
    m_frameListeners.Clear();
    m_sprites.Clear();
    m_rootTable.Clear();
    // The script state was built on m_heap, a member, so it is deleted here in the body, before
    // the members are destroyed.
    delete m_scripts;
    m_def->Release();
    g_liveKitMovies.fetch_sub(1, std::memory_order_relaxed);
}

int64_t Movie::LiveCount()
{
    // Relaxed order is enough for a plain count: no other data is read on the strength of it.
    return g_liveKitMovies.load(std::memory_order_relaxed);
}

void Movie::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire and release order makes other threads' earlier work on the movie visible before
    // it is deleted.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Movie* Movie::Create(MovieDef* def, const MovieMemoryParams&, bool initFirstFrame, RenderCommandQueue* queue,
                     Translator* translator)
{
    // A definition still loading (or failed) has no content to play yet.
    if (!def || !def->IsLoaded())
        return nullptr;
    Movie* movie = new (std::nothrow) Movie(def, Memory::Allocator(), queue);
    // Start may stop halfway. Releasing the movie then runs the normal destructor, which copes
    // with a script state that was never made, as deleting null does nothing.
    if (movie && !movie->Start(initFirstFrame, translator))
    {
        movie->Release();
        return nullptr;
    }
    return movie;
}

// Each step relies on the ones before it, and a false return leaves the half-built movie for
// Create to release.
bool Movie::Start(bool initFirstFrame, Translator* translator)
{
    // The heap is given to this thread before the script state starts to use it.
    m_heap.AssignToCurrentThread();
    m_scripts = new (std::nothrow) ScriptState(&m_heap);
    if (!m_scripts || !m_scripts->Valid())
        return false;
    m_viewport.width = int32_t(m_def->StageWidth());
    m_viewport.height = int32_t(m_def->StageHeight());
    m_viewport.bufferWidth = m_viewport.width;
    m_viewport.bufferHeight = m_viewport.height;
    // The definition's colour gets full alpha, so a movie starts opaque until SetBackgroundColor
    // says otherwise.
    m_background = 0xFF000000u | m_def->Background();
    // "_root": the movie's root object, which the root script fills in.
    Value root, number;
    if (!m_scripts->CreateObject(&root, nullptr, nullptr, 0))
        return false;
    number.SetNumber(double(m_def->StageWidth()));
    root.SetMember("stageWidth", number);
    number.SetNumber(double(m_def->StageHeight()));
    root.SetMember("stageHeight", number);
    number.SetNumber(double(m_def->FrameRate()));
    root.SetMember("frameRate", number);
    // The display tables exist before any class or root script runs, so scripts can reach the
    // objects by name at once.
    if (!MakeDisplayTables(root, translator))
        return false;
    Value listen;
    if (!m_scripts->CreateFunction(&listen, &g_addEventListener, this))
        return false;
    root.SetMember("addEventListener", listen);
    m_scripts->SetGlobal("_root", root);
    // This reference keeps the original root table at hand for key events, while PlayFrame looks
    // up the global "_root" anew each time.
    m_rootTable = root;
    // Ties the table's identity to its timeline, as MakeDisplayTables does for sprites, so that a
    // receiver passed by a script can be matched to a timeline.
    if (root.Store())
        m_timelineOfTable.FindOrAdd(root.Store()->Identity(root.Handle())) = MovieDef::kRootTimeline;
    Value external, call;
    if (!m_scripts->CreateObject(&external, nullptr, nullptr, 0) || !m_scripts->CreateFunction(&call, &g_externalCall, this))
        return false;
    external.SetMember("call", call);
    m_scripts->SetGlobal("ExternalInterface", external);
    Value makeArray;
    if (!m_scripts->CreateFunction(&makeArray, &g_makeArray, this))
        return false;
    m_scripts->SetGlobal("Array", makeArray);
    // Classes come before the root script, which may therefore use them.
    if (!DefineClasses())
        return false;
    const char* error = nullptr;
    // A movie without a root script is valid. One whose script fails does not start at all.
    if (!m_def->RootScript().IsEmpty() && !m_scripts->Run(m_def->RootScript().CStr(), m_def->Url().CStr(), &error))
    {
        fLogInterfaceError("movie %s: its root script failed: %s", m_def->Url().CStr(), error ? error : "");
        return false;
    }
    // This runs after the root script, so handlers it defined take part in frame 1. Without the
    // flag the movie stays at frame 0 until the first PlayFrame.
    if (initFirstFrame)
        PlayFrame();
    return true;
}

// Fills the root with one table per display object. It runs in one pass over the definition, and
// any function or table that cannot be made ends it with false.
bool Movie::MakeDisplayTables(Value& root, Translator* translator)
{
    // The timelines' controls: one function each, shared by the root's and every sprite's table
    // (the receiver names the timeline).
    Value controlValues[kTimelineControlCount];
    for (uint32_t c = 0; c < kTimelineControlCount; ++c)
        if (!m_scripts->CreateFunction(&controlValues[c], &g_timelineControls[c], this))
            return false;
    const auto addTimeline = [&](const Value& table, uint32_t frames) {
        Value number;
        number.SetNumber(double(frames));
        table.SetMember("totalFrames", number);
        number.SetNumber(0.0);
        // Zero means that no frame has been entered yet; frames count from 1.
        table.SetMember("currentFrame", number);
        for (uint32_t c = 0; c < kTimelineControlCount; ++c)
            table.SetMember(kTimelineControlNames[c], controlValues[c]);
    };
    addTimeline(root, m_def->FrameCount());
    const uint32_t count = m_def->DisplayObjectCount();
    // There is one slot per display object, not per sprite, so a display object's index also finds
    // its timeline. Slots of other kinds keep an empty table.
    if (!m_sprites.Reserve(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        m_sprites.PushBack(SpriteTimeline());
    // Each display object is a table of its parent (the root or its sprite) under its name,
    // which scripts move and change; parents are declared, and so made, before their children.
    for (uint32_t i = 0; i < count; ++i)
    {
        const MovieDef::DisplayObject& d = m_def->DisplayObjectAt(i);
        Value object, field;
        if (!m_scripts->CreateObject(&object, nullptr, nullptr, 0))
            return false;
        const std::pair<const char*, double> numbers[] = {
            {"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height}, {"colour", double(d.colour)}};
        // A sprite has a position only: its size is its children's.
        const size_t fields = d.kind == MovieDef::kDisplaySprite ? 2 : std::size(numbers);
        for (size_t k = 0; k < fields; ++k)
        {
            field.SetNumber(numbers[k].second);
            object.SetMember(numbers[k].first, field);
        }
        field.SetBoolean(true);
        object.SetMember("visible", field);
        field.SetString(d.name.CStr());
        object.SetMember("name", field);
        if (d.kind == MovieDef::kDisplayText && translator)
        {
            TranslateInfo info;
            info.source = fStringW::FromUtf8(d.text.CStr(), d.text.Length());
            info.movie = this;
            translator->Translate(info);
            // Without the translated flag the movie's own text is used as it stands, and
            // info.result is not looked at.
            const fStringA shown = (info.flags & TranslateInfo::kTranslated) ? NarrowTextToUtf8(info.result) : d.text;
            field.SetString(shown.CStr());
            object.SetMember("text", field);
        }
        else if (d.kind == MovieDef::kDisplayText || d.kind == MovieDef::kDisplayImage)
        {
            field.SetString(d.text.CStr());
            object.SetMember(d.kind == MovieDef::kDisplayText ? "text" : "url", field);
        }
        if (d.kind == MovieDef::kDisplayImage)
        {
            Value load, unload;
            if (!m_scripts->CreateFunction(&load, &g_imageLoad, this) || !m_scripts->CreateFunction(&unload, &g_imageUnload, this))
                return false;
            object.SetMember("load", load);
            object.SetMember("unloadAndStop", unload);
        }
        if (d.kind == MovieDef::kDisplaySprite)
        {
            // Its display list as the scripts walk it: "numChildren" and "getChildAt(i)".
            uint32_t children = 0;
            // Counting can start after the sprite itself because children are declared after their
            // parent. Only direct children count: a sprite inside this one adds one, whatever it
            // holds.
            for (uint32_t c = i + 1; c < count; ++c)
                children += m_def->DisplayObjectAt(c).parent == i ? 1 : 0;
            Value childAt;
            // The sprite's index travels in the pointer-sized user data. Index 0 becomes a null
            // pointer, which here is a valid value and not a missing one.
            if (!m_scripts->CreateFunction(&childAt, &m_childAt, reinterpret_cast<void*>(uintptr_t(i))))
                return false;
            object.SetMember("getChildAt", childAt);
            field.SetNumber(double(children));
            object.SetMember("numChildren", field);
            addTimeline(object, d.frameCount);
            // The table is stored before the loop goes on, because the sprite's children look it
            // up as their parent.
            m_sprites[i].table = object;
            m_timelineOfTable.FindOrAdd(object.Store()->Identity(object.Handle())) = i;
        }
        const Value& parent = d.parent == MovieDef::kRootTimeline ? root : m_sprites[d.parent].table;
        // Objects with the same name under one parent share a key, so the later one replaces the
        // earlier in the parent's table.
        parent.SetMember(d.name.CStr(), object);
    }
    return true;
}

bool Movie::DefineClasses()
{
    // One flag per display object records whether RunObjectFrames has already dealt with its
    // class.
    if (!m_instanced.Reserve(m_def->DisplayObjectCount()))
        return false;
    for (uint32_t i = 0; i < m_def->DisplayObjectCount(); ++i)
        m_instanced.PushBack(0);
    for (uint32_t i = 0; i < m_def->ClassCount(); ++i)
    {
        const MovieDef::ScriptClass& c = m_def->ClassAt(i);
        // The class table is its instances' metatable; the body, shifted to its lines in the
        // movie, fills in its methods.
        std::string text = std::string(c.name.CStr()) + " = {} " + c.name.CStr() + ".__index = " + c.name.CStr();
        text.append(c.line, '\n');
        text += c.body.CStr();
        const char* error = nullptr;
        if (!m_scripts->Run(text.c_str(), m_def->Url().CStr(), &error))
        {
            fLogInterfaceError("movie %s: its class %s failed: %s", m_def->Url().CStr(), c.name.CStr(), error ? error : "");
            return false;
        }
    }
    return true;
}

// Works in two passes: objects newly on stage get their class and onLoad, then those on stage get
// onEnterFrame. A new object's onLoad thus runs before any onEnterFrame of this pass.
void Movie::RunObjectFrames()
{
    const uint32_t count = m_def->DisplayObjectCount();
    lua_State* L = m_scripts->Lua();
    // A movie without classes skips this pass entirely.
    for (uint32_t i = 0; i < count && m_def->ClassCount() > 0; ++i)
    {
        const MovieDef::ScriptClass* c = m_def->ClassOf(i);
        if (!c || m_instanced[i] || !Placed(i, true))
            continue;
        // The flag is set before any script runs and whatever the outcome, so an object is tried
        // once: leaving the stage and coming back does not run onLoad again.
        m_instanced[i] = 1;
        // The object's own table becomes the instance, so its fields stay what the player draws.
        const int top = lua_gettop(L);
        PushObject(i, nullptr);
        // If the object is not a table, the class is not pushed at all; settop below clears the
        // stack in either case.
        const bool made = lua_type(L, -1) == LUA_TTABLE && lua_getglobal(L, c->name.CStr()) == LUA_TTABLE;
        // This takes the class table off the stack as the metatable of the object at -2. Methods
        // are then found through the class's __index.
        if (made)
            lua_setmetatable(L, -2);
        lua_settop(L, top);
        if (!made)
            continue;
        Value object;
        ObjectValue(i, &object);
        m_scripts->CallMethod(object, "onLoad", nullptr, 0, nullptr);
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const MovieDef::DisplayObject& d = m_def->DisplayObjectAt(i);
        const bool sprite = d.kind == MovieDef::kDisplaySprite;
        // Sprites get the call with or without a class; other kinds need to have been through the
        // first pass.
        if ((!sprite && !m_instanced[i]) || !Placed(i, true))
            continue;
        Value object, frame;
        // A sprite is told the frame of its own timeline, any other object that of the timeline it
        // sits on.
        frame.SetNumber(double(TimelineFrame(sprite ? i : d.parent)));
        ObjectValue(i, &object);
        m_scripts->CallMethod(object, "onEnterFrame", &frame, 1, nullptr);
    }
}

void Movie::SetBackgroundColor(uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha)
{
    // The parameters come blue first, but the stored word has alpha on top: blue 0x10, green 0x20,
    // red 0x30 and alpha 0xFF give 0xFF302010.
    m_background = uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    m_changed = true;
}

// One whole frame: the timelines move first, then the root's handler, the listeners and the
// objects' handlers run, so scripts see the new frame's state.
void Movie::PlayFrame()
{
    // The first frame is entered even when a script stopped the root before it.
    if (m_rootPlaying || m_frame == 0)
        m_frame = m_frame % m_def->FrameCount() + 1;
    ++m_framesPlayed;
    m_changed = true;
    SyncFrame(MovieDef::kRootTimeline);
    StepSprites();
    Value root, handler, frame;
    m_scripts->GetGlobal("_root", &root);
    // A script may have put something else in "_root". The timelines have moved by then, but no
    // listener or object handler runs this frame.
    if (root.Type() != kValueObject)
        return;
    frame.SetNumber(double(m_frame));
    m_scripts->CallMethod(root, "onEnterFrame", &frame, 1, nullptr);
    // A listener may add listeners: those run from the next frame on.
    const uint64_t listeners = m_frameListeners.Count();
    for (uint64_t i = 0; i < listeners; ++i)
    {
        // The copy keeps the function valid through its own call: a listener that adds another can
        // make the array move its elements.
        const Value listener = m_frameListeners[i];
        m_scripts->Call(listener, nullptr, &frame, 1, nullptr);
    }
    RunObjectFrames();
}

// Returns the time left until the next frame is due. At 20 frames a second, with catchUp 1 and
// 0.17 s gathered, two frames play, 0.07 s is left, fmod cuts it to 0.02, and 0.03 is returned.
float Movie::Advance(float dt, uint32_t catchUp, bool)
{
    const float frameTime = 1.0f / m_def->FrameRate();
    // A zero or negative step adds no time, so the movie's clock does not run backwards.
    if (dt > 0.0f)
        m_time += dt;
    uint32_t played = 0;
    // The test is <=, so one frame may play in the normal way and catchUp more on top of it.
    while (m_time >= frameTime && played <= catchUp)
    {
        PlayFrame();
        m_time -= frameTime;
        ++played;
    }
    // Frames beyond the catch-up are dropped, not owed.
    if (m_time >= frameTime)
        m_time = std::fmod(m_time, frameTime);
    return frameTime - m_time;
}

void Movie::ChildAtFunction::Call(const FunctionCall& call)
{
    // sprite:getChildAt(i): its i-th child (from 0) in declaration order, undefined past the last.
    const uint32_t sprite = uint32_t(reinterpret_cast<uintptr_t>(call.userData));
    const uint32_t first = call.argCount > 0 && call.args[0].Type() == kValueObject ? 1 : 0;
    // With no index given the result is left untouched, as it is for a bad index below.
    if (call.argCount <= first)
        return;
    const Value& index = call.args[first];
    const double wanted = index.Type() == kValueInt    ? double(index.GetInt())
                          : index.Type() == kValueUInt ? double(index.GetUInt())
                          : index.Type() == kValueNumber ? index.GetNumber()
                                                         : -1.0;
    // Written as a negation so that NaN is turned away too, along with negative numbers and the -1
    // that stands for other types.
    if (!(wanted >= 0.0))
        return;
    double k = 0.0;
    // k goes up only when the parent matches, since && stops before k++ otherwise. An index of 1.7
    // is floored and finds the second child.
    for (uint32_t i = sprite + 1; i < movie->m_def->DisplayObjectCount(); ++i)
        if (movie->m_def->DisplayObjectAt(i).parent == sprite && k++ == std::floor(wanted))
        {
            movie->ObjectValue(i, call.result);
            return;
        }
}

// Reads an object's current place, size and colour from its script table and returns whether it
// shows. Sprites return false, as they have nothing of their own to draw.
bool Movie::ReadShown(uint32_t index, Shown& out, fStringA* text)
{
    const MovieDef::DisplayObject& d = m_def->DisplayObjectAt(index);
    if (d.kind == MovieDef::kDisplaySprite || !Placed(index, false))
        return false;
    lua_State* L = m_scripts->Lua();
    const int top = lua_gettop(L);
    // PushObject fills in the x and y to add for the object's parents, and a third value that
    // hides the object when it is 0.
    float offset[3] = {0.0f, 0.0f, 1.0f};
    PushObject(index, offset);
    bool shown = lua_type(L, -1) == LUA_TTABLE && offset[2] != 0.0f;
    if (shown)
    {
        // Leaves the stack as it found it, with the object's table on top; the later reads and
        // ScaleOf count on that. A missing field reads as 0.
        auto number = [&](const char* key) {
            lua_pushstring(L, key);
            lua_rawget(L, -2);
            const float v = float(lua_tonumberx(L, -1, nullptr));
            lua_pop(L, 1);
            return v;
        };
        lua_pushstring(L, "visible");
        lua_rawget(L, -2);
        shown = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        out = {number("x") + offset[0], number("y") + offset[1], number("width") * ScaleOf(L, "xscale"),
               number("height") * ScaleOf(L, "yscale"), uint32_t(number("colour"))};
        if (text)
        {
            lua_pushstring(L, d.kind == MovieDef::kDisplayImage ? "url" : "text");
            lua_rawget(L, -2);
            size_t n = 0;
            const char* t = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
            *text = t ? fStringA::FromChars(t, n) : fStringA();
            lua_pop(L, 1);
        }
    }
    // Restores the height noted at the start, so an early miss and a full read both leave the
    // stack level.
    lua_settop(L, top);
    return shown;
}

int32_t Movie::ObjectAt(float x, float y, bool buttonsOnly)
{
    // Goes from the last declared object to the first, so where two overlap the later one wins.
    for (uint32_t i = m_def->DisplayObjectCount(); i-- > 0;)
    {
        if (buttonsOnly && m_def->DisplayObjectAt(i).kind != MovieDef::kDisplayButton)
            continue;
        Shown s{};
        // The left and top edges are inside, the right and bottom ones outside: x = 10 with width
        // 20 covers 10 up to but not including 30, so objects side by side do not both match.
        if (ReadShown(i, s, nullptr) && x >= s.x && y >= s.y && x < s.x + s.width && y < s.y + s.height)
            return int32_t(i);
    }
    return -1;
}

bool Movie::HitTest(float x, float y, uint32_t, uint32_t)
{
    // Any shown object counts here, while MouseButton looks for buttons alone.
    return ObjectAt(x, y, false) >= 0;
}

// Returns whether a button was under the point; the script's own answer is not asked for.
bool Movie::MouseButton(float x, float y, bool pressed)
{
    const int32_t hit = ObjectAt(x, y, true);
    if (hit < 0)
        return false;
    Value object;
    ObjectValue(uint32_t(hit), &object);
    m_scripts->CallMethod(object, pressed ? "onPress" : "onRelease", nullptr, 0, nullptr);
    m_changed = true;
    return true;
}

// Returns false, keeping the last snapshot, when nothing was marked as changed since. The data is
// the background, then a record for each shown object in declaration order.
bool Movie::CaptureSnapshot(void*)
{
    if (!m_changed)
        return false;
    m_changed = false;
    ++m_snapshots;
    // A movie's snapshot takes about the same room each time: the block is kept for the next.
    m_snapshot.Reserve(m_snapshot.Capacity());
    m_snapshot.Clear();
    for (Image* image : m_snapshotImages)
        if (image)
            image->Release();
    m_snapshotImages.Clear();
    // Appended whole, the block growing by doublings rather than to each exact new size; a
    // piece that finds no memory is left out.
    auto put = [&](const void* p, size_t n) {
        // Growth takes the larger of the exact need and twice the room: 60 bytes used of 64 and 10
        // more give max(70, 128) = 128. Empty pieces add nothing.
        const uint64_t at = m_snapshot.Count();
        if (n == 0 || (at + n > m_snapshot.Capacity() &&
                       !m_snapshot.SetCapacity(std::max<uint64_t>(at + n, 2 * m_snapshot.Capacity()))))
            return;
        m_snapshot.ResizeUninitialised(at + n);
        std::memcpy(m_snapshot.Data() + at, p, n);
    };
    put(&m_background, 4);
    fStringA text;
    for (uint32_t i = 0; i < m_def->DisplayObjectCount(); ++i)
    {
        Shown s{};
        if (!ReadShown(i, s, &text))
            continue;
        const MovieDef::DisplayObject& d = m_def->DisplayObjectAt(i);
        const uint8_t kind = d.kind;
        const uint32_t nameBytes = uint32_t(d.path.Length()), textBytes = uint32_t(text.Length());
        // A record is kind, path length, path, the Shown values, text length and text. Lengths
        // come before their bytes, as no terminator is written; a reader must follow this order
        // exactly.
        put(&kind, 1);
        put(&nameBytes, 4);
        put(d.path.CStr(), nameBytes);
        put(&s, sizeof s);
        put(&textBytes, 4);
        put(text.CStr(), textBytes);
        if (kind == MovieDef::kDisplayImage)
        {
            Value object;
            ObjectValue(i, &object);
            const void* identity = object.Store() ? object.Store()->Identity(object.Handle()) : nullptr;
            Image** held = identity ? m_images.FindValue(identity) : nullptr;
            Image* image = held ? *held : nullptr;
            if (image)
                image->AddRef();
            // A null is added when no image is held, so the n-th entry belongs to the n-th image
            // record. The reference taken above keeps the image alive for the snapshot even if
            // ShowImage drops it.
            m_snapshotImages.PushBack(image);
        }
    }
    return true;
}

void Movie::SetImageCreator(ImageCreator* creator)
{
    // The new creator is referenced before the old one is released, so setting the same one again
    // cannot destroy it in between. Null just clears it.
    if (creator)
        creator->AddRef();
    if (m_imageCreator)
        m_imageCreator->Release();
    m_imageCreator = creator;
}

void Movie::ShowImage(const Value& image, const char* url)
{
    // The image of the URL replaces what the object held.
    const void* identity = image.Store() ? image.Store()->Identity(image.Handle()) : nullptr;
    if (Image** held = identity ? m_images.FindValue(identity) : nullptr)
    {
        (*held)->Release();
        m_images.EraseKey(identity);
    }
    if (url && *url && identity && m_imageCreator)
    {
        // Either prefix, in upper or lower case, sends the URL to the protocol loader; any other
        // goes to the file loader. If loading fails there is no entry, and the object holds no
        // image.
        const bool protocol = strncasecmp(url, "img://", 6) == 0 || strncasecmp(url, "imgps://", 8) == 0;
        if (Image* made = protocol ? m_imageCreator->LoadProtocolImage(url) : m_imageCreator->LoadImageFile(url))
            m_images.FindOrAdd(identity) = made;
    }
    Value field;
    // The field is updated even when loading failed, so scripts and the snapshot see the URL that
    // was asked for.
    field.SetString(url ? url : "");
    image.SetMember("url", field);
    ++(url ? m_imageLoads : m_imageUnloads);
    m_changed = true;
}

bool Movie::CreateFunction(Value* out, FunctionHandler* handler, void* userData)
{
    return m_scripts->CreateFunction(out, handler, userData);
}

bool Movie::CreateString(Value* out, const char16_t* text)
{
    // Through the script state, so the string is a managed value of this movie.
    m_scripts->PushValue([&] {
        Value v;
        // Null text becomes an empty string.
        v.SetWideString(text ? text : u"");
        return v;
    }());
    m_scripts->PopValue(out);
    return out->Type() == kValueString;
}

void Movie::AddFrameListener(const Value& function)
{
    // Nothing checks for repeats: a function added twice is called twice a frame.
    m_frameListeners.PushBack(function);
}

void Movie::CollectGarbage()
{
    // Released references are flushed first, so that the full collection after it can take what
    // they held.
    m_scripts->FlushReleased();
    lua_gc(m_scripts->Lua(), LUA_GCCOLLECT, 0);
    ++m_collections;
}

void Movie::HandleEvent(uint32_t type, uint32_t, float x, float y, float, uint32_t code)
{
    // The bound keeps unknown event types out of the counter array; the handling below does not
    // depend on it.
    if (type < 32)
        ++m_eventCounts[type];
    if (type == kEventMouseMove)
        m_mouseX = x, m_mouseY = y;
    else if (type == kEventMouseDown || type == kEventMouseUp)
        MouseButton(m_mouseX, m_mouseY, type == kEventMouseDown);
    else if (type == kEventKeyDown || type == kEventKeyUp || type == kEventChar)
    {
        // Keys go to the root's handlers: a virtual-key code for the two key events, a UTF-16
        // unit for a character.
        Value arg;
        arg.SetInt(int32_t(code));
        const char* handler = type == kEventKeyDown ? "onKeyDown" : type == kEventKeyUp ? "onKeyUp" : "onChar";
        m_scripts->CallMethod(m_rootTable, handler, &arg, 1, nullptr);
        m_changed = true;
    }
}

bool Movie::CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount)
{
    return m_scripts->CreateObject(out, className, args, argCount);
}

bool Movie::Invoke(const Value& object, const char* method, Value* result, const Value* args, uint32_t argCount)
{
    // The result moves from third place to last here, which is easy to miss when changing either
    // signature.
    return m_scripts->CallMethod(object, method, args, argCount, result);
}

bool Movie::InvokeFunction(const Value& function, Value* result, const Value* args, uint32_t argCount)
{
    return m_scripts->Call(function, nullptr, args, argCount, result);
}
}  // namespace uikit
