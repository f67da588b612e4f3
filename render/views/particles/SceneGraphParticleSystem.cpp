// The particle render side's rows, listeners and parameter messages.
#include "render/views/particles/SceneGraphParticleSystem.h"

#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/particles/renderer/frParticleRenderer.h"
#include "render/views/models/SceneGraphModelSubSystem.h"
#include "render/views/system/RenderSystem.h"

#include <cstring>

namespace
{
// Keeps one row per render object handle across parallel arrays, with a hash map from handle to
// row, and drives the particle instance each row owns. AddParticles and RemoveRow change all the
// columns together, so one row number is good in every one of them. Each frame set-up steps the
// instances and writes the reports, OnTransforms stores the render flags and placement, and
// OnViews reads those flags to hand instances to views. Parameter messages arrive in batches
// through a receiver and reach an instance by its handle. Attaching adds the listeners; detaching
// removes them and deletes the rows.
const Messaging::MessageSizeDeclaration g_ppumSize(kMsg_ParticleParameterUpdate, sizeof(ParticleParameterUpdate));
// ApplyParameterUpdate copies sizeof(SymbolHandle) raw bytes from the payload over a handle, so a
// wider handle would take in bytes that are not part of the id.
static_assert(sizeof(SymbolHandle) == 2, "a 'ppum' payload holds a symbol's 16-bit id");

// Reads the i-th 4-byte word as a float; i may be 0 to 2 in the 12-byte payload, with 2 reading
// bytes 8 to 11. The copy avoids reading a byte array through a float pointer, which the aliasing
// rules forbid.
float ParticlePayloadFloat(const uint8_t* p, int i)
{
    float f;
    std::memcpy(&f, p + 4 * i, 4);
    return f;
}

// Same word layout as ParticlePayloadFloat, but the bits stay an integer, as the variant and
// colour kinds need.
uint32_t ParticlePayloadWord(const uint8_t* p, int i)
{
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}
} // namespace

SceneGraphParticleSystem::SceneGraphParticleSystem(frParticleRenderer* renderer) : m_renderer(renderer) {}

SceneGraphParticleSystem::~SceneGraphParticleSystem()
{
    // Messages stop first, because the receiver's callback captures this object and would reach
    // rows that are being deleted.
    UnregisterMessageReceivers();
    if (m_backend)
        DetachRenderer(*m_backend);
    // DetachRenderer has emptied the rows already if a backend was attached; this loop covers a
    // system that never was. Taking the last row each time means no row has to be moved.
    while (!m_handles.IsEmpty())
        RemoveRow(uint32_t(m_handles.Count() - 1));
    // Released only after it has left the queue, which is given the address of m_receiver.
    if (m_receiver)
        m_receiver->Release();
}

void SceneGraphParticleSystem::AddParticles(const uint32_t* handles, ParticleEffectDef* const* effects, ResourceContext* context,
                                            uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        ParticleEffectDef* effect = effects[i];
        // The map is filled inside the loop, so a handle that comes twice in one call also gets
        // just one row, with the first effect.
        if (!effect || m_rowOf.Find(handles[i]))
            continue;
        ParticleInstanceInterface* instance = effect->CreateInstance(m_renderer, context);
        if (!instance)
            continue;
        if (m_renderer)
            m_renderer->AddInstance(instance);
        // Passes this object as the ParticleDrawParameters, the interface through which
        // SubmitModelParticles is called.
        instance->SetDrawParameters(this);
        // The count before the pushes is the new row's number, so the map entry has to be made
        // before m_handles grows.
        m_rowOf.Insert(handles[i], uint32_t(m_handles.Count()));
        m_handles.PushBack(handles[i]);
        m_effects.PushBack(effect);
        m_positions.PushBack(fVector4(0.0f, 0.0f, 0.0f, 0.0f));
        m_instances.PushBack(instance);
        // With no flags set, OnViews passes over the row until OnTransforms has given it flags.
        m_renderFlags.PushBack(0);
        m_starts.PushBack(0);
        // Minus one marks "never started"; zero would not do, since m_time begins at 0 and a first
        // start may come then.
        m_lastStart.PushBack(-1.0f);
        m_startInterval.PushBack(0.0f);
        m_leftAtStart.PushBack(0);
        m_liveWindow.PushBack(LiveWindow{});
    }
}

