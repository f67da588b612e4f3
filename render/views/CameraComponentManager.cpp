// Cameras on the simulation side and their render handler. Changes after a camera's addition
// travel only as messages; the render side applies them in the camera message tasks.
#include "render/views/CameraComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/CameraRenderPayload.h"
#include "render/views/CameraScreenQueries.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/SubsetCullComponentManager.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Holds each camera's settings in a row on the simulation side and mirrors them to the culling
// frustum, the shadow registry and the render views. AddCamera fills the row and, once
// AttachRender has supplied a table, queues a payload that CameraRenderHandler turns into a view;
// cameras added earlier are queued by AttachRender. Later setters write the row first and then
// post a message under the camera's render handle. The handler delivers these after additions and
// removals are applied, viewports before properties. Picking and projection read only the rows and
// transforms, so they also work without a render side.
constexpr float kCameraDegreesToRadians = 0.017453292f;
constexpr uint32_t kCameraTaskFlags = 0x10000000u;

// Stands in for the camera's transform when there is no transform manager, which puts the camera
// at the origin, unrotated.
fTransformQ CameraIdentityTransform()
{
    fTransformQ t;
    t.orientation = fQuaternion::Identity();
    t.position = fVector3(0.0f, 0.0f, 0.0f, 1.0f);
    return t;
}

// Copies the bits unchanged so that PostProperty can carry floats and integers in one parameter:
// 1.0f travels as 0x3F800000.
uint32_t CameraFloatBits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The viewport and property updates both change the views (sizes, cameras, targets), so they are
// delivered one after the other in one task: viewports first, then properties.
struct CameraDeliveryTask
{
    Messaging::Manager* messaging;
    uint32_t codes[2];
};

// Delivers the queues strictly in the order of the codes. A message type that is not registered is
// skipped.
void CameraDeliveryTaskRun(void* data)
{
    auto* task = static_cast<CameraDeliveryTask*>(data);
    for (uint32_t code : task->codes)
        if (const MessageTypeInfo* type = task->messaging->FindType(code))
            task->messaging->GetQueue(type->typeIndex).DeliverToReceivers();
}
}  // namespace

// Returns a reference to one shared value that callers can write. Each manager works from its own
// copy, so a new value reaches its cameras only through UpdateDisplayAspect.
float& CameraDisplayAspect()
{
    static float s_cameraDisplayAspect = 4.0f / 3.0f;
    return s_cameraDisplayAspect;
}

// Sets the view options that no camera row holds, so every camera's view starts with the same
// ones, including the 256 by 256 size.
void CameraRenderPayload::SetCameraViewOptions()
{
    useAmbientOcclusion = 1;
    useScreenSpaceReflection = 0;
    useLensEffects = 1;
    useToneMapping = 1;
    useExtraTargetPass = 1;
    useHighlight = 1;
    useGrid = 1;
    fixedSize = 0;
    useDepthPrePass = 0;
    reducedQuality = 0;
    useAtmospherics = 1;
    volumeAtmosphericsQuality = 2;
    atmosphericsOptionA = 0;
    atmosphericsOptionB = 1;
    atmosphericsOptionC = 0;
    atmosphericsOptionD = 4;
    width = 256;
    height = 256;
    colourFormat = 21;  // R11G11B10f
    multisampleLevel = 0;
    modelLodBias = 0;
}

CameraComponentManager::CameraComponentManager()
    : ComponentManagerBase(fStringA("Camera")), m_displayAspect(CameraDisplayAspect())
{
}

CameraComponentManager::~CameraComponentManager() { Shutdown(); }

// A manager that is missing or of another type comes out of the dynamic casts as null, and each
// use of it tests for that. Without a set, managers given earlier through SetManagers stay.
void CameraComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (set)
        SetManagers(static_cast<TransformManager*>(set->FindManager(fStringA("Transform"))),
                    dynamic_cast<CullingFrustumComponentManager*>(set->FindManager(fStringA("CullingFrustum"))),
                    dynamic_cast<SubsetCullComponentManager*>(set->FindManager(fStringA("SubsetCull"))));
    m_messaging = GetMessagingManager();
}

void CameraComponentManager::SetManagers(TransformManager* transforms, CullingFrustumComponentManager* frusta,
                                         SubsetCullComponentManager* subsets)
{
    m_transforms = transforms;
    m_frusta = frusta;
    m_subsets = subsets;
}

