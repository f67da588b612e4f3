/*
 * Keeps one view per camera handle and feeds them cameras, lights, settings, parameters and shared
 * textures. Init builds a small node tree, Enable hangs it under the render system's root group
 * and activates the views, and Disable and Shutdown undo this in reverse. Camera messages,
 * transforms and parameter tables find their view through m_viewMap, while broadcasts walk
 * m_views, so both containers must hold the same views. Textures are bound by symbol, start on the
 * default texture and are swapped during frame set-up once their package has loaded.
 */
#include "render/views/system/SceneGraphViewSystem.h"

#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/system/MainView.h"
#include "render/views/system/RenderWideNodes.h"
#include "render/views/system/ViewCompositeNode.h"

#include <cstdio>
#include <new>

// Each row gives the symbol a view looks the texture up by, then the package and the asset inside
// it. Init registers the rows in this order and keeps their symbols at the same indices in
// m_postEffectSymbols.
const SceneGraphViewSystem::PostEffectTexture SceneGraphViewSystem::kPostEffectTextures[kPostEffectTextureCount] = {
    {"View.Resources.SunFlare_Flare", "PostFxTextures", "PostFx_SunFlare_Flare"},
    {"View.Resources.SunFlare_Blob", "PostFxTextures", "PostFx_SunFlare_Blob"},
    {"View.Resources.LensFlare_Dirt", "PostFxTextures", "PostFx_LensFlare_Dirt"},
    {"View.Resources.Cloud_Noise", "PostFxTextures", "Atmospherics_Cloud_Noise"},
    {"View.Resources.Grain", "PostFxTextures", "PostFx_Grain"},
};

namespace
{
// Near, far, aspect and field of view shape the projection and what derives from it, so a change
// to one of them raises these three flags together.
constexpr uint32_t kCameraPropertyDirty = frCamera::DirtyFrustum | frCamera::DirtyProjection | frCamera::DirtyViewProjection;
constexpr uint32_t kGridMessageCode = fMessageCode("sglg");
// Tested against the flag byte of a transform row in OnTransforms; rows without this bit leave the
// view's camera alone.
constexpr uint8_t kTransformChangedFlag = 0x40;

// A string value's text; anything else, or no text, is empty.
const char* ViewResourceString(const fRenderParameterGroup& entry, const char* key)
{
    const SymbolHandle name(key);
    const fRenderParameter* value = entry.FindChild(name);
    // A missing key gives a null value, and a dynamic_cast of null is null, so it ends as empty
    // text just as a value of the wrong type does.
    const auto* text = dynamic_cast<const fRenderParameterString*>(value);
    return text && text->GetValue().CStr() ? text->GetValue().CStr() : "";
}
}  // namespace

// The factory stays the caller's and must live for as long as CreateView can be called.
SceneGraphViewSystem::SceneGraphViewSystem(SceneViewFactory* factory) : m_factory(factory) {}

// This form owns the factory. m_factory is read from m_ownedFactory, so m_ownedFactory has to be
// declared before m_factory in the class: members are initialised in declaration order, whatever
// order is written here.
SceneGraphViewSystem::SceneGraphViewSystem(std::unique_ptr<SceneViewFactory> factory)
    : m_ownedFactory(std::move(factory)), m_factory(m_ownedFactory.get())
{
}

SceneGraphViewSystem::~SceneGraphViewSystem()
{
    // Views go first, because they may still hold textures from m_resources, which are deleted
    // below.
    Shutdown();
    for (auto* n = m_resources.Begin(); n; n = m_resources.Next(n))
    {
        // Gives back the request each binding has held since it was registered or last changed
        // streams.
        if (n->value.stream && m_packages)
            m_packages->RemoveRequest(n->value.stream);
        delete n->value.texture;
    }
    m_resources.Clear();
}