void SceneGraphParticleSystem::RemoveParticles(const uint32_t* handles, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        if (const uint32_t* row = m_rowOf.Find(handles[i]))
            RemoveRow(*row);
}

// Deletes the row's instance and fills the hole with the last row, so row numbers are not stable
// across a removal. With handles A, B, C, D in rows 0 to 3, removing row 1 puts D in row 1, points
// D's map entry at 1 and drops row 3. A new column must be added to the moves and to the erases
// here, and to AddParticles.
void SceneGraphParticleSystem::RemoveRow(uint32_t row)
{
    ParticleInstanceInterface* instance = m_instances[row];
    // The renderer has to let go of the instance before it is deleted.
    if (m_renderer)
        m_renderer->RemoveInstance(instance);
    delete instance;
    // Must come before the move, which overwrites m_handles[row] with another row's handle.
    m_rowOf.Erase(m_handles[row]);
    const uint32_t last = uint32_t(m_handles.Count() - 1);
    if (row != last)
    {
        m_handles[row] = m_handles[last];
        m_effects[row] = m_effects[last];
        m_positions[row] = m_positions[last];
        m_instances[row] = m_instances[last];
        m_renderFlags[row] = m_renderFlags[last];
        m_starts[row] = m_starts[last];
        m_lastStart[row] = m_lastStart[last];
        m_startInterval[row] = m_startInterval[last];
        m_leftAtStart[row] = m_leftAtStart[last];
        m_liveWindow[row] = m_liveWindow[last];
        *m_rowOf.Find(m_handles[row]) = row;
    }
    m_starts.Erase(last);
    m_lastStart.Erase(last);
    m_startInterval.Erase(last);
    m_leftAtStart.Erase(last);
    m_liveWindow.Erase(last);
    m_handles.Erase(last);
    m_effects.Erase(last);
    m_positions.Erase(last);
    m_instances.Erase(last);
    m_renderFlags.Erase(last);
}

ParticleInstanceInterface* SceneGraphParticleSystem::InstanceOf(uint32_t handle) const
{
    const uint32_t* row = m_rowOf.Find(handle);
    return row ? m_instances[*row] : nullptr;
}

void SceneGraphParticleSystem::CopyRowReports(fArray<RowReport>& out) const
{
    // OnFrameSetUp holds the same lock while it rebuilds the list, so a caller gets a whole
    // frame's rows and never a half-filled list.
    fScopedLock hold(m_reportLock);
    out.Clear();
    for (const RowReport& r : m_reports)
        out.PushBack(r);
}

void SceneGraphParticleSystem::AttachRenderer(SceneGraphBackend& backend)
{
    if (m_backend)
        return;
    m_backend = &backend;
    backend.AddTransformListener(this);
    backend.AddViewPassListener(this);
    backend.AddFrameListener(this);
}

void SceneGraphParticleSystem::DetachRenderer(SceneGraphBackend& backend)
{
    // A backend other than the attached one is ignored, which also makes a second detach do
    // nothing.
    if (m_backend != &backend)
        return;
    backend.RemoveTransformListener(this);
    backend.RemoveViewPassListener(this);
    backend.RemoveFrameListener(this);
    m_backend = nullptr;
    // The rows do not outlive the attachment; after a new AttachRenderer they have to be added
    // again.
    while (!m_handles.IsEmpty())
        RemoveRow(uint32_t(m_handles.Count() - 1));
}

void SceneGraphParticleSystem::RegisterMessageReceivers(Messaging::Manager* messaging)
{
    const MessageTypeInfo* type = messaging ? messaging->FindType(ParticleParameterUpdate::kCode) : nullptr;
    // A non-null m_messaging means "registered", so a second call cannot put the receiver in the
    // queue twice.
    if (!type || m_messaging)
        return;
    // The receiver is made once and kept through UnregisterMessageReceivers, so a later
    // registration uses it again.
    if (!m_receiver)
        m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) { ApplyParameterUpdates(batch); });
    m_messaging = messaging;
    messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Render);
}

