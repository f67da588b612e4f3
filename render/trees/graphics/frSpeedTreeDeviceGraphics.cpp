// Base trees' graphics on the device-owner thread.
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/core/fFileStreamTarget.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/trees/graphics/CForestRI.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <atomic>
#include <cstring>
#include <strings.h>

// Keeps one shared entry per kit tree and takes its graphics through copying, set-up, updates and
// release. InitGfx copies render data and geometry on the calling thread, then hands a task to the
// device's owner thread, where Make sets the graphics up; ReleaseGfx marks the entry and hands
// over a release task. Tasks share ownership of the entry, so it can outlive its place in the map.
// Where both locks are held, the map's is taken before the entry's. Draws reach finished trees
// through the forest's lookup and FindReadyTree, while the effects map answers shader requests by
// base name.
KESTRO_LOG_CHANNEL(g_logTreeGraphics, "frSpeedTree");

namespace
{
std::atomic<frSpeedTreeDeviceGraphics*> g_treeDeviceGraphics{nullptr};
}

frSpeedTreeDeviceGraphics* frSpeedTreeDeviceGraphics::Current() { return g_treeDeviceGraphics.load(std::memory_order_acquire); }

// Shares the entry, so a tree dropped from the map before the task runs still leaves Make a valid
// object, whose released flag stops the set-up. The settings are a copy because InitGfx changes
// the anisotropy per call.
class frSpeedTreeDeviceGraphics::MakeTask final : public f3dFrameEndTask
{
public:
    MakeTask(std::shared_ptr<Entry> entry, const TreeForestSettings& settings) : m_entry(std::move(entry)), m_settings(settings) {}
    void Run(f3dDevice*) override { Make(*m_entry, m_settings); }

private:
    std::shared_ptr<Entry> m_entry;
    TreeForestSettings m_settings;
};

