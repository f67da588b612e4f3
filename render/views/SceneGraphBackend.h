// The render side of one world's scene graph: one render object per RenderTransformID with its
// world transform, visibility group and render flags, fed once per frame on the render thread by
// the detached change list and the scene-graph messages, and dispatched to one handler per kind.
// Invariants: handleToRow[handle of row r] = r; a handle bound to group g is in g's list once.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/world/Message.h"
#include "render/views/RenderComponentTable.h"

#include <cstdint>

class ComponentChangeList;
class SceneGraphBackend;
class TransformBroadphaseData;
class VisibilityRecord;
class fByteBuffer;
class fRenderParameter;
class f3dTexture;
struct frCullVolume;

// Render flags of a render object.
enum SceneRenderFlagBits : uint8_t
{
    kRenderFlag_Visible = 0x01,
    kRenderFlag_Hidden = 0x02,
    kRenderFlag_Highlight0 = 0x04,
    kRenderFlag_TransformChanged = 0x40,
    kRenderFlag_New = 0x41,
};

// The render-side counterpart of one render component manager.
class SceneGraphComponentHandler
{
public:
    virtual ~SceneGraphComponentHandler() = default;
    virtual void OnWorldAttach(void* world) {}
    virtual void OnRendererAttach(SceneGraphBackend& backend, void* context, void* second) {}
    virtual void OnRendererDetach(SceneGraphBackend& backend) {}
    virtual void OnWorldActivated(SceneGraphBackend& backend) {}
    virtual void OnWorldDeactivated(SceneGraphBackend& backend) {}
    virtual void RegisterMessageReceivers(Messaging::Manager* messaging) {}
    virtual void UnregisterMessageReceivers(Messaging::Manager* messaging) {}
    virtual void AfterApply(Messaging::Manager* messaging) {}
    virtual void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) {}
    virtual void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) {}
    virtual void AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) {}
};

class SceneTransformListener
{
public:
    virtual void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags) = 0;

protected:
    ~SceneTransformListener() = default;
};

// One frame's draw items that render sides hand a view, one list per scene pass; the sort key -1
// leaves an item in the order it came.
struct SceneDrawListEntry
{
    const void* item;
    int32_t sortKey;
};
class fRenderView;

struct SceneViewDrawLists
{
    static constexpr uint32_t kPassCount = 4;
    // An item naming a pass past the view's is dropped.
    void Append(uint32_t pass, const void* item, int32_t sortKey)
    {
        if (pass < kPassCount)
            passes[pass].PushBack({item, sortKey});
    }
    void Clear()
    {
        for (fArray<SceneDrawListEntry>& p : passes)
            p.Clear();
    }
    fArray<SceneDrawListEntry> passes[kPassCount];
};

// A view of the scene renderer as the view-class table sees it.
struct SceneViewInfo
{
    // Bit 8: a capture view. Settings flag 0x20: a view that takes no scene draws; 0x40: a shadow
    // cascade's view, which takes the shadow casters only (no particles, water or previews).
    uint16_t flags;
    uint32_t settingsFlags;
    uint32_t viewMask;
    SceneViewDrawLists* drawLists = nullptr;
    // The view's culling volume and camera position, for the sub-systems that cull per view.
    const frCullVolume* volume = nullptr;
    float position[3] = {};
    // The scene renderer's view itself (null in a backend's own tests).
    fRenderView* renderView = nullptr;
};

class SceneViewPassListener
{
public:
    virtual void OnViews(const SceneViewInfo* views, uint32_t count) = 0;
    virtual void OnViewValue(float value) = 0;

protected:
    ~SceneViewPassListener() = default;
};

class SceneFrameListener
{
public:
    virtual void OnFrameSetUp(double firstTime, double secondTime, SceneGraphBackend& backend) = 0;
    virtual void OnFrameSecond() = 0;
    virtual void OnFrameThird() = 0;
    virtual void OnFrameEnd() = 0;

protected:
    ~SceneFrameListener() = default;
};

class SceneParameterListener
{
public:
    virtual bool ReadyForParameters() = 0;
    virtual void ApplyParameter(const fRenderParameter& parameter) = 0;

protected:
    ~SceneParameterListener() = default;
};

// What the backend needs of the scene renderer: its frame listener list and view-class table
// (two header words, then 512 view masks).
class SceneRenderPipeline
{
public:
    virtual void AddFrameListener(SceneGraphBackend* backend) = 0;
    virtual void RemoveFrameListener(SceneGraphBackend* backend) = 0;
    virtual uint32_t* ViewClassTable() = 0;

protected:
    ~SceneRenderPipeline() = default;
};