// Connects the render side once; later calls return because the table is already set. Messaging
// and transforms are taken from the table only where Init or SetManagers left them empty.
void CameraComponentManager::AttachRender(RenderComponentTable* table, SceneGraphBackend* backend)
{
    if (!table || !backend || m_table)
        return;
    m_table = table;
    if (!m_messaging)
        m_messaging = table->Messaging();
    if (!m_transforms)
        m_transforms = table->Transforms();
    m_shadows = &table->Shadows();
    // The kind must be known before the loop below, because JoinRenderSide queues each payload
    // under it.
    m_kind = backend->RegisterHandler(new CameraRenderHandler(backend), "Camera");
    // Cameras added before the render side existed join it now.
    for (uint64_t i = 0; i < m_rows.Count(); ++i)
    {
        JoinRenderSide(m_rows.Entity(i), m_rows.At(i));
    }
}

// Clears the main camera and releases the view names. With the table gone, the setters find no
// render handle and post nothing.
void CameraComponentManager::Shutdown()
{
    m_mainCamera.exchange(0, std::memory_order_acq_rel);
    for (uint64_t i = 0; i < m_rows.Count(); ++i)
        const_cast<Row&>(m_rows.At(i)).viewName.Release();
    m_table = nullptr;
    m_shadows = nullptr;
}

// With the display flag set, the stored ratio is a factor on the display's: 1.0 on a 4:3 display
// gives about 1.333. Without it, the stored ratio is used as it stands.
float CameraComponentManager::EffectiveAspect(const Row& row) const
{
    return row.useDisplayAspect ? row.aspectRatio * m_displayAspect : row.aspectRatio;
}

void CameraComponentManager::FillPayload(const Row& row, float displayAspect, CameraRenderPayload& out)
{
    for (int i = 0; i < 2; ++i)
    {
        out.viewportMin[i] = row.viewportMin[i];
        out.viewportMax[i] = row.viewportMax[i];
    }
    out.zNear = row.zNear;
    out.zFar = row.zFar;
    out.zBias = row.zBias;
    // This must follow the same rule as EffectiveAspect, which supplies the culling frustum;
    // otherwise the view and its culling would differ in width.
    out.aspectRatio = row.useDisplayAspect ? row.aspectRatio * displayAspect : row.aspectRatio;
    out.fieldOfViewY = row.fieldOfViewY;
    out.priority = row.priority;
    out.lightingComplexity = row.lightingComplexity;
    out.viewFlag = row.viewFlag;
    out.viewName = row.viewName;
    out.viewOption = row.viewOption;
    out.SetCameraViewOptions();
}

bool CameraComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
        AddCamera(r.entity, *static_cast<const CameraSpec*>(r.spec));
    return true;
}

void CameraComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        RemoveCamera(e);
}

// The specification gives the field of view in degrees; the row, the frustum and the messages hold
// radians, so 90 becomes about 1.5708 here.
void CameraComponentManager::AddCamera(EntityID entity, const CameraSpec& spec)
{
    const float fieldOfView = spec.fieldOfViewYDegrees * kCameraDegreesToRadians;
    Row row{};
    for (int i = 0; i < 2; ++i)
    {
        row.viewportMin[i] = spec.viewportMin[i];
        row.viewportMax[i] = spec.viewportMax[i];
    }
    row.fieldOfViewY = fieldOfView;
    row.aspectRatio = spec.aspectRatio;
    row.zNear = spec.zNear;
    row.zFar = spec.zFar;
    row.zBias = spec.zBias;
    row.priority = spec.priority;
    row.lightingComplexity = spec.lightingComplexity;
    row.viewFlag = spec.viewFlag;
    row.viewOption = spec.viewOption;
    row.useDisplayAspect = spec.useDisplayAspect;
    // A null or empty name leaves the row's handle as constructed.
    if (spec.viewName && spec.viewName[0])
        row.viewName = SymbolHandle(spec.viewName);
    if (m_frusta)
        m_frusta->SetFrustum(entity, fieldOfView, EffectiveAspect(row), spec.zNear, spec.zFar);
    if (m_subsets)
        m_subsets->MoveToRenderSubset(entity);
    m_rows.Set(entity, row);
    // Without a table the row simply waits, and AttachRender queues it later.
    if (m_table)
        JoinRenderSide(entity, row);
}

// Needs AttachRender to have set the table, the shadow registry and the kind. A camera takes part
// in the shadow registry only while its lighting complexity is not zero.
void CameraComponentManager::JoinRenderSide(EntityID entity, const Row& row)
{
    if (row.lightingComplexity != 0)
        m_shadows->AddFrustum(entity);
    // The payload is constructed directly in the queue's storage. The queue holds raw bytes, so
    // AfterAdditions has to run the destructor by hand.
    auto* payload = ::new (m_table->QueueAddition(entity, m_kind, sizeof(CameraRenderPayload), 4)) CameraRenderPayload();
    FillPayload(row, m_displayAspect, *payload);
}

