// The tree render manager. Invariant: a base tree is in all three tables or in none, and only
// while it has instances; every walk over base trees goes in id order under the lock and passes
// over trees the kit could not load.
#include "render/trees/manager/frSpeedTreeManager.h"

#include "kestro/src/core/log/fLog.h"
#include "render/trees/manager/SpeedTreeResourceData.h"

#include <cstdio>
#include <cstring>
#include <new>

// Places tree instances in named forests and shares one loaded base tree among the instances that
// can use the same source data. AddInstance finds or loads the base tree, links it into the id,
// source and name tables and counts the new instance; RemoveInstance reverses this, and the last
// instance to go takes its base tree with it. The wind and profile setters store their value as
// well as pushing it to the loaded trees, because a tree loaded later starts from the stored one.
// Public methods lock and also call one another, so m_lock has to be re-entrant.
KESTRO_LOG_CHANNEL(g_logTrees, "SpeedTree");

namespace
{
frSpeedTreeManager* g_treeManager = nullptr;
// Counts up for the whole process and is not reset by Destroy, so the trees of a newly created
// manager do not take over the ids of the previous one's.
std::atomic<int32_t> g_nextBaseTreeId{0};
} // namespace

frSpeedTreeManager* frSpeedTreeManager::Get() { return g_treeManager; }

frSpeedTreeManager* frSpeedTreeManager::Create()
{
    // Repeated calls return the existing manager. The allocation does not throw, so the result can
    // be null when memory runs out.
    if (!g_treeManager)
        g_treeManager = new (std::nothrow) frSpeedTreeManager();
    return g_treeManager;
}

void frSpeedTreeManager::Destroy()
{
    // Deleting null does nothing, so this may run without a Create before it, and Create can make
    // a fresh manager afterwards.
    delete g_treeManager;
    g_treeManager = nullptr;
}

// Forests made before InitRT (none in the program) still get cullers.
frSpeedTreeManager::frSpeedTreeManager()
    : m_ownFactory(new frSpeedTreeKeepNothingFactory())
{
    // Set in the body because m_forestFactory is declared ahead of m_ownFactory: in the
    // initialiser list it would read the owner before that was constructed.
    m_forestFactory = m_ownFactory.get();
}

frSpeedTreeManager::~frSpeedTreeManager()
{
    // Forests go before base trees: freeing their instances lowers counts stored in the base
    // trees, which must still exist at that point.
    for (auto& [name, forest] : m_forests)
        delete forest;
    m_forests.clear();
    fScopedLock hold(m_lock);
    m_bySource.clear();
    m_byName.clear();
    // The three tables hold the same pointers, so the trees are freed through the id table alone
    // and the other two are just cleared.
    for (auto& [id, tree] : m_byId)
    {
        tree->Release(Graphics());
        delete tree;
    }
    m_byId.clear();
    m_lodProfiles.clear();
}

bool frSpeedTreeManager::InitRT(const InitSettings& settings)
{
    // From here on Graphics() returns the caller's face if one is given. It is not owned and has
    // to outlive the manager, whose destructor still releases base trees through it.
    m_settings = settings;
    // Affects forests made from now on; a forest that already exists keeps the factory and culler
    // it was built with.
    m_forestFactory = settings.forestFactory ? settings.forestFactory : m_ownFactory.get();
    m_windTime = settings.windPreRollTime;
    m_forestState.windEnabled = settings.windEnabled;
    m_forestState.windTime = m_windTime;
    // No base tree exists yet: the wind's start values are only recorded.
    fScopedLock hold(m_lock);
    m_forestState.windGusting = settings.windGustingEnabled;
    std::memcpy(m_windDirection, settings.windDirection, sizeof m_windDirection);
    std::memcpy(m_forestState.windDirection, settings.windDirection, sizeof m_windDirection);
    m_windStrength = settings.windStrength;
    return true;
}

