// The playing movie: start-up (the root object and script), the timeline and its frames, and the
// value operations over the movie's script state.
#include "interface/kit/KitMovie.h"

#include "interface/kit/KitLog.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "script/vm/Lua.h"

#include <cmath>
#include <new>

using namespace Kestro::Lua;

namespace uikit
{
namespace
{
std::atomic<int64_t> g_liveKitMovies{0};
}  // namespace

Movie::Movie(MovieDef* def, SysAllocator* allocator, RenderCommandQueue* queue) : m_def(def), m_heap(allocator), m_queue(queue)
{
    def->AddRef();
    g_liveKitMovies.fetch_add(1, std::memory_order_relaxed);
}

Movie::~Movie()
{
    delete m_scripts;
    m_def->Release();
    g_liveKitMovies.fetch_sub(1, std::memory_order_relaxed);
}

int64_t Movie::LiveCount()
{
    return g_liveKitMovies.load(std::memory_order_relaxed);
}

void Movie::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Movie* Movie::Create(MovieDef* def, const MovieMemoryParams&, bool initFirstFrame, RenderCommandQueue* queue)
{
    if (!def)
        return nullptr;
    Movie* movie = new (std::nothrow) Movie(def, Memory::Allocator(), queue);
    if (movie && !movie->Start(initFirstFrame))
    {
        movie->Release();
        return nullptr;
    }
    return movie;
}

bool Movie::Start(bool initFirstFrame)
{
    m_heap.AssignToCurrentThread();
    m_scripts = new (std::nothrow) ScriptState(&m_heap);
    if (!m_scripts || !m_scripts->Valid())
        return false;
    m_viewport.width = int32_t(m_def->StageWidth());
    m_viewport.height = int32_t(m_def->StageHeight());
    m_viewport.bufferWidth = m_viewport.width;
    m_viewport.bufferHeight = m_viewport.height;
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
    number.SetNumber(double(m_def->FrameCount()));
    root.SetMember("totalFrames", number);
    m_scripts->SetGlobal("_root", root);
    const char* error = nullptr;
    if (!m_def->RootScript().IsEmpty() && !m_scripts->Run(m_def->RootScript().CStr(), m_def->Url().CStr(), &error))
    {
        fLogInterfaceError("movie %s: its root script failed: %s", m_def->Url().CStr(), error ? error : "");
        return false;
    }
    if (initFirstFrame)
        PlayFrame();
    return true;
}

void Movie::SetBackgroundColor(uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha)
{
    m_background = uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    m_changed = true;
}

void Movie::PlayFrame()
{
    m_frame = m_frame % m_def->FrameCount() + 1;
    ++m_framesPlayed;
    m_changed = true;
    Value root, handler, frame;
    m_scripts->GetGlobal("_root", &root);
    if (root.Type() != kValueObject)
        return;
    frame.SetNumber(double(m_frame));
    m_scripts->CallMethod(root, "onEnterFrame", &frame, 1, nullptr);
}

float Movie::Advance(float dt, uint32_t catchUp, bool)
{
    const float frameTime = 1.0f / m_def->FrameRate();
    if (dt > 0.0f)
        m_time += dt;
    uint32_t played = 0;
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

bool Movie::HitTest(float x, float y, uint32_t, uint32_t) const
{
    return x >= 0.0f && y >= 0.0f && x < float(m_def->StageWidth()) && y < float(m_def->StageHeight());
}

bool Movie::CaptureSnapshot(void*)
{
    if (!m_changed)
        return false;
    m_changed = false;
    ++m_snapshots;
    return true;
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
        v.SetWideString(text ? text : u"");
        return v;
    }());
    m_scripts->PopValue(out);
    return out->Type() == kValueString;
}

bool Movie::CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount)
{
    return m_scripts->CreateObject(out, className, args, argCount);
}

bool Movie::Invoke(const Value& object, const char* method, Value* result, const Value* args, uint32_t argCount)
{
    return m_scripts->CallMethod(object, method, args, argCount, result);
}

bool Movie::InvokeFunction(const Value& function, Value* result, const Value* args, uint32_t argCount)
{
    return m_scripts->Call(function, nullptr, args, argCount, result);
}
}  // namespace uikit