// Undoes AddCamera's render side entries before the row goes, since the row still tells whether a
// shadow frustum was registered.
void CameraComponentManager::RemoveCamera(EntityID entity)
{
    Row* row = m_rows.Find(entity);
    if (!row)
        return;
    EntityID expected = entity;
    // Clears the main camera only if it is this one, in a single atomic step, so a different
    // camera set at the same moment is not lost.
    m_mainCamera.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    if (m_table)
    {
        const RenderTransformID h = m_table->FindHandle(entity);
        if (h != kNoRenderTransform)
            m_table->RemoveEntity(m_kind, h);
        if (row->lightingComplexity != 0)
            m_shadows->RemoveFrustum(entity);
    }
    row->lightingComplexity = 0;
    row->viewName.Release();
    m_rows.Remove(entity);
}

// Sends one property to the render side, and returns false when the camera has no render handle.
// Lighting complexity goes out as an integer, every other property as a float rebuilt from its
// bits.
bool CameraComponentManager::PostProperty(EntityID entity, uint32_t property, uint32_t bits)
{
    const RenderTransformID h = m_table ? m_table->FindHandle(entity) : kNoRenderTransform;
    if (h == kNoRenderTransform)
        return false;
    if (property == CameraPropertyUpdate::kLightingComplexity)
        return CameraPropertyUpdate::PostInt(m_messaging, h, property, int32_t(bits));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return CameraPropertyUpdate::PostFloat(m_messaging, h, property, value);
}

bool CameraComponentManager::PostFloatProperty(EntityID entity, uint32_t property, float value)
{
    return PostProperty(entity, property, CameraFloatBits(value));
}

void CameraComponentManager::SetViewport(EntityID entity, const float viewportMin[2], const float viewportMax[2])
{
    Row* row = m_rows.Find(entity);
    if (!row)
        return;
    for (int i = 0; i < 2; ++i)
    {
        row->viewportMin[i] = viewportMin[i];
        row->viewportMax[i] = viewportMax[i];
    }
    // The row already has the new viewport, so a camera not yet on the render side loses nothing:
    // its payload is filled from the row.
    const RenderTransformID h = m_table ? m_table->FindHandle(entity) : kNoRenderTransform;
    if (h != kNoRenderTransform)
        CameraViewportUpdate::Post(m_messaging, h, viewportMin, viewportMax);
}

void CameraComponentManager::SetZNear(EntityID entity, float value)
{
    SetProjectionValue(entity, &Row::zNear, CameraPropertyUpdate::kZNear, &CullingFrustumComponentManager::SetNear, value);
}

void CameraComponentManager::SetZFar(EntityID entity, float value)
{
    SetProjectionValue(entity, &Row::zFar, CameraPropertyUpdate::kZFar, &CullingFrustumComponentManager::SetFar, value);
}

void CameraComponentManager::SetZBias(EntityID entity, float value)
{
    // The bias has no counterpart in the culling frustum, hence the null setter.
    SetProjectionValue(entity, &Row::zBias, CameraPropertyUpdate::kZBias, nullptr, value);
}

// The shared path of the single-value setters: the member pointers choose the row field and the
// frustum setter. The row takes the value at once, while the frustum follows only if the message
// could be posted.
void CameraComponentManager::SetProjectionValue(EntityID entity, float Row::*field, uint32_t property,
                                                void (CullingFrustumComponentManager::*frustum)(EntityID, float), float value)
{
    Row* row = m_rows.Find(entity);
    if (!row)
        return;
    row->*field = value;
    if (PostFloatProperty(entity, property, value) && m_frusta && frustum)
        (m_frusta->*frustum)(entity, value);
}

// Takes radians, unlike the specification passed to AddCamera.
void CameraComponentManager::SetFOVY(EntityID entity, float radians)
{
    SetProjectionValue(entity, &Row::fieldOfViewY, CameraPropertyUpdate::kFieldOfViewY, &CullingFrustumComponentManager::SetFieldOfView, radians);
}