void frSpeedTreeManager::SetLightDirection(const float direction[3])
{
    fScopedLock hold(m_lock);
    // The comparison is bitwise, so 0.0 and -0.0 count as different, while a first direction of
    // all zeros equals the start value and marks nothing.
    if (std::memcmp(m_forestState.lightDirection, direction, sizeof m_forestState.lightDirection) == 0)
        return;
    std::memcpy(m_forestState.lightDirection, direction, sizeof m_forestState.lightDirection);
    m_forestState.lightChanged = true;
}

frSpeedTreeLodConstants frSpeedTreeManager::LodConstantsOf(const TreeKit::LodProfile& p)
{
    // With highDetail3D 50, lowDetail3D 200, billboardStart 300 and billboardRange 100, fadeRange
    // is 65 and the result is {50, 150, 0.15, 0.85, 235, 65}. The last two values add up to
    // billboardStart again.
    const float fadeRange = 0.65f * p.billboardRange;
    return {p.highDetail3D, p.lowDetail3D - p.highDetail3D, 0.15f, 0.85f, p.billboardStart - fadeRange, fadeRange};
}

void frSpeedTreeManager::GiveLodProfile(frSpeedTreeBaseTree* tree, const TreeKit::LodProfile& profile)
{
    if (!tree->kitTree)
        return;
    tree->kitTree->SetLodProfile(profile);  // a refused profile leaves the tree's old one
    // The constants come from the profile read back from the kit tree, not from the argument, so
    // they match what the tree really uses even after a refusal.
    tree->lodConstants = LodConstantsOf(tree->kitTree->GetLodProfile());
    Graphics()->UpdateConstants(tree->kitTree, tree->lodConstants);
}

frSpeedTreeInstance* frSpeedTreeManager::AddInstance(const SymbolHandle& forestName, const void* treeData,
                                                     ResourceProvider* context, const float transform[4][4], float scale)
{
    if (!treeData)
        return nullptr;
    fScopedLock hold(m_lock);
    // One source can have several base trees, because whether its textures can be shared depends
    // on the resource context. The first tree that accepts this context is reused; if none does, a
    // further one is loaded for the same source.
    auto [from, to] = m_bySource.equal_range(treeData);
    for (auto it = from; it != to; ++it)
        if (it->second->SharesTexturesIn(context, m_textureResolver))
            return CreateInstance(GetForest(forestName, m_forestFactory), it->second, transform, scale);

    const SpeedTreeResourceView view = SpeedTreeResourceData::View(treeData);
    const SymbolHandle name = view.name[0] ? SymbolHandle(view.name) : SymbolHandle();
    auto* tree = new frSpeedTreeBaseTree(g_nextBaseTreeId.fetch_add(1, std::memory_order_relaxed), treeData, name);
    // In the id table while its graphics are made: texture lookups find the tree by its id.
    m_byId.emplace(tree->id, tree);
    InitBaseTreeGraphics(tree, treeData, context);
    if (!tree->kitTree)
    {
        m_byId.erase(tree->id);
        // Never placed: a tree the kit cannot read would be counted, walked and drawn as nothing.
        fLogWarn(g_logTrees, "SpeedTree", "Tree '%s' could not be loaded; its instance is refused", view.name);
        delete tree;
        return nullptr;
    }
    m_bySource.emplace(treeData, tree);
    m_byName.emplace(name, tree);
    // FindLodProfile leaves its output alone when the name has no profile, so the default stays in
    // place for such trees and for unnamed ones.
    TreeKit::LodProfile profile = m_settings.defaultLodProfile;
    FindLodProfile(name, &profile);
    GiveLodProfile(tree, profile);
    // The forest is looked up only now, so a refused tree does not leave an empty new forest
    // behind.
    return CreateInstance(GetForest(forestName, m_forestFactory), tree, transform, scale);
}

frSpeedTreeInstance* frSpeedTreeManager::CreateInstance(frSpeedTreeForest* forest, frSpeedTreeBaseTree* tree,
                                                        const float transform[4][4], float scale)
{
    auto* instance = new frSpeedTreeInstance();
    instance->forest = forest;
    instance->baseTree = tree;
    instance->kit.user = instance;
    tree->instanceCount.fetch_add(1, std::memory_order_acq_rel);
    // Tree and scale have to be set before the move below, which computes the cull sphere from
    // both.
    instance->kit.tree = tree->kitTree;
    instance->kit.scale = scale;
    MoveInstance(instance, transform, true);
    forest->Insert(instance);
    return instance;
}