void SceneGraphViewSystem::Init(SceneGraphBackend* backend, RenderSystem* renderSystem, ViewResourcePackages* packages,
                                f3dTexture* defaultTexture)
{
    m_backend = backend;
    m_renderSystem = renderSystem;
    m_packages = packages;
    m_defaultTexture = defaultTexture;
    // Shutdown leaves the debug screen in place, so a second Init must not add the page again.
    if (!m_debugScreen)
    {
        m_debugPages.Add(this);
        m_debugScreen.reset(new (std::nothrow) DebugContainerScreen(&m_debugPages));
    }
    // The root holds two children: the group for the views, added first, and the composite that
    // takes the output colour to the back buffer.
    m_root.reset(new RenderGroupNode());
    m_viewsNode.reset(new RenderGroupNode());
    m_outputNode.reset(new ViewCompositeNode());
    m_root->AddChild(m_viewsNode.get());
    m_root->AddChild(m_outputNode.get());
    if (m_backend)
    {
        // The same object fills all three listener roles, and Shutdown must pass the same three to
        // take them off again.
        m_backend->AddSubSystemListeners(this, this, this);
    }
    for (uint32_t i = 0; i < kPostEffectTextureCount; ++i)
    {
        // Registration uses m_packages and m_defaultTexture, so both are set before this loop.
        // After a Shutdown and a new Init the bindings still exist, and only their names are
        // queued again.
        m_postEffectSymbols[i] = SymbolHandle(kPostEffectTextures[i].symbol);
        RegisterResource(m_postEffectSymbols[i], kPostEffectTextures[i].package, kPostEffectTextures[i].asset);
    }
}

// Joining as a client of the render system is separate from Enable, which attaches the nodes and
// builds the frame graphs. Shutdown undoes both.
void SceneGraphViewSystem::Activate()
{
    m_clientLink.Join(m_renderSystem, this, this);
}

void SceneGraphViewSystem::Deactivate()
{
    m_clientLink.Leave();
}

void SceneGraphViewSystem::RegisterGridReceivers(Messaging::Manager* messaging)
{
    // The pointer is kept so that views created later register themselves in CreateView. A null
    // manager leaves the system without grid messages.
    m_messaging = messaging;
    if (!m_messaging)
        return;
    // The queue is given the address of the view's own gridReceiver member, so it must be taken
    // off before that view is deleted.
    if (const MessageTypeInfo* type = m_messaging->FindType(kGridMessageCode))
        for (SceneView* view : m_views)
            if (view->gridReceiver)
                m_messaging->GetQueue(type->typeIndex).AddReceiver(&view->gridReceiver, Messaging::ReceiverKind::Render);
}

void SceneGraphViewSystem::UnregisterGridReceivers()
{
    if (!m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(kGridMessageCode))
        for (SceneView* view : m_views)
            if (view->gridReceiver)
                m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&view->gridReceiver);
    // With the pointer cleared, CreateView and DestroyView skip their own receiver steps.
    m_messaging = nullptr;
}

void SceneGraphViewSystem::Shutdown()
{
    // m_root exists only between Init and Shutdown, so a second call, such as the destructor's
    // after an explicit Shutdown, does nothing.
    if (!m_root)
        return;
    Deactivate();
    // Needs m_outputNode and m_root, so it comes before they are reset. It also releases the
    // active views' frame graphs, which leaves DestroyView only the deletion.
    Disable();
    if (m_backend)
    {
        m_backend->RemoveSubSystemListeners(this, this, this);
    }
    UnregisterGridReceivers();
    // The views are deleted from a copy after m_views is emptied, so a walk over m_views during
    // their destruction finds none that is half gone.
    const fArray<SceneView*> views(m_views);
    m_views.Clear();
    for (SceneView* view : views)
        DestroyView(view);
    m_viewMap.Clear();
    m_outputNode->SetInputs(nullptr, nullptr);
    // Children are detached before they are reset, so the root does not keep a pointer to a
    // deleted node.
    m_root->RemoveChild(m_outputNode.get());
    m_outputNode.reset();
    m_root->RemoveChild(m_viewsNode.get());
    m_viewsNode.reset();
    m_root.reset();
    // m_packages is kept, since the destructor still needs it to give back the package requests.
    m_backend = nullptr;
}