// One of the four render sub-systems (lighting, models, views, particles), in creation order.
class SceneGraphSubSystem
{
public:
    virtual ~SceneGraphSubSystem() = default;
    virtual void AttachRenderer(SceneGraphBackend& backend) {}
    virtual void DetachRenderer(SceneGraphBackend& backend) {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The model side learns every flag change.
    virtual void SetRenderFlags(uint32_t handle, uint8_t oldFlags, uint8_t newFlags) {}
    // The backend's message receivers are registered (removed): from its start to its stop.
    virtual void RegisterMessageReceivers(Messaging::Manager* messaging) {}
    virtual void UnregisterMessageReceivers() {}
};

// Runs the apply step on the render thread and waits for it; null runs it on the caller.
class SceneRenderThread
{
public:
    virtual void RunAndWait(void (*function)(void*), void* data) = 0;

protected:
    ~SceneRenderThread() = default;
};

class SceneGraphBackend
{
public:
    enum SubSystem : uint32_t
    {
        kLighting = 0,
        kModels = 1,
        kViews = 2,
        kParticles = 3,
        kSubSystemCount = 4,
    };

    SceneGraphBackend();
    ~SceneGraphBackend();
    SceneGraphBackend(const SceneGraphBackend&) = delete;
    SceneGraphBackend& operator=(const SceneGraphBackend&) = delete;

    // Takes ownership; until set, a sub-system slot is empty.
    void SetSubSystem(SubSystem which, SceneGraphSubSystem* system);
    SceneGraphSubSystem* GetSubSystem(SubSystem which) const { return m_subSystems[which]; }
    void SetRenderThread(SceneRenderThread* thread) { m_renderThread = thread; }

    void AttachToWorld(Messaging::Manager* messaging, RenderComponentTable* table, void* world);
    void AttachRenderer(void* context, SceneRenderPipeline* pipeline, void* second);
    // The scene renderer's list is going: the backend forgets it (its frames end; a later
    // deactivation leaves nothing).
    void LoseScenePipeline(SceneRenderPipeline* pipeline)
    {
        if (m_pipeline == pipeline)
            m_pipeline = nullptr;
    }
    void Start();
    void Activate();
    void Deactivate();
    void Stop();
    // Unloading: the pending list applied on the calling thread, then the renderer detached.
    void FinalApplyAndDetach();

    // Takes ownership of the handler; returns its kind. The name (static text, may be null) only
    // labels the kind's records in reports.
    uint32_t RegisterHandler(SceneGraphComponentHandler* handler, const char* name = nullptr);
    SceneGraphComponentHandler* FindHandler(uint32_t kind) const;
    // Kinds in registration order, with the records of each that the apply steps hold (additions
    // less removals; an object several kinds share counts once in each).
    uint32_t KindCount() const { return uint32_t(m_handlerKinds.Count()); }
    uint32_t KindAt(uint32_t i) const { return m_handlerKinds[i]; }
    const char* KindName(uint32_t kind) const;
    int64_t KindRecords(uint32_t kind) const;

    void AddTransformListener(SceneTransformListener* l) { m_transformListeners.PushBack(l); }
    void RemoveTransformListener(SceneTransformListener* l) { m_transformListeners.RemoveAll(l); }
    void AddViewPassListener(SceneViewPassListener* l) { m_viewPassListeners.PushBack(l); }
    void RemoveViewPassListener(SceneViewPassListener* l) { m_viewPassListeners.RemoveAll(l); }
    void AddFrameListener(SceneFrameListener* l) { m_frameListeners.PushBack(l); }
    void RemoveFrameListener(SceneFrameListener* l) { m_frameListeners.RemoveAll(l); }
    void AddParameterListener(SceneParameterListener* l) { m_parameterListeners.PushBack(l); }
    void RemoveParameterListener(SceneParameterListener* l) { m_parameterListeners.RemoveAll(l); }
    // A render sub-system's three listeners join (leave) their lists together.
    void AddSubSystemListeners(SceneTransformListener* t, SceneFrameListener* f, SceneParameterListener* p)
    {
        AddTransformListener(t);
        AddFrameListener(f);
        AddParameterListener(p);
    }
    void RemoveSubSystemListeners(SceneTransformListener* t, SceneFrameListener* f, SceneParameterListener* p)
    {
        RemoveTransformListener(t);
        RemoveFrameListener(f);
        RemoveParameterListener(p);
    }

    // The world frame step: detach the pending list, recycle released handles, run the apply step
    // on the render thread and wait.
    void ApplyLifetimeDataAndUpdateMessages();
    // The apply step itself (render thread); takes ownership of the list (may be null).
    void Apply(ComponentChangeList* list);

    // Frame-listener slots of the scene renderer's frame.
    void FrameSetUp(double firstTime, double secondTime);
    void FrameSecond();
    void FrameViewsKnown(const SceneViewInfo* views, uint32_t count);
    void FrameViewValue(float value);
    void FrameThird();
    void FrameEnd();
    // The 512 masks the view list gives (class rules of the scene renderer's views).
    static void BuildViewClassTable(const SceneViewInfo* views, uint32_t count, uint32_t table[512]);

    // A render object's model drawn with a texture in place of its materials' own (a movie shown
    // on the model), handed from any thread to the render side: the model slot takes the posts
    // at its next frame set-up, in order. Null gives the model its materials' textures again.
    // Each post holds a reference to its texture until taken; the taker owns the references.
    struct ModelTexturePost
    {
        uint32_t handle;
        f3dTexture* texture;
    };
    void PostModelTexture(uint32_t handle, f3dTexture* texture);
    void TakeModelTextures(fArray<ModelTexturePost>& out);
    uint32_t PendingModelTextures() const;