void frSpeedTreeManager::MoveInstance(frSpeedTreeInstance* instance, const float m[4][4], bool force)
{
    if (!instance || !instance->forest)
        return;
    frSpeedTreeForest* forest = instance->forest;
    // The culler is told first, while instance->kit still holds the previous placement.
    forest->Culler()->MoveInstance(instance, m, force);
    forest->MarkMoved();
    frSpeedTreeKitInstance& k = instance->kit;
    for (int a = 0; a < 3; ++a)
    {
        // Rows of the matrix are axes and row 3 is the translation; row 2 is not read, and scale
        // stays as CreateInstance set it. An identity matrix with row 3 at (5, 0, 7) gives
        // position (5, 0, 7), up (0, 1, 0) and right (-1, 0, 0).
        k.position[a] = m[3][a];
        k.up[a] = m[1][a];
        // The kit is left-handed with Y up: its right is the engine's left.
        k.right[a] = -m[0][a];
    }
    if (k.tree)
    {
        const TreeKit::CullSphere s = k.tree->ComputeCullSphere(k.position, k.up, k.right, k.scale);
        std::memcpy(k.cullCentre, s.centre, sizeof k.cullCentre);
        k.cullRadius = s.radius;
    }
}

void frSpeedTreeManager::RemoveInstance(frSpeedTreeInstance* instance)
{
    // Held throughout: the forest's instances are counted from other threads.
    fScopedLock hold(m_lock);
    // When the forest refuses the erase, the instance is not deleted and its base tree's count
    // stays as it was.
    if (!instance || !instance->forest || !instance->forest->Erase(instance))
        return;
    frSpeedTreeBaseTree* tree = instance->baseTree;
    delete instance;
    // fetch_sub returns the count before the subtraction, so 1 means this was the last instance.
    // With three placed, the removals see 3, 2 and 1, and only the third goes on to free the base
    // tree.
    if (tree->instanceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    m_byId.erase(tree->id);
    auto [nameFrom, nameTo] = m_byName.equal_range(tree->name);
    for (auto it = nameFrom; it != nameTo;)
        it = it->second == tree ? m_byName.erase(it) : std::next(it);
    auto [sourceFrom, sourceTo] = m_bySource.equal_range(tree->source);
    for (auto it = sourceFrom; it != sourceTo; ++it)
        if (it->second == tree)
        {
            // Erasing invalidates the iterator, so the loop must stop here; a tree is in this
            // table once, so nothing is left to find.
            m_bySource.erase(it);
            break;
        }
    // Has to come last, since the table look-ups above read the id, name and source out of the
    // tree.
    DestroyBaseTree(tree);
}

void frSpeedTreeManager::DestroyBaseTree(frSpeedTreeBaseTree* tree)
{
    tree->Release(Graphics());
    delete tree;
}

frSpeedTreeForest* frSpeedTreeManager::GetForest(const SymbolHandle& name, frSpeedTreeForestFactory* factory)
{
    fScopedLock hold(m_lock);
    // The factory matters only when the forest is created; for a known name it is ignored. Forests
    // leave the table only in the destructor, so the returned pointer holds for the manager's
    // lifetime.
    auto found = m_forests.find(name);
    if (found != m_forests.end())
        return found->second;
    auto* forest = new frSpeedTreeForest(name, factory ? factory : m_forestFactory);
    m_forests.emplace(name, forest);
    return forest;
}

void frSpeedTreeManager::CollectForestTrees(const frSpeedTreeForest* forest,
                                            std::vector<const TreeKit::KitTree*>& out) const
{
    const TreeKit::KitTree* last = nullptr;
    bool any = false;
    // The multimap is sorted by tree, so equal trees are neighbours and comparing with the last
    // one removes duplicates: A, A, B appends A, B. `any` lets a null key in first place through,
    // and `out` is appended to, not cleared.
    for (const auto& [tree, instance] : forest->Instances())
        if (!any || tree != last)
        {
            out.push_back(tree);
            last = tree;
            any = true;
        }
}

bool frSpeedTreeManager::InitBaseTreeGraphics(frSpeedTreeBaseTree* tree, const void* treeData, ResourceProvider* ctx)
{
    fScopedLock hold(m_lock);
    tree->source = treeData;
    const SpeedTreeResourceView view = SpeedTreeResourceData::View(treeData);
    auto* kit = new TreeKit::KitTree();
    char error[128];
    if (!kit->Load(view.treeFile, view.treeBytes, (view.flags & SpeedTreeResourceData::kGrassFlag) != 0, view.scale,
                   error, sizeof error))
    {
        fLogDebug(g_logTrees, "SpeedTree", "Tree '%s': %s", view.name, error);
        delete kit;
        tree->context = nullptr;
        return false;
    }
    // Context and kit tree are set before InitGfx because texture look-ups made during it come
    // back through ResolveBaseTreeTexture, which answers only for a tree with a context.
    tree->context = ctx;
    tree->kitTree = kit;
    // An unsigned 32-bit id has at most 10 digits, so 16 bytes hold it with its terminator.
    char searchPath[16];
    std::snprintf(searchPath, sizeof searchPath, "%u", unsigned(tree->id));
    if (!Graphics()->InitGfx(kit, searchPath, m_settings.anisotropy))
    {
        tree->context = nullptr;
        return false;
    }
    kit->SetWindGusting(m_forestState.windGusting);
    kit->SetWindStrength(m_windStrength);
    kit->SetInitialWindDirection(m_windDirection);
    kit->SetWindDirection(m_windDirection);
    std::memcpy(m_forestState.windDirection, m_windDirection, sizeof m_windDirection);
    // A new tree is run ahead by the pre-roll time, so it does not start from still air; the next
    // AdvanceWind then gives it the shared wind time.
    kit->AdvanceWind(m_forestState.windEnabled, m_settings.windPreRollTime);
    return true;
}

const void* frSpeedTreeManager::ResolveBaseTreeTexture(int32_t id, const char* name, bool* hasContext)
{
    fScopedLock hold(m_lock);
    *hasContext = false;
    auto it = m_byId.find(id);
    if (it == m_byId.end() || !it->second->context)
        return nullptr;
    *hasContext = true;
    const void* data = m_textureResolver ? m_textureResolver->Resolve(it->second->context, name) : nullptr;
    // Clears the two lowest bits of the pointer, so 0x1003 becomes 0x1000. Null stays null and is
    // not recorded as a binding.
    data = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(data) & ~uintptr_t(3));
    if (data)
        it->second->RecordTextureBinding(name, data);
    return data;
}