void SceneGraphViewSystem::ActivateView(SceneView* view)
{
    view->active = 1;
    uint32_t w = 0, h = 0;
    view->GetOutputSize(&w, &h);
    // Builds at the size the view reports now and records that size below. Resize and
    // OnCameraViewports compare against the record to tell whether the targets must change.
    view->BuildFrameGraph(w, h);
    view->width = w;
    view->height = h;
}

SceneView* SceneGraphViewSystem::CreateView(uint32_t cameraHandle, const SceneViewCameraRecord& record)
{
    // One camera handle has at most one view: a second request returns null and leaves the first
    // view as it is.
    if (!m_factory || m_viewMap.Contains(cameraHandle))
        return nullptr;
    SceneView* view = m_factory->CreateView(cameraHandle, record);
    if (!view)
        return nullptr;
    view->cameraHandle = cameraHandle;
    m_viewMap.Insert(cameraHandle, view);
    m_views.PushBack(view);
    // While the system is disabled the view stays inactive, and Enable activates it later.
    if (m_enabled && !view->active)
        ActivateView(view);
    // Comes after activation, so in an enabled system the lights already bound reach a view that
    // has its frame graph. Nothing is sent if the view already holds this value.
    SetLightingComplexity(view, record.lightingComplexity);
    if (m_messaging && view->gridReceiver)
        if (const MessageTypeInfo* type = m_messaging->FindType(kGridMessageCode))
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&view->gridReceiver, Messaging::ReceiverKind::Render);
    return view;
}

// Does not touch m_views or m_viewMap; the caller takes the view out of both, as RemoveView and
// Shutdown do.
void SceneGraphViewSystem::DestroyView(SceneView* view)
{
    if (m_messaging && view->gridReceiver)
        if (const MessageTypeInfo* type = m_messaging->FindType(kGridMessageCode))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&view->gridReceiver);
    if (view->active)
    {
        view->ReleaseFrameGraph();
        view->active = 0;
    }
    delete view;
}

void SceneGraphViewSystem::RemoveView(uint32_t cameraHandle)
{
    SceneView* view = FindView(cameraHandle);
    if (!view)
        return;
    // Dropping to 0 takes every bound light off this view while its frame graph still exists. The
    // list in m_bindings stays as it is for the other views.
    SetLightingComplexity(view, 0);
    m_views.RemoveAll(view);
    DestroyView(view);
    m_viewMap.Erase(cameraHandle);
}

SceneView* SceneGraphViewSystem::FindView(uint32_t cameraHandle) const
{
    SceneView* const* view = m_viewMap.Find(cameraHandle);
    return view ? *view : nullptr;
}

SceneView* SceneGraphViewSystem::FindViewByCamera(uint64_t entityId) const
{
    // Goes from entity to render transform handle through the backend's table, then from handle to
    // view. Without a backend, as after Shutdown, no camera is found.
    RenderComponentTable* table = m_backend ? m_backend->Table() : nullptr;
    if (!table)
        return nullptr;
    const RenderTransformID handle = table->FindHandle(EntityID(entityId));
    return handle == kNoRenderTransform ? nullptr : FindView(handle);
}

void SceneGraphViewSystem::SetCameraValue(uint32_t cameraHandle, float frCamera::*field, float value)
{
    if (SceneView* view = FindView(cameraHandle))
    {
        // The member pointer picks the field, so the four setters share the lookup and the dirty
        // flags. An unknown handle is ignored.
        view->camera.*field = value;
        view->camera.DirtyFlags |= kCameraPropertyDirty;
    }
}

void SceneGraphViewSystem::SetCameraZNear(uint32_t h, float v) { SetCameraValue(h, &frCamera::ZNear, v); }
void SceneGraphViewSystem::SetCameraZFar(uint32_t h, float v) { SetCameraValue(h, &frCamera::ZFar, v); }
void SceneGraphViewSystem::SetCameraAspectRatio(uint32_t h, float v) { SetCameraValue(h, &frCamera::AspectRatio, v); }
void SceneGraphViewSystem::SetCameraFOVY(uint32_t h, float v) { SetCameraValue(h, &frCamera::FOVY, v); }