void CameraComponentManager::SetAspectRatio(EntityID entity, float value, bool useDisplayAspect)
{
    Row* row = m_rows.Find(entity);
    if (!row)
        return;
    // The row keeps the ratio as given, so that UpdateDisplayAspect can multiply it again later;
    // the message and the frustum get the effective one.
    row->aspectRatio = value;
    row->useDisplayAspect = useDisplayAspect ? 1 : 0;
    const float effective = EffectiveAspect(*row);
    if (PostFloatProperty(entity, CameraPropertyUpdate::kAspectRatio, effective) && m_frusta)
        m_frusta->SetAspect(entity, effective);
}

void CameraComponentManager::SetLightingComplexity(EntityID entity, int32_t value)
{
    Row* row = m_rows.Find(entity);
    if (!row || row->lightingComplexity == value)
        return;
    const bool wasOn = row->lightingComplexity != 0;
    row->lightingComplexity = value;
    // The registry changes only when the value crosses zero, which keeps one entry per lit camera:
    // 0 to 2 adds it, 2 to 3 leaves it, and 3 to 0 removes it. The message goes out for each new
    // value.
    if (m_shadows && wasOn != (value != 0))
    {
        if (value != 0)
            m_shadows->AddFrustum(entity);
        else
            m_shadows->RemoveFrustum(entity);
    }
    PostProperty(entity, CameraPropertyUpdate::kLightingComplexity, uint32_t(value));
}

// Zero clears the main camera. An entity without a camera row is ignored and the current choice
// stays.
void CameraComponentManager::SetMainCameraID(EntityID entity)
{
    if (entity != 0 && !m_rows.Find(entity))
        return;
    m_mainCamera.exchange(entity, std::memory_order_acq_rel);
}

// Returns false and leaves the output untouched when no main camera is set, its row is gone or
// there are no transforms.
bool CameraComponentManager::MainCameraPosition(float out[3])
{
    const EntityID e = GetMainCameraID();
    if (e == 0 || !m_transforms || !m_rows.Find(e))
        return false;
    const fTransformQ t = m_transforms->GetWorldTransform(e);
    for (int i = 0; i < 3; ++i)
        out[i] = t.position[i];
    return true;
}

// Finds the camera under a screen point and the world ray through it. On a miss it returns false
// with a ray from the origin along +z and does not write the camera.
bool CameraComponentManager::ScreenPointToRay(float x, float y, uint64_t& camera, float origin[3], float direction[3])
{
    constexpr uint32_t kStackCameras = 16;
    CameraPickRow stackRows[kStackCameras];
    fArray<CameraPickRow> heapRows;
    const uint32_t count = uint32_t(m_rows.Count());
    CameraPickRow* rows = stackRows;
    // Up to 16 cameras are handled on the stack; from 17 on, an array is allocated for the call.
    if (count > kStackCameras)
    {
        heapRows.Resize(count);
        rows = heapRows.Data();
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const Row& r = m_rows.At(i);
        // Pick rows keep the order of the camera rows, so the index of the hit leads straight back
        // to the entity.
        rows[i] = {{r.viewportMin[0], r.viewportMin[1]}, {r.viewportMax[0], r.viewportMax[1]}, r.fieldOfViewY,
                   EffectiveAspect(r), r.priority};
    }
    float local[3];
    const int32_t hit = CameraPickScreenPoint(rows, count, x, y, local);
    if (hit < 0)
    {
        origin[0] = origin[1] = origin[2] = 0.0f;
        direction[0] = direction[1] = 0.0f;
        direction[2] = 1.0f;
        return false;
    }
    camera = m_rows.Entity(uint32_t(hit));
    const fTransformQ t = m_transforms ? m_transforms->GetWorldTransform(camera) : CameraIdentityTransform();
    // The pick gives a direction in the camera's own space, which the transform turns into a world
    // ray.
    CameraWorldRay(t, local, origin, direction);
    return true;
}

