// One playing movie of the interface kit, made from a movie definition: its own kit heap and
// script state, the viewport, background, alignment and scale mode, the timelines that advance
// steps at the movie's frame rate (the root's and each sprite's; each frame calls the root's
// "onEnterFrame", then the sprites' and the script class instances' on the frame), value
// creation and invocation through the script state, and the snapshot the render side draws.
// Every display object's table carries its "name"; a sprite's lists its display list for the
// native classes ("numChildren", "getChildAt(i)"); "xscale" and "yscale" (percent) scale the size
// an object is drawn at.
// A movie is used by one thread at a time: the host serialises its calls and sets the heap's owner
// before each. Reference-counted; the last release frees it on its owner's thread.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"

#include "interface/kit/KitHeap.h"
#include "interface/kit/KitState.h"
#include "interface/kit/KitValue.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

namespace uikit
{
class MovieDef;
class RenderCommandQueue;
class ScriptState;

struct Viewport
{
    int32_t bufferWidth = 0, bufferHeight = 0;
    int32_t left = 0, top = 0;
    int32_t width = 1, height = 1;
    int32_t scissorLeft = 0, scissorTop = 0, scissorWidth = 0, scissorHeight = 0;
    uint32_t flags = 0;
    float scale = 1.0f;
    float aspectRatio = 1.0f;
};

// The per-movie memory parameters the host passes (kept for the movie's heap; the kit's own
// heap engine reads them).
struct MovieMemoryParams
{
    uint32_t heapFlags = 0;
    uint64_t minimumAlignment = 16, granularity = 8192, reserve = 8192;
    uint64_t threshold = ~uint64_t(0), limit = 0;
    uint32_t heapId = 0, arena = 0;
    float collectionRatio = 0.25f;
    uint32_t collectionFrames = 50, collectionPasses = 10;
    uint32_t reserved[4] = {~0u, ~0u, ~0u, ~0u};
};

enum ScaleMode : uint32_t
{
    kScaleNoScale = 0,
    kScaleShowAll = 1,
    kScaleExactFit = 2,
    kScaleNoBorder = 3,
};

// The host's side of a movie's external-interface calls ("ExternalInterface.call(name, ...)" in
// its scripts): called on the thread that runs the movie, under the movie's host lock.
class ExternalInterface
{
public:
    virtual void Callback(class Movie& movie, const char* method, const Value* args, uint32_t argCount, Value* result) = 0;

protected:
    ~ExternalInterface() = default;
};

// The loader's external-interface state: every movie the host's loader makes calls the game
// through it.
class ExternalInterfaceState : public State, public ExternalInterface
{
public:
    ExternalInterfaceState() : State(kStateExternalInterface) {}
};

class Movie
{
public:
    // Null when the movie's heap, its script state or its root script cannot be made.
    // The translator, when given, turns each text field's text from the file into the text shown.
    static Movie* Create(MovieDef* def, const MovieMemoryParams& params, bool initFirstFrame, RenderCommandQueue* queue,
                         class Translator* translator = nullptr);

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    MovieDef* Definition() const { return m_def; }
    Heap& GetHeap() { return m_heap; }
    ScriptState& Scripts() { return *m_scripts; }
    RenderCommandQueue* CommandQueue() const { return m_queue; }

    // Blue, green, red, alpha.
    void SetBackgroundColor(uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha);
    uint32_t BackgroundColor() const { return m_background; }  // 0xAARRGGBB
    void GetViewport(Viewport* out) const { *out = m_viewport; }
    void SetViewport(const Viewport& viewport) { m_viewport = viewport; }
    void SetViewAlignment(uint32_t alignment) { m_alignment = alignment; }
    uint32_t ViewAlignment() const { return m_alignment; }
    void SetViewScaleMode(uint32_t mode) { m_scaleMode = mode; }
    uint32_t ViewScaleMode() const { return m_scaleMode; }