void frSpeedTreeManager::AdvanceWind(float seconds)
{
    fScopedLock hold(m_lock);
    m_windTime += seconds;
    for (auto& [id, tree] : m_byId)
        if (tree->kitTree)
        {
            // Trees get the accumulated time, not the step: from a pre-roll of 10, three steps of
            // 0.5 end at 11.5. The time runs on while wind is disabled, and the flag is handed
            // over with it.
            tree->kitTree->AdvanceWind(m_forestState.windEnabled, m_windTime);
            Graphics()->UpdateWind(tree->kitTree);
        }
    m_forestState.windTime = m_windTime;
}

void frSpeedTreeManager::SetWindGustingEnabled(bool on)
{
    fScopedLock hold(m_lock);
    if (on == m_forestState.windGusting)
        return;
    for (auto& [id, tree] : m_byId)
        if (tree->kitTree)
            tree->kitTree->SetWindGusting(on);
    m_forestState.windGusting = on;
}

void frSpeedTreeManager::SetWindStrength(float strength)
{
    if (strength == m_windStrength)
        return;
    fScopedLock hold(m_lock);
    m_windStrength = strength;
    for (auto& [id, tree] : m_byId)
        if (tree->kitTree)
            tree->kitTree->SetWindStrength(strength);
}

void frSpeedTreeManager::SetWindDirection(const float d[3])
{
    if (d[0] == m_windDirection[0] && d[1] == m_windDirection[1] && d[2] == m_windDirection[2])
        return;
    fScopedLock hold(m_lock);
    std::memcpy(m_windDirection, d, sizeof m_windDirection);
    for (auto& [id, tree] : m_byId)
        if (tree->kitTree)
            tree->kitTree->SetWindDirection(d);
    // Two copies are kept: m_windDirection starts off new trees, while this one is what
    // GetForestState returns.
    std::memcpy(m_forestState.windDirection, d, sizeof m_windDirection);
}