void CameraComponentManager::WorldToScreen(EntityID entity, const float point[3], float out[4])
{
    const Row* row = m_rows.Find(entity);
    if (!row)
    {
        // An entity without a camera gets four zeros.
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const fTransformQ t = m_transforms ? m_transforms->GetWorldTransform(entity) : CameraIdentityTransform();
    CameraWorldToScreen(t, row->fieldOfViewY, EffectiveAspect(*row), point, out);
}

// Compares the shared display aspect with the copy held here and updates the cameras that depend
// on it. Going from 4:3 to 16:9, a camera with ratio 1.0 gets about 1.778, while one with the
// display flag off gets no message.
void CameraComponentManager::UpdateDisplayAspect()
{
    const float d = CameraDisplayAspect();
    if (d == m_displayAspect)
        return;
    m_displayAspect = d;
    for (uint64_t i = 0; i < m_rows.Count(); ++i)
    {
        const Row& r = m_rows.At(i);
        if (!r.useDisplayAspect)
            continue;
        const EntityID e = m_rows.Entity(i);
        const float effective = r.aspectRatio * d;
        if (PostFloatProperty(e, CameraPropertyUpdate::kAspectRatio, effective) && m_frusta)
            m_frusta->SetAspect(e, effective);
    }
}

CameraRenderHandler::~CameraRenderHandler()
{
    if (m_viewportReceiver)
        m_viewportReceiver->Release();
    if (m_propertyReceiver)
        m_propertyReceiver->Release();
}

// Looked up on every use. It gives null before the handler is attached or when the backend has no
// camera views, and the callers then do nothing.
CameraViewSink* CameraRenderHandler::Views()
{
    return m_backend ? dynamic_cast<CameraViewSink*>(m_backend->GetSubSystem(SceneGraphBackend::kViews)) : nullptr;
}

void CameraRenderHandler::OnRendererAttach(SceneGraphBackend& backend, void*, void*) { m_backend = &backend; }

void CameraRenderHandler::RegisterMessageReceivers(Messaging::Manager* messaging)
{
    if (!messaging)
        return;
    // Both receivers are created together, so testing one is enough, and they are kept for later
    // registrations. They capture this handler and must not be called after it is gone.
    if (!m_viewportReceiver)
    {
        m_viewportReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            if (CameraViewSink* views = Views())
                views->OnCameraViewports(batch);
        });
        m_propertyReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            if (CameraViewSink* views = Views())
                views->OnCameraProperties(batch);
        });
    }
    if (const MessageTypeInfo* type = messaging->FindType(CameraViewportUpdate::kCode))
        messaging->GetQueue(type->typeIndex).AddReceiver(&m_viewportReceiver, Messaging::ReceiverKind::Render);
    if (const MessageTypeInfo* type = messaging->FindType(CameraPropertyUpdate::kCode))
        messaging->GetQueue(type->typeIndex).AddReceiver(&m_propertyReceiver, Messaging::ReceiverKind::Render);
}

void CameraRenderHandler::UnregisterMessageReceivers(Messaging::Manager* messaging)
{
    if (!messaging || !m_viewportReceiver)
        return;
    if (const MessageTypeInfo* type = messaging->FindType(CameraViewportUpdate::kCode))
        messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_viewportReceiver);
    if (const MessageTypeInfo* type = messaging->FindType(CameraPropertyUpdate::kCode))
        messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_propertyReceiver);
}

void CameraRenderHandler::AfterApply(Messaging::Manager* messaging)
{
    if (!messaging)
        return;
    // Outside a task fiber the delivery cannot wait on the scheduler, so both queues are emptied
    // in place, in the same order as in the task.
    if (!TaskScheduler::Get() || !TaskScheduler::CurrentTaskFiber())
    {
        SceneGraphBackend::DeliverInline(messaging, CameraViewportUpdate::kCode);
        SceneGraphBackend::DeliverInline(messaging, CameraPropertyUpdate::kCode);
        return;
    }
    // The task data and the record live on this stack frame, which works only because the call
    // below returns after the task has finished.
    CameraDeliveryTask task{messaging, {CameraViewportUpdate::kCode, CameraPropertyUpdate::kCode}};
    TaskRecord record;
    record.function = &CameraDeliveryTaskRun;
    record.userData = &task;
    record.name = "CameraViewUpdates";
    record.flags = kCameraTaskFlags;
    TaskScheduler::RunBatchAndWait(&record, 1);
}

// Each payload starts at its byte offset in the shared buffer and is only read here. Without views
// nothing is created, but AfterAdditions still destroys the payloads.
void CameraRenderHandler::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload,
                                         uint64_t count)
{
    CameraViewSink* views = Views();
    if (!views)
        return;
    for (uint64_t i = 0; i < count; ++i)
        views->CreateCameraView(handles[i], *reinterpret_cast<const CameraRenderPayload*>(payload.Data() + offsets[i]));
}

void CameraRenderHandler::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    CameraViewSink* views = Views();
    if (!views)
        return;
    for (uint64_t i = 0; i < count; ++i)
        views->RemoveCameraView(handles[i]);
}

// Ends the lifetime of the payloads built in JoinRenderSide, including their view name handles. It
// must run once per payload, after ApplyAdditions has read them.
void CameraRenderHandler::AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        reinterpret_cast<CameraRenderPayload*>(payload.Data() + offsets[i])->~CameraRenderPayload();
}
