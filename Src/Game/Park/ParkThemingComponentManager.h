// "ParkTheming": entities spread a primary (and optionally a secondary) theme with an 8-bit
// weight over a square around them; every 5 s of scaled time, when components or the park
// bounds changed, the frame task rebuilds a grid of 8 m cells over the park bounds holding each
// cell's summed weight and its two strongest themes. Two grids: the published one is read while
// the back one is rebuilt; they swap only inside Advance. Themes are handles of the manager's
// own symbol table, 0 meaning none.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>

class ParkBoundsService;
class SymbolTable;
class TransformManager;

namespace Game::Park
{
// The component's specification (24 bytes).
struct ParkThemingSpec
{
    const char* PrimaryTheme;
    const char* SecondaryTheme;  // may be null or empty
    float Radius;                // half the side of the themed square
    uint8_t PrimaryWeight;
    uint8_t SecondaryWeight;
};
static_assert(sizeof(ParkThemingSpec) == 24);

struct ParkThemeGrid
{
    uint64_t width = 0;
    uint64_t height = 0;
    float minimum[2] = {0.0f, 0.0f};  // x, z
    float maximum[2] = {0.0f, 0.0f};
    float cellSize = 0.0f;
    // Cell (x, z) is element x + z * width.
    fArray<uint16_t> totalWeight;
    fArray<uint8_t> topWeight;
    fArray<uint8_t> secondWeight;
    fArray<uint16_t> topTheme;
    fArray<uint16_t> secondTheme;

    uint64_t Cell(uint64_t x, uint64_t z) const { return x + z * width; }
};

class ParkThemingComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "ParkTheming";
    static constexpr float kRebuildPeriod = 5.0f;
    static constexpr float kCellSize = 8.0f;
    // The most cells a grid may have (8 bytes a cell, plus one byte a theme during a rebuild): a
    // park of 8 km a side. Beyond it the cell counts would wrap and the layers index past their end.
    static constexpr uint64_t kMaxGridCells = uint64_t(1) << 20;

    // True when a grid from minimum to maximum in kCellSize cells stays within kMaxGridCells;
    // false for a reversed or non-finite extent too.
    static bool GridFits(const float minimum[2], const float maximum[2]);

    ParkThemingComponentManager();
    ~ParkThemingComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(ParkThemingSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The frame task "Game::Park::ParkThemingComponentManager::Advance", with the manager's step.
    void Advance();

    const ParkThemeGrid& PublishedGrid() const { return *m_published; }
    // The handle of a theme name, 0 when no component uses it.
    uint16_t FindTheme(const char* name) const;
    uint32_t Count() const { return m_table.Count(); }
    // Tests and tools: a manager outside a world.
    void SetSources(TransformManager* transforms, ParkBoundsService* bounds)
    {
        m_transforms = transforms;
        m_bounds = bounds;
        m_world = nullptr;
    }

private:
    enum Column : uint16_t
    {
        kEntity,
        kEnabled,
        kPrimary,
        kSecondary,
        kRadius,
        kPrimaryWeight,
        kSecondaryWeight,
        kTransform,
        kColumnCount
    };
    struct Layout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return kColumnCount; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;
    };
    struct Layer
    {
        uint64_t width = 0;
        uint64_t height = 0;
        fArray<uint8_t> weights;
    };

    static void LayOut(ParkThemeGrid& grid, const float minimum[2], const float maximum[2], float cellSize);
    void Rebuild(ParkThemeGrid& grid);
    Layer* LayerFor(uint16_t theme, const ParkThemeGrid& grid);
    void RemoveRow(uint32_t row);

    TransformManager* m_transforms = nullptr;
    // In a world the bounds are looked up at each rebuild: the world removes the service when
    // it starts to unload.
    World* m_world = nullptr;
    ParkBoundsService* m_bounds = nullptr;
    SymbolTable* m_themes;
    Layout m_layout;
    ComponentDataTable m_table;
    bool m_dirty = false;
    bool m_resized = false;
    float m_sinceRebuild = 0.0f;
    ParkThemeGrid m_grids[2];
    ParkThemeGrid* m_back = &m_grids[0];
    ParkThemeGrid* m_published = &m_grids[1];
    fArray<Layer*> m_layers;
};
} // namespace Game::Park