bool frSpeedTreeManager::WindEnabled() const
{
    fScopedLock hold(m_lock);
    return m_forestState.windEnabled;
}

void frSpeedTreeManager::SetWindEnabled(bool on)
{
    fScopedLock hold(m_lock);
    // No walk over the trees is needed, because the next AdvanceWind passes the flag to each of
    // them.
    m_forestState.windEnabled = on;
}

void frSpeedTreeManager::SetLodProfile(const char* name, const TreeKit::LodProfile& profile)
{
    const SymbolHandle key = name && name[0] ? SymbolHandle(name) : SymbolHandle();
    // Held over the table's change and the walk: the render thread makes and frees base trees.
    fScopedLock hold(m_lock);
    if (key.IsNull())
    {
        m_settings.defaultLodProfile = profile;
        m_defaultSet = true;
    }
    else
        m_lodProfiles[key] = profile;
    ApplyLodProfile(key, profile);
}

void frSpeedTreeManager::ApplyLodProfile(const SymbolHandle& name, const TreeKit::LodProfile& profile)
{
    // The null key of a default profile matches the trees that were added without a name.
    auto [from, to] = m_byName.equal_range(name);
    for (auto it = from; it != to; ++it)
        GiveLodProfile(it->second, profile);
    for (auto& [forestName, forest] : m_forests)
        forest->MarkChanged();
}

bool frSpeedTreeManager::FindLodProfile(const SymbolHandle& name, TreeKit::LodProfile* out) const
{
    fScopedLock hold(m_lock);
    if (name.IsNull())
        return false;
    auto found = m_lodProfiles.find(name);
    if (found == m_lodProfiles.end())
        return false;
    if (out)
        *out = found->second;
    return true;
}

TreeKit::LodProfile frSpeedTreeManager::DefaultLodProfile() const
{
    fScopedLock hold(m_lock);
    return m_settings.defaultLodProfile;
}

frSpeedTreeManager::ForestState frSpeedTreeManager::GetForestState() const
{
    fScopedLock hold(m_lock);
    return m_forestState;
}

frSpeedTreeManager::Counts frSpeedTreeManager::GetCounts() const
{
    fScopedLock hold(m_lock);
    Counts c{uint32_t(m_byId.size()), uint32_t(m_forests.size()), 0, uint32_t(m_lodProfiles.size()), m_windTime,
             m_defaultSet};
    // Instances are summed from the forests, not from the base trees' counters, so the cost grows
    // with the number of forests.
    for (const auto& [name, forest] : m_forests)
        c.instances += uint32_t(forest->Instances().size());
    return c;
}

frSpeedTreeManager::TableSizes frSpeedTreeManager::GetTableSizes() const
{
    fScopedLock hold(m_lock);
    return {uint32_t(m_byId.size()), uint32_t(m_bySource.size()), uint32_t(m_byName.size())};
}

void frSpeedTreeManager::SetHandOff(const frSpeedTreeHandOff& handOff)
{
    fScopedLock hold(m_lock);
    m_handOff = handOff;
}

void frSpeedTreeManager::ClearHandOff(const void* writer)
{
    fScopedLock hold(m_lock);
    // If manager A wrote, then manager B, a late clear by A leaves B's record standing.
    if (m_handOff.writer == writer)
        m_handOff = frSpeedTreeHandOff();
}

frSpeedTreeHandOff frSpeedTreeManager::HandOff() const
{
    fScopedLock hold(m_lock);
    // Only the record is copied; its array pointers still refer to the writer's storage.
    return m_handOff;
}