void SceneGraphViewSystem::SetLightingComplexity(SceneView* view, int32_t value)
{
    // An unchanged value returns early, so repeated updates cost no rebinding.
    if (!view || view->lightingComplexity == value)
        return;
    // A change between two non-zero values, such as 1 to 2, removes every light under the old
    // value and adds it again under the new one. From 0 to 2 only the adding runs, and from 2 to 0
    // only the removal.
    if (view->lightingComplexity != 0)
        for (const ViewBinding& b : m_bindings)
            view->RemoveBinding(b.light);
    view->lightingComplexity = value;
    if (value != 0)
        for (const ViewBinding& b : m_bindings)
            view->AddBinding(b.light, b.shadowKind);
}

void SceneGraphViewSystem::AddBinding(fRenderDirectionalLight* light, uint32_t shadowKind)
{
    // Recorded even if no view takes it now: SetLightingComplexity replays the list when a view
    // leaves 0.
    m_bindings.PushBack({light, shadowKind});
    for (SceneView* view : m_views)
        if (view->lightingComplexity != 0)
            view->AddBinding(light, shadowKind);
}

void SceneGraphViewSystem::RemoveBinding(fRenderDirectionalLight* light)
{
    for (SceneView* view : m_views)
        if (view->lightingComplexity != 0)
            view->RemoveBinding(light);
    // Walking backwards keeps the remaining indices valid while erasing, and a light bound more
    // than once loses all its entries.
    for (uint64_t i = m_bindings.Count(); i-- > 0;)
        if (m_bindings[i].light == light)
            m_bindings.Erase(i);
}

void SceneGraphViewSystem::RegisterResource(const SymbolHandle& symbol, const char* packageName, const char* assetName)
{
    // A new symbol gets a wrapper around the default texture at once, so lookups have something to
    // return until the real one arrives.
    if (!m_resources.Contains(symbol))
    {
        fRenderTexture* texture = new (std::nothrow) fRenderTexture(m_defaultTexture);
        ViewPackageStream* stream = m_packages ? m_packages->RequestPackage(packageName) : nullptr;
        m_resources.Insert(symbol, ResourceBinding{texture, stream, false});
    }
    else
    {
        // A symbol that is known but no longer pending falls through and is queued again, so new
        // names can replace a resolved texture. This also keeps at most one pending entry for each
        // symbol.
        for (const PendingResource& p : m_pending)
            if (p.symbol == symbol)
                return;  // the first names stay
    }
    m_pending.push_back({symbol, fStringA(packageName), fStringA(assetName)});
}

void SceneGraphViewSystem::ResolvePendingResources()
{
    // Works on a copy because entries are erased from m_pending inside the loop, and p must
    // outlive that.
    const std::list<PendingResource> pass(m_pending);
    // Taken before anything resolves: if the last entry resolves in this frame, the views are
    // still told that resources are pending, and see the flag drop one frame later.
    m_resourcesPending = pass.empty() ? 0 : 1;
    for (const PendingResource& p : pass)
    {
        ResourceBinding* binding = m_resources.Find(p.symbol);
        ViewPackageStream* stream = m_packages ? m_packages->RequestPackage(p.package.CStr()) : nullptr;
        // The entry stays in m_pending and is tried again next frame.
        if (!binding || !stream)
            continue;
        if (m_packages->IsLoaded(stream))
        {
            if (f3dTexture* texture = m_packages->ResolveTexture(stream, p.asset.CStr()))
            {
                if (fRenderTexture* wrapped = new (std::nothrow) fRenderTexture(texture))
                {
                    // The old wrapper is deleted here, so a pointer obtained earlier from
                    // ResourceTexture must be looked up again.
                    delete binding->texture;
                    binding->texture = wrapped;
                    binding->resolved = true;
                }
                // New names may point at another package. The binding then takes a request of its
                // own on the new stream and gives up the one on the old.
                if (binding->stream != stream)
                {
                    m_packages->AddRequest(stream);
                    if (binding->stream)
                        m_packages->RemoveRequest(binding->stream);
                    binding->stream = stream;
                }
            }
            // The entry leaves the queue once its package is loaded, even if the asset was not
            // found in it; the binding then keeps the texture it had.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->symbol == p.symbol)
                {
                    m_pending.erase(it);
                    break;
                }
        }
        // Pairs with the RequestPackage at the top of the loop. The binding's own request is
        // separate and keeps its package held.
        m_packages->RemoveRequest(stream);
    }
}

