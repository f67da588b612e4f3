// The tree render manager: base trees (shared loaded tree models), named forests of instances,
// LOD profiles by tree name and the wind. Its lock guards the base-tree tables, the forest table,
// the profiles and every walk over them, so the render thread's adds and removes, a worker's
// wind step and the main thread's profile changes may overlap.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/manager/frSpeedTreeBaseTree.h"
#include "render/trees/manager/frSpeedTreeForest.h"
#include "render/trees/manager/frSpeedTreeGraphics.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ResourceProvider;

class frSpeedTreeManager
{
public:
    struct InitSettings
    {
        float windDirection[3] = {1.0f, 0.0f, 0.0f};
        bool windEnabled = true;
        bool windGustingEnabled = true;
        float windStrength = 0.5f;
        float windPreRollTime = 10.0f;  // seconds: the wind time at start and every new tree's run-ahead
        frSpeedTreeForestFactory* forestFactory = nullptr;  // not owned; null: cullers that keep nothing
        frSpeedTreeGraphics* graphics = nullptr;  // not owned; null: the manager's recording face
        uint32_t anisotropy = 1;
        TreeKit::LodProfile defaultLodProfile;
    };

    // The forest-wide state the forest render interface reads each frame.
    struct ForestState
    {
        bool windEnabled = true;
        bool windGusting = true;
        float windDirection[3] = {0, 0, 0};
        float windTime = 0.0f;
        float lightDirection[3] = {0, 0, 0};
        bool lightChanged = false;
    };

    // The tree renderer's draw switches for 3D trees and billboards, on at start, turned off from
    // the tree component's debug panel. Kept with the manager until the renderer holds its own;
    // read and written from any thread.
    struct DrawSwitches
    {
        std::atomic<bool> trees3d{true};
        std::atomic<bool> billboards{true};
    };

    frSpeedTreeManager();
    ~frSpeedTreeManager();
    frSpeedTreeManager(const frSpeedTreeManager&) = delete;
    frSpeedTreeManager& operator=(const frSpeedTreeManager&) = delete;

    // The process's manager: null before start-up creates it and after shutdown destroys it.
    static frSpeedTreeManager* Get();
    static frSpeedTreeManager* Create();
    static void Destroy();

    bool InitRT(const InitSettings& settings);
    // Start-up's light direction, marked changed when it differs.
    void SetLightDirection(const float direction[3]);

    // Null when the tree file cannot be loaded by the kit (the new base tree is freed again).
    frSpeedTreeInstance* AddInstance(const SymbolHandle& forest, const void* treeData, ResourceProvider* context,
                                     const float transform[4][4], float scale);
    void MoveInstance(frSpeedTreeInstance* instance, const float transform[4][4], bool force);
    void RemoveInstance(frSpeedTreeInstance* instance);
    frSpeedTreeForest* GetForest(const SymbolHandle& name, frSpeedTreeForestFactory* factory);
    void CollectForestTrees(const frSpeedTreeForest* forest, std::vector<const TreeKit::KitTree*>& out) const;
    bool InitBaseTreeGraphics(frSpeedTreeBaseTree* tree, const void* treeData, ResourceProvider* context);

    void AdvanceWind(float seconds);
    void SetWindGustingEnabled(bool on);
    void SetWindStrength(float strength);
    void SetWindDirection(const float direction[3]);
    // An empty or null name sets the default profile.
    void SetLodProfile(const char* name, const TreeKit::LodProfile& profile);
    static frSpeedTreeLodConstants LodConstantsOf(const TreeKit::LodProfile& profile);

    void SetTextureResolver(frSpeedTreeTextureResolver* resolver) { m_textureResolver = resolver; }
    // A tree texture's data by the base tree's id and the texture's name, recorded as one of the
    // tree's bindings; null when unresolved. `hasContext` false when no base tree with a resource
    // context has the id.
    const void* ResolveBaseTreeTexture(int32_t id, const char* name, bool* hasContext);
    frSpeedTreeForestFactory* ForestFactory() const { return m_forestFactory; }
    // The frame's hand-off of the render side's trees (render thread writes, culls read).
    void SetHandOff(const frSpeedTreeHandOff& handOff);
    // Empties the hand-off when `writer` wrote it last (a manager that goes).
    void ClearHandOff(const void* writer);
    frSpeedTreeHandOff HandOff() const;

    // Read under the lock: safe from any thread.
    struct Counts
    {
        uint32_t baseTrees;
        uint32_t forests;
        uint32_t instances;
        uint32_t lodProfiles;  // named profiles; the default is always there
        float windTime;
        bool defaultSet;  // the default profile was set since start-up
    };
    Counts GetCounts() const;
    // Entries of the by-id, by-source and by-name tables, which hold every base tree once each.
    struct TableSizes
    {
        uint32_t byId, bySource, byName;
    };
    TableSizes GetTableSizes() const;
    // Calls `visit` for every base tree in id order, under the lock.
    template <class F>
    void ForEachBaseTree(F&& visit) const
    {
        fScopedLock hold(m_lock);
        for (const auto& [id, tree] : m_byId)
            visit(*tree);
    }
    template <class F>
    void ForEachForest(F&& visit) const
    {
        fScopedLock hold(m_lock);
        for (const auto& [name, forest] : m_forests)
            visit(*forest);
    }
    bool FindLodProfile(const SymbolHandle& name, TreeKit::LodProfile* out) const;
    TreeKit::LodProfile DefaultLodProfile() const;
    ForestState GetForestState() const;
    bool WindEnabled() const;
    void SetWindEnabled(bool on);
    float WindStrength() const { return m_windStrength; }
    DrawSwitches& GetDrawSwitches() { return m_drawSwitches; }

private:
    frSpeedTreeInstance* CreateInstance(frSpeedTreeForest* forest, frSpeedTreeBaseTree* tree,
                                        const float transform[4][4], float scale);
    void GiveLodProfile(frSpeedTreeBaseTree* tree, const TreeKit::LodProfile& profile);
    void ApplyLodProfile(const SymbolHandle& name, const TreeKit::LodProfile& profile);
    void DestroyBaseTree(frSpeedTreeBaseTree* tree);
    frSpeedTreeGraphics* Graphics() { return m_settings.graphics ? m_settings.graphics : &m_recordingGraphics; }

    mutable fCriticalSection m_lock;
    std::map<int32_t, frSpeedTreeBaseTree*> m_byId;
    std::multimap<const void*, frSpeedTreeBaseTree*> m_bySource;
    std::multimap<SymbolHandle, frSpeedTreeBaseTree*> m_byName;
    std::map<SymbolHandle, TreeKit::LodProfile> m_lodProfiles;
    InitSettings m_settings;
    ForestState m_forestState;
    std::map<SymbolHandle, frSpeedTreeForest*> m_forests;
    float m_windDirection[3] = {0, 0, 0};
    float m_windTime = 0.0f;
    float m_windStrength = 0.0f;
    bool m_defaultSet = false;
    frSpeedTreeForestFactory* m_forestFactory = nullptr;
    std::unique_ptr<frSpeedTreeForestFactory> m_ownFactory;
    frSpeedTreeRecordingGraphics m_recordingGraphics;
    frSpeedTreeTextureResolver* m_textureResolver = nullptr;
    DrawSwitches m_drawSwitches;
    frSpeedTreeHandOff m_handOff;
};