void SceneGraphParticleSystem::UnregisterMessageReceivers()
{
    if (!m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(ParticleParameterUpdate::kCode))
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_messaging = nullptr;
}

void SceneGraphParticleSystem::OnFrameSetUp(double firstTime, double secondTime, SceneGraphBackend&)
{
    // The product is formed in double and then narrowed: 0.02 and 0.5 give a scaled step of 0.01.
    // The instances, the live windows and m_time all advance by the scaled value, so a factor of 0
    // stops them while the reports are still written.
    const float step = float(firstTime), scaled = float(firstTime * secondTime);
    if (m_renderer)
        m_renderer->SetRenderStep(step, scaled);
    m_time += double(scaled);
    m_modelParticles = 0;
    uint32_t live = 0;
    fScopedLock hold(m_reportLock);
    m_reports.Clear();
    for (uint64_t row = 0; row < m_instances.Count(); ++row)
    {
        ParticleInstanceInterface* instance = m_instances[row];
        instance->Step(scaled);
        // The first count leaves out the children and the second includes them, so their
        // difference below is the children's share.
        const uint32_t own = instance->CountSpriteParticles(0, false), all = instance->CountSpriteParticles(0, true);
        live += all;
        LiveWindow& window = m_liveWindow[row];
        // Weighting by step keeps the mean independent of the frame rate: 100 sprites for 4
        // seconds and 200 for 6 give 1600 / 10 = 160.
        window.sum += double(own) * double(scaled);
        window.time += double(scaled);
        if (window.time >= kLiveWindowSeconds)
        {
            window.mean = float(window.sum / window.time);
            window.sum = window.time = 0.0;
        }
        // Takes the last whole window, else the window so far, else the plain count; the last case
        // avoids dividing by zero when no time has passed yet.
        const float meanLive = window.mean >= 0.0f ? window.mean : window.time > 0.0 ? float(window.sum / window.time) : float(own);
        const ParticleEffectDef* effect = m_effects[row];
        m_reports.PushBack(RowReport{effect && effect->name ? effect->name : "", own, all - own, m_starts[row], m_startInterval[row],
                                     m_leftAtStart[row], meanLive});
    }
    // Stored once after the loop, so other threads never read a partial sum.
    m_liveParticles.store(live, std::memory_order_relaxed);
}

void SceneGraphParticleSystem::OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags)
{
    for (uint64_t row = 0; row < m_handles.Count(); ++row)
    {
        // A null table or a negative entry means the object has no transform row; clearing the
        // flags then keeps a formerly visible row out of the views.
        const int32_t r = handleToRow ? handleToRow[m_handles[row]] : -1;
        if (r < 0)
        {
            m_renderFlags[row] = 0;
            continue;
        }
        m_renderFlags[row] = flags[r];
        // The flags are stored before this test, so visibility is updated even for an object that
        // did not move.
        if (!(flags[r] & kRenderFlag_TransformChanged))
            continue;
        const fTransformQ& t = transforms[r];
        const fVector4 position(t.position[0], t.position[1], t.position[2], 0.0f);
        m_instances[row]->SetPosition(position);
        m_instances[row]->SetRotation(t.orientation);
        m_positions[row] = position;
    }
}

void SceneGraphParticleSystem::OnViews(const SceneViewInfo* views, uint32_t count)
{
    m_rowsInViews = 0;
    for (uint64_t row = 0; row < m_handles.Count(); ++row)
    {
        // Visible and not hidden; a hidden row is still stepped.
        if ((m_renderFlags[row] & (kRenderFlag_Visible | kRenderFlag_Hidden)) != kRenderFlag_Visible)
            continue;
        bool any = false;
        for (uint32_t v = 0; v < count; ++v)
        {
            const SceneViewInfo& view = views[v];
            // Particles cast no shadow: not in the cascades' views (settings flag 0x40).
            if (!view.renderView || (view.flags & 0x08) || (view.settingsFlags & 0x60))
                continue;
            m_instances[row]->AddToViews(view.renderView, 0, 1);
            any = true;
        }
        // Counts rows, not pairs of row and view: a row in three views adds one.
        m_rowsInViews += any ? 1u : 0u;
    }
}