    // Highlight bounds in world space, or false for a handle without a render object.
    bool WorldHighlightCentre(uint32_t handle, const float localCentre[3], float out[3]) const;

    uint32_t ObjectCount() const { return uint32_t(m_rowHandle.Count()); }
    int32_t RowOf(uint32_t handle) const { return handle < m_handleToRow.Count() ? m_handleToRow[handle] : -1; }
    uint64_t HandleIndexLength() const { return m_handleToRow.Count(); }
    uint32_t RowHandle(uint32_t row) const { return m_rowHandle[row]; }
    uint32_t RowGroup(uint32_t row) const { return m_rowGroup[row]; }
    uint8_t RowFlags(uint32_t row) const { return m_rowFlags[row]; }
    const fTransformQ& RowTransform(uint32_t row) const { return m_rowTransform[row]; }
    // Handles bound to a group, or null.
    const fArray<uint32_t>* GroupHandles(uint32_t group) const { return m_groups.Find(group); }
    uint64_t GroupCount() const { return m_groups.Size(); }
    // Render objects bound to a group, and of those the ones their group's culling hides.
    uint32_t BoundObjects() const;
    uint32_t CulledBoundObjects() const;
    uint64_t PendingParameterCount() const { return m_parameters.Count(); }
    Messaging::Manager* Messaging() const { return m_messaging; }
    // A scene renderer runs the frame-listener slots; without one the render system's clients do.
    bool HasScenePipeline() const { return m_pipeline != nullptr; }
    RenderComponentTable* Table() const { return m_table; }
    // The scene renderer's view-class table (two header words, then 512 masks), or null.
    const uint32_t* ViewClassTable() const { return m_pipeline ? m_pipeline->ViewClassTable() : nullptr; }

    // Receivers (render thread).
    void OnTransformSubset(const Messaging::MessageBatch& batch);
    void OnVisibility(const Messaging::MessageBatch& batch);
    void OnBindings(const Messaging::MessageBatch& batch);
    void OnModifyFlags(const Messaging::MessageBatch& batch);
    void OnParameterChanges(const Messaging::MessageBatch& batch);

private:
    struct PendingParameter
    {
        fRenderParameter* first;
        fRenderParameter* second;
        float value;
    };
    struct ReceiverSlot
    {
        uint32_t type;  // message code
        Messaging::MessageReceiver* receiver;
    };

    void AddObjects(const uint32_t* handles, uint64_t count);
    void RemoveObjects(const uint32_t* handles, uint64_t count);
    void Unbind(uint32_t row);
    void ApplyParameterQueue();
    void DeliverInline(uint32_t code) { DeliverInline(m_messaging, code); }

public:
    // Swaps the type's queue and hands its batch to every receiver on the calling thread (render,
    // main, then any).
    static void DeliverInline(Messaging::Manager* messaging, uint32_t code);

private:
    static void ApplyTask(void* data);

    Messaging::Manager* m_messaging = nullptr;
    RenderComponentTable* m_table = nullptr;
    void* m_world = nullptr;
    void* m_context = nullptr;
    void* m_second = nullptr;
    SceneRenderPipeline* m_pipeline = nullptr;
    SceneRenderThread* m_renderThread = nullptr;
    fHashMap<uint32_t, SceneGraphComponentHandler*> m_handlers;
    fArray<uint32_t> m_handlerKinds;  // registration order
    fArray<const char*> m_kindNames;  // by registration order
    fHashMap<uint32_t, int64_t> m_kindRecords;
    uint32_t m_nextKind = 0;
    TransformBroadphaseData* m_keptTransforms = nullptr;
    VisibilityRecord* m_keptVisibility = nullptr;
    ReceiverSlot m_receivers[5] = {};
    bool m_started = false;
    fArray<int32_t> m_handleToRow;
    fArray<uint32_t> m_rowHandle;
    fArray<uint32_t> m_rowGroup;
    fArray<fTransformQ> m_rowTransform;
    fArray<uint8_t> m_rowFlags;
    fHashMap<uint32_t, fArray<uint32_t>> m_groups;
    // Groups (volume handles) the last visibility changes left culled for the render subset.
    fHashMap<uint32_t, uint8_t> m_culledGroups;
    fArray<PendingParameter> m_parameters;
    mutable fCriticalSection m_modelTextureLock;
    fArray<ModelTexturePost> m_modelTextures;
    SceneGraphSubSystem* m_subSystems[kSubSystemCount] = {};
    fArray<SceneTransformListener*> m_transformListeners;
    fArray<SceneViewPassListener*> m_viewPassListeners;
    fArray<SceneFrameListener*> m_frameListeners;
    fArray<SceneParameterListener*> m_parameterListeners;
    ComponentChangeList* m_applyList = nullptr;
};