void SceneGraphViewSystem::PrintTargetReport(uint32_t viewIndex, DebugValuePage& page) const
{
    if (viewIndex >= m_views.Count())
        return;
    // Only a MainView has a target pool to report; other kinds of view print nothing.
    if (const auto* view = dynamic_cast<const MainView*>(m_views[viewIndex]))
        view->TargetPool().PrintReport(page);
}

fStringA SceneGraphViewSystem::GetTabName(uint32_t index) const
{
    if (index >= m_views.Count())
        return fStringA("");
    // The longest name, "View 4294967295", takes 16 bytes with its terminator. Index 2 gives "View
    // 2".
    char name[32];
    std::snprintf(name, sizeof name, "View %u", index);
    return fStringA(name);
}

uint64_t SceneGraphViewSystem::ResolvedResourceCount() const
{
    uint64_t n = 0;
    // The flag adds 0 or 1, so bindings still on the default texture are not counted.
    for (auto* b = m_resources.Begin(); b; b = m_resources.Next(b))
        n += b->value.resolved;
    return n;
}

fRenderTexture* SceneGraphViewSystem::ResourceTexture(const SymbolHandle& symbol) const
{
    const ResourceBinding* binding = m_resources.Find(symbol);
    return binding ? binding->texture : nullptr;
}

fMatrix44 SceneGraphViewSystem::GetViewCameraMatrix(uint32_t index) const
{
    if (index >= m_views.Count())
        return fMatrix44::Identity();
    // Works on a copy: the fourth column becomes 0, 0, 0, 1 whatever the camera's matrix holds
    // there, and the other twelve values pass through.
    fMatrix44 m = m_views[index]->camera.Transform;
    for (int r = 0; r < 3; ++r)
        m.row[r][3] = 0.0f;
    m.row[3][3] = 1.0f;
    return m;
}