void SceneGraphParticleSystem::SubmitModelParticles(const void* model, fMaterialSet* materials, const ParticleModelInstance* instances,
                                                    uint32_t count)
{
    // Model particles draw as any model of the world does, with the draw flags of particles.
    constexpr uint32_t kModelParticleDrawFlags = 0x80;
    // Without a backend, or with a models slot of another type, nothing is drawn and nothing is
    // counted.
    auto* models = m_backend ? dynamic_cast<SceneGraphModelSubSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kModels)) : nullptr;
    if (!models)
        return;
    models->AddTransformInstances(static_cast<const uint8_t*>(model), materials, instances, count, kModelParticleDrawFlags);
    m_modelParticles += count;
}

void SceneGraphParticleSystem::ApplyParameterUpdate(const ParticleParameterUpdate& m)
{
    // Kinds 11 to 14 carry a symbol with one reference, which the message hands over here
    // whether the change is applied or dropped.
    SymbolHandle name;
    // The copied handle takes over the message's reference and gives it up when name goes out of
    // scope, on the early return too. The payload keeps its bytes, so each message may be applied
    // only once.
    if (m.kind >= 11 && m.kind <= 14)
        std::memcpy(static_cast<void*>(&name), m.payload, sizeof name);
    const uint32_t* row = m_rowOf.Find(m.handle);
    ParticleInstanceInterface* instance = row ? m_instances[*row] : nullptr;
    if (!instance || m.kind >= ParticleParameterUpdate::kKinds)
        return;
    const uint8_t* p = m.payload;
    // Built for every kind, though only 6 and 7 use it; the fourth component is not in the payload
    // and is set to 0.
    const fVector4 vector(ParticlePayloadFloat(p, 0), ParticlePayloadFloat(p, 1), ParticlePayloadFloat(p, 2), 0.0f);
    switch (m.kind)
    {
    case 0: instance->RequestReset(); break;
    case 1:
    case 4:
        // Counted before StartEmitting, so it shows what the children had left from the previous
        // run. Using *row is valid because a non-null instance implies that the row was found.
        m_leftAtStart[*row] = instance->CountSpriteParticles(0, true) - instance->CountSpriteParticles(0, false);
        instance->StartEmitting();
        ++m_starts[*row];
        // The first start only records its time. Starts at 2.0 and 5.5 seconds of render side time
        // give an interval of 3.5.
        if (m_lastStart[*row] >= 0.0f)
            m_startInterval[*row] = float(m_time) - m_lastStart[*row];
        m_lastStart[*row] = float(m_time);
        break;
    case 2:
    case 3: instance->Halt(); break;
    case 5: instance->ClearColourOverride(); break;
    case 6: instance->SetVelocity(vector); break;
    case 7: instance->SetEmitterScale(vector); break;
    case 8: instance->SetRateMultiplier(ParticlePayloadFloat(p, 0)); break;
    case 9: instance->SetUniformScale(ParticlePayloadFloat(p, 0)); break;
    case 10: instance->SetVariant(ParticlePayloadWord(p, 0)); break;
    case 11: instance->SetVariantByName(name); break;
    case 12: instance->SetTrailEffect(name); break;
    case 13: instance->SetDeathEffect(name); break;
    case 14: instance->SetImpactEffect(name); break;
    case 15: instance->SetColourOverride(ParticlePayloadWord(p, 0), ParticlePayloadWord(p, 1)); break;
    default: break;
    }
}

void SceneGraphParticleSystem::ApplyParameterUpdates(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
        ApplyParameterUpdate(*static_cast<const ParticleParameterUpdate*>(m));
}

void CreateWorldParticleSystem(SceneGraphBackend& backend, RenderSystem* renderSystem)
{
    frParticleRenderer* renderer = renderSystem ? renderSystem->ParticleRenderer() : nullptr;
    // A backend whose particle slot is filled keeps the system it has, so calling this again does
    // not replace it.
    if (!renderer || backend.GetSubSystem(SceneGraphBackend::kParticles))
        return;
    backend.SetSubSystem(SceneGraphBackend::kParticles, new SceneGraphParticleSystem(renderer));
}
