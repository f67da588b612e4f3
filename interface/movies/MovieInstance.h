// The wrapper through which every call into one kit movie is made. The kit allows one thread at a
// time inside a movie and wants the calling thread to own the movie's heap, so each operation
// takes the wrapper's task-aware recursive lock, makes the caller the heap's owner, makes one kit
// call and lets go; the lock is recursive, so a native function the kit calls back may use the
// same wrapper on the same fiber. Created by the movie loader; its owner (the render manager)
// destroys it.
#pragma once

#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <atomic>
#include <cstdint>

namespace uikit
{
class Movie;
class Value;
class FunctionHandler;
}  // namespace uikit

namespace movies
{
class MovieDefinition;
class MovieLoader;

class MovieInstance
{
public:
    // Takes over the kit movie's reference; holds the definition only while the loader lists it.
    MovieInstance(uikit::Movie* kit, MovieDefinition* definition, void* owner, MovieLoader* loader, uint32_t width,
                  uint32_t height, int32_t priority, float scale, float tolerance, bool visible, bool alphaComposite,
                  void* renderContext);
    virtual ~MovieInstance();
    MovieInstance(const MovieInstance&) = delete;
    MovieInstance& operator=(const MovieInstance&) = delete;

    // The base name of the definition ("" without one).
    virtual const char* MovieName() const;

    // Keeps the viewport's left and top as the kit has them.
    void SetSize(uint32_t width, uint32_t height);
    // Nothing unless started and not paused; then one kit advance and the advanced flag.
    void Advance(float seconds, uint32_t catchUp);
    // Under the instance's lock: the render thread takes it while game-side code may call in.
    void CaptureFrame();
    // No lock: the caller owns the movie at that moment. Releases the given value reference; text is copied into the movie,
    // so the destination stays valid after the value goes.
    void ToKitValue(uikit::Value* destination, UIDataValueRef value);
    bool CreateFunctionValue(uikit::Value* destination, uikit::FunctionHandler* handler, void* userData);
    // Null text gives the empty string.
    bool CreateStringValue(uikit::Value* destination, const char16_t* text);
    bool CreateObjectValue(uikit::Value* destination, const char* className, const uikit::Value* args, uint32_t count);
    bool InvokeMethod(const uikit::Value& object, const char* method, uikit::Value* result, const uikit::Value* args,
                      uint32_t count);
    bool InvokeFunction(const uikit::Value& function, const uikit::Value* args, uint32_t count);
    bool HitTest(float x, float y);
    // A global of the movie's scripts ("_root"); undefined when absent.
    bool GetVariable(const char* name, uikit::Value* out);
    // False when the object has no such member.
    bool GetMember(const uikit::Value& object, const char* name, uikit::Value* out);
    bool SetMember(const uikit::Value& object, const char* name, const uikit::Value& value);
    // The value a dotted name ("core.managers.TweenerFactory") names, walking the scripts'
    // globals one part at a time; false when a part is missing.
    bool GetDefinitionByName(const char* name, uikit::Value* out);
    void CollectGarbage();
    // One input event in the kit's numbering (uikit::Movie::EventType).
    void HandleEvent(uint32_t type, uint32_t mouseIndex, float x, float y, float wheel, uint32_t code);
    uint32_t MouseCursorCount();
    void SetMouseCursorCount(uint32_t count);
    // The kit movie's set-up once the game takes it: the cursor count, edge anti-aliasing and a
    // transparent black background.
    void PrepareForGame(uint32_t mouseCursors, bool edgeAntiAliasing);
    void ShutdownRendering(bool wait);
    bool IsRenderingShutdown();

    // The wrapper's lock around a caller's own sequence of kit calls (the render side's draw).
    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }

    void SetStarted(bool started) { m_started = started; }
    void SetPaused(bool paused) { m_paused = paused; }
    // The render manager resorts its layers once told (MarkForResort). Any thread: the render
    // thread's walk reads it while it sorts.
    void SetPriority(int32_t priority) { m_priority.store(priority, std::memory_order_relaxed); }
    bool Started() const { return m_started; }
    bool Paused() const { return m_paused; }
    bool Advanced() const { return m_advanced; }
    bool Visible() const { return m_visible; }
    bool Snapshot() const { return m_snapshot; }
    // Times the render manager's screen walk drew this movie (render thread; any thread reads).
    uint64_t ScreenDraws() const { return m_screenDraws.load(std::memory_order_relaxed); }
    void CountScreenDraw() { m_screenDraws.fetch_add(1, std::memory_order_relaxed); }
    int32_t Priority() const { return m_priority.load(std::memory_order_relaxed); }
    float Scale() const { return m_scale; }
    float Tolerance() const { return m_tolerance; }
    uint16_t Width() const { return m_width; }
    uint16_t Height() const { return m_height; }
    void* Owner() const { return m_owner; }
    void* RenderContext() const { return m_renderContext; }
    MovieDefinition* Definition() const { return m_definition; }
    uikit::Movie* Kit() const { return m_kit; }

private:
    // The lock and the heap's owner for one kit call.
    class KitCall;
    void ApplySize(uint32_t width, uint32_t height, bool keepOrigin);

    uikit::Movie* m_kit;
    MovieDefinition* m_definition = nullptr;
    MovieLoader* m_loader;
    void* m_owner;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    bool m_started = false;
    bool m_paused = false;
    bool m_advanced = false;
    bool m_visible;
    std::atomic<int32_t> m_priority;
    float m_scale;
    float m_tolerance;
    bool m_snapshot = false;
    std::atomic<uint64_t> m_screenDraws{0};
    void* m_renderContext;
    fTaskRecursiveMutex m_mutex;
};
}  // namespace movies