    // Steps the timeline by dt seconds: at most 1 + catchUp frames are played; returns the
    // seconds until the next frame is due.
    float Advance(float dt, uint32_t catchUp, bool capture);
    uint32_t CurrentFrame() const { return m_frame; }
    // A timeline's frame: the root's (MovieDef::kRootTimeline) or a sprite's by its display
    // object index, 0 while the sprite is off the stage and before it first enters; and whether
    // it plays. Every played frame steps each playing timeline on the stage by one, parents
    // before their children, looping after its last frame; a sprite that enters the stage starts
    // on its frame 1 (or where a control sent it while it was off), and leaving resets it.
    uint32_t TimelineFrame(uint32_t timeline) const;
    bool TimelinePlaying(uint32_t timeline) const;
    // The controls scripts call on the root's and a sprite's table ("self.spin:gotoAndStop(3)"):
    // frames are clamped to the timeline; calls on other tables do nothing.
    enum TimelineControl : uint8_t
    {
        kControlPlay,
        kControlStop,
        kControlGotoAndPlay,
        kControlGotoAndStop,
        kControlNextFrame,
        kControlPrevFrame,
    };
    void ControlTimeline(const Value& timeline, TimelineControl control, const Value* frame);
    uint32_t FramesPlayed() const { return m_framesPlayed; }

    // Whether the point (stage pixels) hits a shown display object.
    bool HitTest(float x, float y, uint32_t kind, uint32_t controller);
    // A press or release at the point: the topmost shown button under it gets "onPress" or
    // "onRelease" (its object as self); false when no button was hit.
    bool MouseButton(float x, float y, bool pressed);
    // Takes the next render snapshot when the movie changed since the last one; true when one
    // was taken. The notification object is the render side's.
    bool CaptureSnapshot(void* renderNotify);
    uint32_t SnapshotCount() const { return m_snapshots; }
    // The last snapshot: the shown display objects in drawing order, each {kind; path; x, y,
    // width, height (32-bit floats, on the stage: a sprite's children moved by its position);
    // colour; text}, as the script's objects held them. A sprite draws nothing of its own: its
    // shown children stand where it is declared; a hidden or off-stage sprite hides them all.
    // The same movie played the same way gives the same bytes on any thread.
    const fArray<uint8_t>& Snapshot() const { return m_snapshot; }

    // The handler of the movie's external-interface calls (null: the calls answer undefined).
    void SetExternalInterface(ExternalInterface* handler) { m_external = handler; }
    ExternalInterface* GetExternalInterface() const { return m_external; }

    bool CreateFunction(Value* out, FunctionHandler* handler, void* userData);
    // Null text gives the empty string.
    bool CreateString(Value* out, const char16_t* text);
    bool CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount);
    bool Invoke(const Value& object, const char* method, Value* result, const Value* args, uint32_t argCount);
    bool InvokeFunction(const Value& function, Value* result, const Value* args, uint32_t argCount);

    // Movies alive in the process: for balance checks.
    static int64_t LiveCount();
    // Functions added through the root's "addEventListener" for "enterFrame": each runs once per
    // played frame, after the root's "onEnterFrame", in the order added.
    uint32_t FrameListenerCount() const { return uint32_t(m_frameListeners.Count()); }
    void AddFrameListener(const Value& function);

