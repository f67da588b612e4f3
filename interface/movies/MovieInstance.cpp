// The movie instance wrapper's kit calls, each under the wrapper's lock with the heap assigned.
#include "interface/movies/MovieInstance.h"

#include "interface/kit/KitMovie.h"
#include "interface/kit/KitScriptState.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/MovieLoader.h"

#include <cstring>

namespace movies
{
// Gives threads exclusive use of one kit movie and keeps the state that goes with it. Operations
// on the movie open with a KitCall, which locks the instance's mutex and assigns the movie's heap
// to the calling thread, then do their work if there is a kit movie, and unlock when the scope
// ends. An instance without a kit movie is valid: its calls do nothing or report failure. The kit
// pointer is tested after locking, since the destructor clears it under the same lock.
class MovieInstance::KitCall
{
public:
    explicit KitCall(MovieInstance& instance) : m_instance(instance)
    {
        m_instance.m_mutex.Lock();
        if (m_instance.m_kit)
            m_instance.m_kit->GetHeap().AssignToCurrentThread();
    }
    // Only the lock is undone. The heap stays assigned to the thread, so the next KitCall on
    // another movie has to assign its own.
    ~KitCall() { m_instance.m_mutex.Unlock(); }
    // A copy would unlock the mutex a second time.
    KitCall(const KitCall&) = delete;
    KitCall& operator=(const KitCall&) = delete;

private:
    MovieInstance& m_instance;
};

MovieInstance::MovieInstance(uikit::Movie* kit, MovieDefinition* definition, void* owner, MovieLoader* loader,
                             uint32_t width, uint32_t height, int32_t priority, float scale, float tolerance, bool visible,
                             bool alphaComposite, void* renderContext)
    : m_kit(kit), m_loader(loader), m_owner(owner), m_visible(visible), m_priority(priority), m_scale(scale),
      m_tolerance(tolerance), m_renderContext(renderContext)
{
    if (loader && definition)
        m_definition = loader->AddRefIfListed(definition);
    if (!m_kit)
        return;
    // No KitCall is needed here, as no other thread can know the instance before its constructor
    // ends. The heap still has to be assigned ahead of the first kit calls.
    m_kit->GetHeap().AssignToCurrentThread();
    // Opaque black: blue, green, red, alpha.
    m_kit->SetBackgroundColor(0, 0, 0, 255);
    ApplySize(width, height, false);
    m_kit->SetViewAlignment(0);
    m_kit->SetViewScaleMode(uikit::kScaleExactFit);
    if (alphaComposite)
    {
        // The viewport is read back first so that the size just applied survives when the flag bit
        // is added.
        uikit::Viewport viewport;
        m_kit->GetViewport(&viewport);
        viewport.flags |= 2;
        m_kit->SetViewport(viewport);
    }
}

MovieInstance::~MovieInstance()
{
    // The guard is a local, so it unlocks at the end of this body, before the mutex itself is
    // destroyed as a member. The kit movie is released before the definition it was made from.
    KitCall call(*this);
    if (m_kit)
    {
        m_kit->Release();
        m_kit = nullptr;
    }
    if (m_definition)
    {
        m_loader->Release(m_definition);
        m_definition = nullptr;
    }
}

const char* MovieInstance::MovieName() const
{
    return m_definition ? m_definition->BaseName().CStr() : "";
}

// Callers must have checked the kit movie and, once the instance is shared, hold its lock.
// Starting from the current viewport keeps the fields not set here, such as the flags. The
// constructor resets the origin, while SetSize keeps it.
void MovieInstance::ApplySize(uint32_t width, uint32_t height, bool keepOrigin)
{
    uikit::Viewport viewport;
    m_kit->GetViewport(&viewport);
    m_width = uint16_t(width);
    m_height = uint16_t(height);
    viewport.bufferWidth = int32_t(width);
    viewport.bufferHeight = int32_t(height);
    viewport.width = int32_t(width);
    viewport.height = int32_t(height);
    if (!keepOrigin)
        viewport.left = viewport.top = 0;
    m_kit->SetViewport(viewport);
}

void MovieInstance::SetSize(uint32_t width, uint32_t height)
{
    KitCall call(*this);
    if (m_kit)
        ApplySize(width, height, true);
}

void MovieInstance::Advance(float seconds, uint32_t catchUp)
{
    if (!m_started || m_paused)
        return;
    KitCall call(*this);
    if (!m_kit)
        return;
    m_kit->Advance(seconds, catchUp, true);
    m_advanced = true;
}

void MovieInstance::CaptureFrame()
{
    // The render thread takes the snapshot while game-side scripts may call into the movie: the
    // same exclusion and heap as every other kit call.
    KitCall call(*this);
    // Becomes false when there is no kit movie or the capture fails, so an earlier success does
    // not linger.
    m_snapshot = m_kit && m_kit->CaptureSnapshot(m_renderContext);
}

void MovieInstance::ToKitValue(uikit::Value* destination, UIDataValueRef value)
{
    uikit::Value kit;
    UIDataValue::ToKitValue(value, &kit, m_kit ? &m_kit->Scripts() : nullptr);
    // A String's kit value shows the value's own text, and the value's reference goes below: the
    // destination gets the movie's own copy of the text instead, so it never outlives its text.
    if (kit.Type() == uikit::kValueWideString && m_kit)
        m_kit->CreateString(destination, kit.GetWideString());
    else
        *destination = kit;
}

bool MovieInstance::CreateFunctionValue(uikit::Value* destination, uikit::FunctionHandler* handler, void* userData)
{
    KitCall call(*this);
    return m_kit && m_kit->CreateFunction(destination, handler, userData);
}

bool MovieInstance::CreateStringValue(uikit::Value* destination, const char16_t* text)
{
    KitCall call(*this);
    return m_kit && m_kit->CreateString(destination, text);
}

bool MovieInstance::CreateObjectValue(uikit::Value* destination, const char* className, const uikit::Value* args,
                                      uint32_t count)
{
    KitCall call(*this);
    return m_kit && m_kit->CreateObject(destination, className, args, count);
}

bool MovieInstance::InvokeMethod(const uikit::Value& object, const char* method, uikit::Value* result,
                                 const uikit::Value* args, uint32_t count)
{
    KitCall call(*this);
    return m_kit && m_kit->Invoke(object, method, result, args, count);
}

bool MovieInstance::InvokeFunction(const uikit::Value& function, const uikit::Value* args, uint32_t count)
{
    KitCall call(*this);
    return m_kit && m_kit->InvokeFunction(function, nullptr, args, count);
}

bool MovieInstance::HitTest(float x, float y)
{
    KitCall call(*this);
    return m_kit && m_kit->HitTest(x, y, 3, 0);
}

bool MovieInstance::GetVariable(const char* name, uikit::Value* out)
{
    KitCall call(*this);
    // A global that exists but is undefined counts as missing, so out may have been written even
    // when this returns false.
    return m_kit && m_kit->Scripts().GetGlobal(name, out) && out->Type() != uikit::kValueUndefined;
}

bool MovieInstance::GetMember(const uikit::Value& object, const char* name, uikit::Value* out)
{
    KitCall call(*this);
    // The value could be read without the kit pointer, but it belongs to this movie's scripts, so
    // the call is refused once the movie is gone and otherwise runs under its lock and heap.
    return m_kit && object.GetMember(name, out);
}

bool MovieInstance::SetMember(const uikit::Value& object, const char* name, const uikit::Value& value)
{
    KitCall call(*this);
    return m_kit && object.SetMember(name, value);
}

// Resolves a dotted path one part at a time: for "a.b.C" it looks up the global a, then member b
// of that, then member C. A name without a dot is a single global lookup. If a part is missing,
// out is cleared, so no half-resolved object is returned.
bool MovieInstance::GetDefinitionByName(const char* name, uikit::Value* out)
{
    KitCall call(*this);
    out->Clear();
    if (!m_kit || !name)
        return false;
    const char* at = name;
    bool first = true;
    for (;;)
    {
        const char* dot = std::strchr(at, '.');
        const fStringA part = dot ? fStringA::FromChars(at, size_t(dot - at)) : fStringA(at);
        // The lookup goes into a separate value because out is itself the object whose member is
        // being read.
        uikit::Value next;
        const bool found = first ? m_kit->Scripts().GetGlobal(part.CStr(), &next) && next.Type() != uikit::kValueUndefined
                                 : out->GetMember(part.CStr(), &next);
        if (!found)
        {
            out->Clear();
            return false;
        }
        *out = next;
        first = false;
        if (!dot)
            return true;
        at = dot + 1;
    }
}

void MovieInstance::CollectGarbage()
{
    KitCall call(*this);
    if (m_kit)
        m_kit->CollectGarbage();
}

void MovieInstance::HandleEvent(uint32_t type, uint32_t mouseIndex, float x, float y, float wheel, uint32_t code)
{
    KitCall call(*this);
    if (m_kit)
        m_kit->HandleEvent(type, mouseIndex, x, y, wheel, code);
}

uint32_t MovieInstance::MouseCursorCount()
{
    KitCall call(*this);
    return m_kit ? m_kit->MouseCursorCount() : 0;
}

void MovieInstance::SetMouseCursorCount(uint32_t count)
{
    KitCall call(*this);
    if (m_kit)
        m_kit->SetMouseCursorCount(count);
}

void MovieInstance::PrepareForGame(uint32_t mouseCursors, bool edgeAntiAliasing)
{
    KitCall call(*this);
    if (!m_kit)
        return;
    m_kit->SetMouseCursorCount(mouseCursors);
    m_kit->SetEdgeAntiAliasing(edgeAntiAliasing);
    // Still black, but with alpha 0 in place of the constructor's 255, which makes the background
    // transparent.
    m_kit->SetBackgroundColor(0, 0, 0, 0);
}

void MovieInstance::ShutdownRendering(bool wait)
{
    KitCall call(*this);
    if (m_kit)
        m_kit->ShutdownRendering(wait);
}

bool MovieInstance::IsRenderingShutdown()
{
    KitCall call(*this);
    // Without a kit movie there is nothing left to shut down, so the answer is true and a caller
    // polling for the end does not wait forever.
    return !m_kit || m_kit->IsRenderingShutdown();
}
}  // namespace movies