void SceneGraphViewSystem::OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags)
{
    if (!handleToRow || !transforms || !flags)
        return;
    // Bounds the index into handleToRow. With no backend it is 0, so every view is skipped.
    const uint64_t handles = m_backend ? m_backend->HandleIndexLength() : 0;
    for (SceneView* view : m_views)
    {
        if (view->cameraHandle >= handles)
            continue;
        const int32_t row = handleToRow[view->cameraHandle];
        // A negative row means the handle has no transform in this batch, and it must be ruled out
        // before flags is indexed.
        if (row >= 0 && (flags[row] & kTransformChangedFlag))
        {
            view->SetCameraTransform(transforms[row]);
            view->cameraTransforms.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void SceneGraphViewSystem::OnFrameSetUp(double, double, SceneGraphBackend&)
{
    // Runs ahead of the views so that they update with this frame's textures and pending flag.
    ResolvePendingResources();
    fTransformQ offset;
    // The identity transform, so the views get no offset.
    offset.orientation = fQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    offset.position = fVector3(0.0f, 0.0f, 0.0f);
    for (SceneView* view : m_views)
    {
        view->FrameUpdate(offset, false, m_resourcesPending != 0);
        view->frameUpdates.fetch_add(1, std::memory_order_relaxed);
    }
}

void SceneGraphViewSystem::FrameSetUp(float deltaTime, float timeScale)
{
    // Drives the set-up step by hand only when the backend has no scene pipeline; with one,
    // nothing happens here.
    if (m_backend && !m_backend->HasScenePipeline())
        OnFrameSetUp(deltaTime, timeScale, *m_backend);
}

void SceneGraphViewSystem::ApplyParameter(const fRenderParameter& value)
{
    // A single value goes to every view; only a group can choose its views or name resources.
    if (value.GetKind() != kRenderParameterGroup)
    {
        for (SceneView* view : m_views)
            view->ApplyParameterValue(value);
        return;
    }
    const SymbolHandle viewName("View"), viewsName("View.Views"), resourcesName("View.Resources");
    const auto& table = static_cast<const fRenderParameterGroup&>(value);
    const fRenderParameter* viewEntry = table.FindChild(viewName);
    if (!viewEntry || viewEntry->GetKind() != kRenderParameterGroup)
        return;
    const auto& t = static_cast<const fRenderParameterGroup&>(*viewEntry);

    fArray<SceneView*> selected;
    const fRenderParameter* views = t.FindChild(viewsName);
    // No "View.Views" entry, or an entity of 0, selects all views. An unknown camera selects none,
    // as does an entry of any other type.
    if (!views)
        selected = m_views;
    else if (const auto* entity = dynamic_cast<const fRenderParameterEntity*>(views))
    {
        if (entity->GetValue() == 0)
            selected = m_views;
        else if (SceneView* v = FindViewByCamera(entity->GetValue()))
            selected.PushBack(v);
    }
    else if (const auto* list = dynamic_cast<const fRenderParameterEntityArray*>(views))
    {
        for (uint32_t i = 0; i < list->GetCount(); ++i)
            if (SceneView* v = FindViewByCamera(list->Get(i)))
                selected.PushBack(v);
    }

    const fRenderParameter* resources = t.FindChild(resourcesName);
    if (resources && resources->GetKind() == kRenderParameterGroup)
    {
        const auto& r = static_cast<const fRenderParameterGroup&>(*resources);
        // Resources are registered whichever views are selected, and before the table reaches
        // them, so its symbols can already be found.
        for (auto* n = r.GetChildren().Begin(); n; n = r.GetChildren().Next(n))
        {
            const fRenderParameter* e = n->value;
            if (!e || e->GetKind() != kRenderParameterGroup || !n->key.GetText())
                continue;
            const auto& entry = static_cast<const fRenderParameterGroup&>(*e);
            char packageKey[256], assetKey[256];
            // A child keyed "Foo" is read through "Foo.assetPackage" and "Foo.asset". Text beyond
            // 255 characters is cut off.
            std::snprintf(packageKey, sizeof packageKey, "%s.assetPackage", n->key.GetText());
            std::snprintf(assetKey, sizeof assetKey, "%s.asset", n->key.GetText());
            // An entry lacking either key is skipped.
            const SymbolHandle packageSymbol(packageKey), assetSymbol(assetKey);
            if (!entry.FindChild(packageSymbol) || !entry.FindChild(assetSymbol))
                continue;
            RegisterResource(n->key, ViewResourceString(entry, packageKey), ViewResourceString(entry, assetKey));
        }
    }
    for (SceneView* view : selected)
        view->ApplyParameterTable(t);
}

void SceneGraphViewSystem::SetOutputInputs()
{
    // Either input may be null, which SetInputs also receives when the targets are released.
    fRenderTexture* colour = m_renderSystem ? m_renderSystem->OutputColour() : nullptr;
    fRenderTexture* back = m_renderSystem ? m_renderSystem->BackBuffer() : nullptr;
    m_outputNode->SetInputs(colour ? colour->GetRenderTargetView(0) : nullptr, back ? back->GetRenderTargetView(0) : nullptr);
}

void SceneGraphViewSystem::Enable()
{
    // Needs Init first, and does nothing when already enabled.
    if (m_enabled || !m_root)
        return;
    m_enabled = 1;
    if (m_renderSystem && m_renderSystem->RootGroup())
        m_renderSystem->RootGroup()->AddChild(m_root.get());
    SetOutputInputs();
    for (SceneView* view : m_views)
        if (!view->active)
            ActivateView(view);
}

void SceneGraphViewSystem::Disable()
{
    if (!m_enabled)
        return;
    for (SceneView* view : m_views)
        if (view->active)
        {
            view->ReleaseFrameGraph();
            view->active = 0;
        }
    m_outputNode->SetInputs(nullptr, nullptr);
    if (m_renderSystem && m_renderSystem->RootGroup())
        m_renderSystem->RootGroup()->RemoveChild(m_root.get());
    // Cleared last; from here CreateView leaves new views inactive until the next Enable.
    m_enabled = 0;
}

// Lets go of the output views so that their targets can be remade; Resize or Enable sets them
// again.
void SceneGraphViewSystem::ReleaseOutputTargets()
{
    if (m_outputNode)
        m_outputNode->SetInputs(nullptr, nullptr);
}

void SceneGraphViewSystem::ApplyQualitySettings(const RenderQualitySettings& settings)
{
    for (SceneView* view : m_views)
        view->ApplyQualitySettings(settings);
}

void SceneGraphViewSystem::ApplyGamma(const DisplaySettings& settings)
{
    // Zero, a negative value or NaN fails the comparison and becomes 0.0001, while 2.2 passes
    // unchanged.
    const float gamma = settings.gamma > 0.0f ? settings.gamma : 0.0001f;
    for (SceneView* view : m_views)
        view->ApplyGamma(gamma);
}

void SceneGraphViewSystem::Resize()
{
    if (m_outputNode)
        SetOutputInputs();
    for (SceneView* view : m_views)
    {
        if (!view->active)
            continue;
        uint32_t w = 0, h = 0;
        view->GetOutputSize(&w, &h);
        // resizeNeeded forces the step even at an unchanged size. Inactive views are passed over,
        // since ActivateView asks for the size when it builds.
        if (view->resizeNeeded || w != view->width || h != view->height)
        {
            view->resizeNeeded = 0;
            view->Resize(w, h);
            view->width = w;
            view->height = h;
        }
    }
}

void SceneGraphViewSystem::SetLevel(uint32_t level)
{
    for (SceneView* view : m_views)
    {
        int32_t own = int32_t(level);
        // A capture view runs one level below the others, but not below 0: level 3 gives it 2, and
        // levels 1 and 0 both give it 0.
        if (view->MainRenderViewFlags() & fRenderNode::kCaptureView)
            own = level == 0 ? 0 : int32_t(level) - 1;
        view->effectLevel = own;
        view->SetEffectLevel(own);
    }
}

void SceneGraphViewSystem::OnCameraViewports(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        const auto* update = static_cast<const CameraViewportUpdate*>(m);
        SceneView* view = FindView(update->handle);
        if (!view)
            continue;
        // Stored for inactive views too, so the rectangle is in place when they are activated.
        view->storedViewportMin[0] = update->viewportMin[0];
        view->storedViewportMin[1] = update->viewportMin[1];
        view->storedViewportMax[0] = update->viewportMax[0];
        view->storedViewportMax[1] = update->viewportMax[1];
        if (!view->active)
            continue;
        uint32_t w = 0, h = 0;
        view->GetOutputSize(&w, &h);
        // A viewport change that leaves the output size the same does not resize the view.
        if (w != view->width || h != view->height)
        {
            view->Resize(w, h);
            view->width = w;
            view->height = h;
        }
    }
}

void SceneGraphViewSystem::OnCameraProperties(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        const auto* update = static_cast<const CameraPropertyUpdate*>(m);
        SceneView* view = FindView(update->handle);
        if (!view)
            continue;
        const float value = update->FloatValue();
        switch (update->property)
        {
        case CameraPropertyUpdate::kZNear: SetCameraZNear(update->handle, value); break;
        case CameraPropertyUpdate::kZFar: SetCameraZFar(update->handle, value); break;
        // Held by the view and not by its camera, so no camera dirty flag is raised.
        case CameraPropertyUpdate::kZBias: view->zBias = value; break;
        case CameraPropertyUpdate::kAspectRatio: SetCameraAspectRatio(update->handle, value); break;
        case CameraPropertyUpdate::kFieldOfViewY: SetCameraFOVY(update->handle, value); break;
        // The priority travels as a float like the other values.
        case CameraPropertyUpdate::kPriority: view->priority = int32_t(value); break;
        // Read as an integer from the message, and passed through SetLightingComplexity because
        // the lights have to be bound or removed along with the change.
        case CameraPropertyUpdate::kLightingComplexity: SetLightingComplexity(view, update->IntValue()); break;
        default: break;
        }
    }
}