    // An image display object (its table) shows the URL, or nothing for null: its "load" and
    // "unloadAndStop" methods call this. With an image creator the URL's image is made ("img://"
    // and "imgps://" URLs as protocol images, other names as image files) and held while shown.
    // Counted for the host's checks.
    void ShowImage(const Value& image, const char* url);
    // The loader's image creator (kind 14; one reference held), null for none.
    void SetImageCreator(class ImageCreator* creator);
    // Images held for the image display objects.
    uint32_t HeldImageCount() const { return uint32_t(m_images.Size()); }
    uint32_t ImageLoadCount() const { return m_imageLoads; }
    uint32_t ImageUnloadCount() const { return m_imageUnloads; }
    // A full collection of the script state's garbage.
    void CollectGarbage();
    uint32_t CollectionCount() const { return m_collections; }
    // How many mouse cursors the movie follows (the host raises it to its pointer count).
    void SetMouseCursorCount(uint32_t count) { m_mouseCursors = count; }
    uint32_t MouseCursorCount() const { return m_mouseCursors; }
    void SetEdgeAntiAliasing(bool on) { m_edgeAntiAliasing = on; }
    bool EdgeAntiAliasing() const { return m_edgeAntiAliasing; }
    // Input events in the kit's numbering (mouse move 1, down 2, up 3, wheel 4; key down 5, up 6,
    // character 29): a mouse down or up at the last mouse position presses or releases the button
    // under it; the others are counted.
    enum EventType : uint32_t
    {
        kEventMouseMove = 1,
        kEventMouseDown = 2,
        kEventMouseUp = 3,
        kEventMouseWheel = 4,
        kEventKeyDown = 5,
        kEventKeyUp = 6,
        kEventChar = 29,
    };
    void HandleEvent(uint32_t type, uint32_t mouseIndex, float x, float y, float wheel, uint32_t code);
    uint32_t EventCount(uint32_t type) const { return type < 32 ? m_eventCounts[type] : 0; }
    // Rendering shuts down at once: the kit keeps no render work of its own in flight.
    void ShutdownRendering(bool wait) { m_renderingShutdown = true; }
    bool IsRenderingShutdown() const { return m_renderingShutdown; }

private:
    Movie(MovieDef* def, SysAllocator* allocator, RenderCommandQueue* queue);
    ~Movie();
    bool Start(bool initFirstFrame, Translator* translator);
    void PlayFrame();
    // Defines the movie's script classes as globals of its state (before its root script runs).
    bool DefineClasses();
    // The tables of the display objects, each under its parent's (the root's or its sprite's),
    // with the timelines' members and controls.
    bool MakeDisplayTables(Value& root, Translator* translator);
    // Makes each class-bound object placed on the current frame its class's instance ("onLoad"),
    // then sends "onEnterFrame" to every sprite on the stage (its own frame) and every instance
    // (its timeline's frame), in declaration order.
    void RunObjectFrames();
    // Steps the sprites' timelines for a played frame, in declaration order.
    void StepSprites();
    // The timeline's frame into its table's "currentFrame".
    void SyncFrame(uint32_t timeline);
    // Whether the object and every sprite around it are on their timelines' frames. Before its
    // timeline's first frame an object counts as placed unless `strict`.
    bool Placed(uint32_t index, bool strict) const;
    // Pushes the object's table, reached by its path from "_root" as the scripts hold it now (nil
    // when a table on the way is gone); with `offset`, the sprites' positions around it are
    // added into offset[0..1] and offset[2] is cleared when one of them is hidden.
    void PushObject(uint32_t index, float* offset);
    void ObjectValue(uint32_t index, Value* out);
    // The display object's script fields, read now; false when it is not shown this frame.
    struct Shown
    {
        float x, y, width, height;
        uint32_t colour;
    };
    bool ReadShown(uint32_t index, Shown& out, fStringA* text);
    // A sprite's "getChildAt" (the sprite's index as the user data).
    struct ChildAtFunction final : FunctionHandler
    {
        void Call(const FunctionCall& call) override;
        Movie* movie = nullptr;
    };
    // The topmost shown object under the point (buttons only when asked), -1 when none.
    int32_t ObjectAt(float x, float y, bool buttonsOnly);

    std::atomic<int32_t> m_refs{1};
    MovieDef* m_def;
    Heap m_heap;
    ScriptState* m_scripts = nullptr;
    RenderCommandQueue* m_queue;
    uint32_t m_background = 0xFFFFFFFF;
    Viewport m_viewport;
    uint32_t m_alignment = 0;
    uint32_t m_scaleMode = kScaleShowAll;
    float m_time = 0.0f;
    uint32_t m_frame = 0;
    uint32_t m_framesPlayed = 0;
    class ImageCreator* m_imageCreator = nullptr;
    fTreeMap<const void*, class Image*> m_images;  // by the display object's identity; one reference each
    uint32_t m_imageLoads = 0;
    uint32_t m_imageUnloads = 0;
    bool m_changed = true;
    uint32_t m_snapshots = 0;
    fArray<uint8_t> m_snapshot;
    // Per display object: 1 once its class instance is made (it lives with the movie).
    fArray<uint8_t> m_instanced;
    // Per display object (only sprites' entries are used): its timeline, and the table its
    // controls answer for (held, so its identity stays its own).
    struct SpriteTimeline
    {
        Value table;
        uint32_t frame = 0;
        bool playing = true;
        bool onStage = false;
    };
    fArray<SpriteTimeline> m_sprites;
    // The identities of the root's and the sprites' tables: the timeline each controls.
    fTreeMap<const void*, uint32_t> m_timelineOfTable;
    Value m_rootTable;
    bool m_rootPlaying = true;
    ExternalInterface* m_external = nullptr;
    ChildAtFunction m_childAt;
    fArray<Value> m_frameListeners;
    uint32_t m_collections = 0;
    uint32_t m_mouseCursors = 1;
    bool m_edgeAntiAliasing = true;
    bool m_renderingShutdown = false;
    float m_mouseX = 0.0f, m_mouseY = 0.0f;
    uint32_t m_eventCounts[32] = {};
};
}  // namespace uikit