class frSpeedTreeDeviceGraphics::ReleaseTask final : public f3dFrameEndTask
{
public:
    explicit ReleaseTask(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    void Run(f3dDevice*) override
    {
        // Keeps the device objects in place while UpdateConstants or UpdateWind is using them on
        // another thread.
        fScopedLock hold(m_entry->lock);
        m_entry->tree.ReleaseGfxResources();
    }

private:
    std::shared_ptr<Entry> m_entry;
};

frSpeedTreeDeviceGraphics::frSpeedTreeDeviceGraphics(f3dDevice* device, const TreeForestSettings& settings)
    : m_device(device), m_settings(settings)
{
    CTexturef3d::SetSource(this);
    CShaderTechniquef3d::SetSource(this);
    // Stored last and with release order: a thread that gets the pointer from Current's acquire
    // load sees the members already built.
    g_treeDeviceGraphics.store(this, std::memory_order_release);
}

// The forest goes first, since its lookup leads back into the tree map. Entries are marked
// released as well as freed, because a queued MakeTask may still hold one and would otherwise set
// up graphics after the teardown. The release happens directly here, not through a task.
frSpeedTreeDeviceGraphics::~frSpeedTreeDeviceGraphics()
{
    if (m_forest)
        m_forest->ReleaseGfx();
    m_forest.reset();
    fScopedLock hold(m_lock);
    for (auto& [kit, entry] : m_trees)
    {
        fScopedLock held(entry->lock);
        entry->released = true;
        entry->tree.ReleaseGfxResources();
    }
    m_trees.clear();
    for (auto& [name, effect] : m_effects)
        effect->Release();
    m_effects.clear();
    CTexturef3d::SetSource(nullptr);
    CShaderTechniquef3d::SetSource(nullptr);
    frSpeedTreeDeviceGraphics* self = this;
    g_treeDeviceGraphics.compare_exchange_strong(self, nullptr);
}

namespace
{
// The file name without folder and extension ("a\\b.c.d" is "b.c").
std::string TreeEffectBaseName(const char* path)
{
    std::string name = path ? path : "";
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}
} // namespace

frSpeedTreeDeviceGraphics::EffectsResult frSpeedTreeDeviceGraphics::LoadTreeEffects(f3dxEffectPool* pool, const char* path)
{
    if (!pool || !path)
        return EffectsResult::Missing;
    fFile file(path, FileOpenRead, 65536);
    if (!file.Open())
        return EffectsResult::Missing;
    fArray<f3dxEffect*> loaded;
    fFileStreamTarget stream(&file, false);
    const bool whole = pool->Load(stream, loaded, false) && !stream.Failed();
    file.Close();
    // Runs after a failed load too, so effects read before the failure are still either kept or
    // released. A nameless effect, or the second of a name, gives its reference back at once.
    for (f3dxEffect* e : loaded)
    {
        const std::string name = TreeEffectBaseName(e->Definition() ? e->Definition()->SourcePath() : nullptr);
        if (!name.empty() && !m_effects.count(name))
            m_effects.emplace(name, pool->InternEffect(e));
        else
            e->Release();
    }
    if (!whole)
        return EffectsResult::Damaged;
    const char* const* wrappers = nullptr;
    const uint32_t count = TreeKit::ShaderWrapperNames(&wrappers);
    // Both stages must be there: for a wrapper name "Leaf" the map needs "Leaf_vs_wrapper" and
    // "Leaf_ps_wrapper". One absent name gives Damaged, but the effects already stored stay in the
    // map.
    for (uint32_t i = 0; i < count; ++i)
        if (!m_effects.count(std::string(wrappers[i]) + "_vs_wrapper") ||
            !m_effects.count(std::string(wrappers[i]) + "_ps_wrapper"))
            return EffectsResult::Damaged;
    return EffectsResult::Loaded;
}

// Looks for the dot only after the last separator, so "a.velk4shader/leaf" is false and
// "a/leaf.VELK4SHADER" is true. It tests the name alone; FindWrapperEffect can still return null
// for a path accepted here.
bool frSpeedTreeDeviceGraphics::Exists(const char* path)
{
    if (!path)
        return false;
    const char* slash = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            slash = c + 1;
    const char* dot = std::strrchr(slash, '.');
    return dot && strcasecmp(dot + 1, "velk4shader") == 0;
}

f3dxEffect* frSpeedTreeDeviceGraphics::FindWrapperEffect(const char* path)
{
    // "shaders/Leaf_vs.velk4shader" is cut to "Leaf_vs" and looked up as "Leaf_vs_wrapper", the
    // form of key LoadTreeEffects checks for.
    auto it = m_effects.find(TreeEffectBaseName(path) + "_wrapper");
    return it == m_effects.end() ? nullptr : it->second;
}

f3dDevice* frSpeedTreeDeviceGraphics::Device()
{
    if (!m_device)
        m_device = f3dDevice::Global();
    // Fills the shared tree device only when none is set, so a device and context chosen earlier
    // are kept.
    if (m_device && !TreeGraphicsDevice::Device())
        TreeGraphicsDevice::Set(m_device, m_device->ImmediateContext());
    return m_device;
}

void frSpeedTreeDeviceGraphics::Make(Entry& e, const TreeForestSettings& settings)
{
    fScopedLock hold(e.lock);
    // A tree released while its task was waiting is never set up, and an entry is set up at most
    // once. Since made is set even when InitGfx fails, a failed tree is not tried again until a
    // new InitGfx call gives it a new entry.
    if (e.released || e.made)
        return;
    const char* paths[1] = {e.searchPath.c_str()};
    e.ready = e.tree.InitGfx(settings, paths, 1, 1.0f);
    e.made = true;
    std::vector<std::string> messages;
    TreeKit::Messages::Global().Drain(messages);
    for (const std::string& m : messages)
    {
        // The count rests on the message wording: a kit text must contain "using fallback" to be
        // counted as a fallback layer.
        e.fallbacks += m.find("using fallback") != std::string::npos;
        fLogDebug(g_logTreeGraphics, "frSpeedTree", "Tree graphics [%s]: %s", e.tree.Data().fileName.c_str(), m.c_str());
    }
    e.messages += uint32_t(messages.size());
    if (e.firstMessage.empty() && !messages.empty())
        e.firstMessage = messages.front();
}

// True means the set-up was handed over, not that it succeeded; FindReadyTree tells when the
// graphics can be drawn. The kit tree is read only during this call, as the task works on the
// entry's copies.
bool frSpeedTreeDeviceGraphics::InitGfx(TreeKit::KitTree* kit, const char* searchPath, uint32_t anisotropy)
{
    f3dDevice* device = Device();
    if (!kit || !device)
        return false;
    auto entry = std::make_shared<Entry>();
    entry->searchPath = searchPath ? searchPath : "";
    TreeKit::TreeRenderData& data = entry->tree.Data();
    if (!TreeKit::BuildTreeRenderData(*kit, (std::string("tree ") + entry->searchPath).c_str(), data))
        return false;
    // The draw calls point into copies the entry owns.
    const auto* vertexBase = reinterpret_cast<const uint8_t*>(kit->Vertices());
    const auto* indexBase = reinterpret_cast<const uint8_t*>(kit->Indices());
    entry->vertices.assign(vertexBase, vertexBase + size_t(kit->GetHeader().vertexCount) * sizeof(TreeKit::Vertex));
    entry->indices.assign(indexBase, indexBase + size_t(kit->GetHeader().indexCount) * sizeof(uint32_t));
    for (auto& lod : data.lods)
        for (TreeKit::DrawCall& call : lod)
        {
            // Keeps each call's byte offset and swaps the base. A level whose first index is 300
            // lies 1200 bytes into the kit's indices and gets the same 1200 bytes into the copy.
            // The vectors must not be resized afterwards, or these pointers would dangle.
            call.vertices = entry->vertices.data() + (static_cast<const uint8_t*>(call.vertices) - vertexBase);
            call.indices = entry->indices.data() + (static_cast<const uint8_t*>(call.indices) - indexBase);
        }
    TreeForestSettings settings = m_settings;
    settings.anisotropy = anisotropy;
    {
        fScopedLock hold(m_lock);
        auto& slot = m_trees[kit];
        // A second set-up of the same tree replaces the first. The old entry is marked before its
        // release task is handed over, so a set-up of it that is still waiting does nothing.
        if (slot)
        {
            fScopedLock held(slot->lock);
            slot->released = true;
            device->RunOnOwnerThread(new ReleaseTask(slot));
        }
        slot = entry;
    }
    device->RunOnOwnerThread(new MakeTask(entry, settings));
    return true;
}

namespace
{
// A plain function the forest can hold as a pointer. It asks for the current face at each lookup,
// so it yields null once that face is gone.
CTreeRI_t* TreeGraphicsOfCurrent(const TreeKit::KitTree* tree)
{
    frSpeedTreeDeviceGraphics* graphics = frSpeedTreeDeviceGraphics::Current();
    return graphics ? graphics->FindReadyTree(tree) : nullptr;
}
} // namespace

// The forest is stored before its set-up, so a failed InitGfx is logged once and not repeated by
// later calls. m_forest has no lock, which is why calls belong to one thread.
CForestRI* frSpeedTreeDeviceGraphics::Forest()
{
    if (m_forest)
        return m_forest.get();
    if (!Device())
        return nullptr;
    m_forest = std::make_unique<CForestRI>();
    TreeForestRenderInfo info;
    info.pass = m_settings.pass;
    info.anisotropy = m_settings.anisotropy;
    m_forest->SetRenderInfo(info);
    m_forest->SetGraphicsLookup(&TreeGraphicsOfCurrent);
    // A failed texture leaves its slot to the fallbacks' binds; the draws still run.
    if (!m_forest->InitGfx())
    {
        std::vector<std::string> messages;
        TreeKit::Messages::Global().Drain(messages);
        for (const std::string& m : messages)
            fLogWarn(g_logTreeGraphics, "SpeedTree", "Forest graphics: %s", m.c_str());
    }
    m_forest->UpdateForestInfoConstants();
    return m_forest.get();
}

// Returns a shared copy, so callers can drop the map lock before taking the entry's lock, and the
// entry survives a ReleaseGfx in between.
std::shared_ptr<frSpeedTreeDeviceGraphics::Entry> frSpeedTreeDeviceGraphics::FindEntry(const TreeKit::KitTree* kit) const
{
    fScopedLock hold(m_lock);
    auto it = m_trees.find(kit);
    return it == m_trees.end() ? nullptr : it->second;
}

CTreeRI_t* frSpeedTreeDeviceGraphics::FindReadyTree(const TreeKit::KitTree* kit) const
{
    fScopedLock hold(m_lock);
    auto it = m_trees.find(kit);
    if (it == m_trees.end())
        return nullptr;
    fScopedLock held(it->second->lock);
    return it->second->ready && !it->second->released ? &it->second->tree : nullptr;
}

void frSpeedTreeDeviceGraphics::ReleaseGfx(TreeKit::KitTree* kit)
{
    std::shared_ptr<Entry> entry;
    {
        fScopedLock hold(m_lock);
        auto it = m_trees.find(kit);
        if (it == m_trees.end())
            return;
        entry = std::move(it->second);
        m_trees.erase(it);
    }
    {
        fScopedLock held(entry->lock);
        // Set before the task is queued: a waiting MakeTask then skips the tree, and constant
        // updates that already hold the entry stop touching the device.
        entry->released = true;
    }
    if (f3dDevice* device = Device())
        device->RunOnOwnerThread(new ReleaseTask(entry));
}

void frSpeedTreeDeviceGraphics::UpdateConstants(TreeKit::KitTree* kit, const frSpeedTreeLodConstants& lod)
{
    const std::shared_ptr<Entry> entry = FindEntry(kit);
    if (!entry)
        return;
    fScopedLock held(entry->lock);
    // The data is refreshed even before the set-up has run, so a waiting Make starts from the
    // latest profile and wind. Device constants are written only between set-up and release.
    TreeKit::UpdateTreeRenderData(*kit, entry->tree.Data());
    if (entry->made && !entry->released)
        entry->tree.UpdateLodConstants(lod);
}

// Follows the same rule as UpdateConstants but refreshes the wind values alone, leaving the level
// of detail profile as it was.
void frSpeedTreeDeviceGraphics::UpdateWind(TreeKit::KitTree* kit)
{
    const std::shared_ptr<Entry> entry = FindEntry(kit);
    if (!entry)
        return;
    fScopedLock held(entry->lock);
    TreeKit::UpdateTreeWindValues(*kit, entry->tree.Data());
    if (entry->made && !entry->released)
        entry->tree.UpdateWindConstants();
}

const void* frSpeedTreeDeviceGraphics::Resolve(ResourceProvider* context, const char* textureName)
{
    if (!context || !textureName || !textureName[0])
        return nullptr;
    fStringA key(textureName);
    key.Append(":tex");
    const ResourceReference reference(key, context);
    return reference.Data();
}

const TextureResource* frSpeedTreeDeviceGraphics::Resolve(int32_t baseTreeId, const char* name, bool* hasContext)
{
    *hasContext = false;
    // Without a manager the result is null and hasContext stays false, so the caller can tell this
    // from a failed lookup in an existing context.
    frSpeedTreeManager* trees = frSpeedTreeManager::Get();
    return trees ? static_cast<const TextureResource*>(trees->ResolveBaseTreeTexture(baseTreeId, name, hasContext))
                 : nullptr;
}

frSpeedTreeDeviceGraphics::Stats frSpeedTreeDeviceGraphics::GetStats() const
{
    Stats s;
    fScopedLock hold(m_lock);
    for (const auto& [kit, entry] : m_trees)
    {
        fScopedLock held(entry->lock);
        ++s.trees;
        // Waiting entries count only as trees. With 10 trees, 7 of them made and 6 ready,
        // failedSetUps is 1 and 3 are still waiting.
        if (!entry->made)
            continue;
        ++s.made;
        s.ready += entry->ready;
        s.failedSetUps += !entry->ready;
        const CTreeRI_t& t = entry->tree;
        for (int pass = 0; pass < 3; ++pass)
        {
            for (const CTreeRenderStateRI& r : t.renderStates[pass])
                s.renderStates[pass] += r.initialised;
            s.billboardStates += t.billboardStates[pass].initialised;
        }
        for (const CGeometryBufferRI& g : t.geometry)
            s.geometryBuffers += g.device.vertexBuffer && g.device.indexBuffer;
        s.billboardShapes += t.billboard[0].device.vertexBuffer && t.billboard[0].device.indexBuffer;
        s.fallbackLayers += entry->fallbacks;
        s.messages += entry->messages;
        // First in map order, which is by kit tree address, not the earliest in time.
        if (s.firstMessage.empty())
            s.firstMessage = entry->firstMessage;
    }
    return s;
}
