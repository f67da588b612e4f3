// The park theming grid.
#include "Src/Game/Park/ParkThemingComponentManager.h"

#include "Src/Game/GameLog.h"
#include "Src/Game/Park/ParkBoundsService.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldServiceTable.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Game::Park
{
namespace
{
// Turns the themed squares of entities into a per-cell ranking of themes over the park.
// AddComponentsToEntities checks each specification, interns its theme names and fills one table
// row; RemoveRow gives those handles back. Both adding and removing mark the manager dirty, and
// Advance acts on that mark once the rebuild period has passed. It lays the back grid out again if
// the bounds moved, has Rebuild fill it, then swaps it with the published one. Rebuild adds
// weights into one temporary layer per theme handle, ranks the layers cell by cell and frees them.
constexpr size_t kThemePoolSize = 8192;
constexpr uint32_t kThemeBuckets = 128;
constexpr uint64_t kMinimumLayerCapacity = 128;

bool Finite(float v)
{
    return std::isfinite(v);
}
} // namespace

void ParkThemingComponentManager::Layout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    // One entry per Column value in enum order, so a new or moved column must change here too.
    // Each element is a scalar whose alignment equals its size, which is why one table serves for
    // both.
    static const uint16_t kSizes[kColumnCount] = {8, 1, 2, 2, 4, 1, 1, 4};
    *size = kSizes[index];
    *alignment = kSizes[index];
}

// m_table is built from m_layout, so m_layout must stay declared before it in the class. The
// symbol table may be null after a failed allocation; AddComponentsToEntities then refuses every
// entry.
ParkThemingComponentManager::ParkThemingComponentManager()
    : ComponentManagerBase(fStringA(kName)),
      m_themes(new (std::nothrow) SymbolTable(kThemePoolSize, kThemeBuckets, true)),
      m_table(m_layout)
{
}

ParkThemingComponentManager::~ParkThemingComponentManager()
{
    // Rows go through RemoveRow so that their theme handles are released while m_themes still
    // exists; the symbol table is deleted last.
    while (m_table.Count() != 0)
        RemoveRow(m_table.Count() - 1);
    for (Layer* layer : m_layers)
        delete layer;
    delete m_themes;
}

void ParkThemingComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    // The transforms come from the manager set: the world caches its own pointer only after every
    // manager's Init.
    if (set)
        m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    // Without a world the transforms found in the set are kept, and Advance goes on using
    // m_bounds.
    if (!world)
        return;
    m_world = world;
    if (!m_transforms)
        m_transforms = world->GetTransformManager();
}

uint16_t ParkThemingComponentManager::FindTheme(const char* name) const
{
    // Find only looks the name up, where Intern in AddComponentsToEntities takes a handle that
    // RemoveRow must release. A null name or a missing symbol table gives 0.
    return m_themes && name ? m_themes->Find(name, m_themes->Hash(name)) : 0;
}

// Stops at the first refused entry and returns false; rows made for earlier entries of the batch
// stay. All checks on the specification come before AddRow, so a refused one leaves no half-filled
// row.
bool ParkThemingComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const ParkThemingSpec*>(request.spec);
        if (!spec || !m_themes || !m_themes->Valid())
        {
            if (error)
                *error = "ParkTheming: no specification";
            return false;
        }
        // A secondary theme is valid if and only if its weight is above zero.
        const bool hasSecondary = spec->SecondaryTheme && spec->SecondaryTheme[0];
        // An empty name counts as no secondary theme: "" with weight 0 passes, while a name with
        // weight 0 or a null name with weight 40 is refused.
        if (hasSecondary != (spec->SecondaryWeight > 0))
        {
            if (error)
                *error = String::Format("ParkTheming: secondary theme \"%s\" with secondary weight %u; a secondary theme "
                                        "needs a weight above 0 and a weight needs a secondary theme",
                                        spec->SecondaryTheme ? spec->SecondaryTheme : "", unsigned(spec->SecondaryWeight));
            return false;
        }
        // fmax and fmin pass over a NaN, so a NaN radius would theme the whole grid.
        if (std::isnan(spec->Radius))
        {
            fLogError(g_logGame, "Game", "ParkTheming: entity %llu refused: its Radius is not a number",
                      static_cast<unsigned long long>(request.entity));
            if (error)
                *error = "ParkTheming: Radius is not a number";
            return false;
        }
        const uint32_t row = m_table.AddRow(request.entity);
        if (row == ComponentDataTable::kNoRow)
        {
            if (error)
                *error = String::Format("ParkTheming: entity %llu already has the component or no row could be made",
                                        static_cast<unsigned long long>(request.entity));
            return false;
        }
        const char* primary = spec->PrimaryTheme ? spec->PrimaryTheme : "";
        m_table.ColumnAs<uint8_t>(kEnabled)[row] = 1;
        m_table.ColumnAs<uint16_t>(kPrimary)[row] = m_themes->Intern(primary, m_themes->Hash(primary), false);
        m_table.ColumnAs<uint16_t>(kSecondary)[row] =
            spec->SecondaryTheme ? m_themes->Intern(spec->SecondaryTheme, m_themes->Hash(spec->SecondaryTheme), false) : 0;
        m_table.ColumnAs<float>(kRadius)[row] = spec->Radius;
        m_table.ColumnAs<uint8_t>(kPrimaryWeight)[row] = spec->PrimaryWeight;
        m_table.ColumnAs<uint8_t>(kSecondaryWeight)[row] = spec->SecondaryWeight;
        // Only the transform's index is stored; Rebuild resolves it to a slot and reads the
        // position then, so a row holds no position of its own.
        m_table.ColumnAs<uint32_t>(kTransform)[row] = m_transforms ? m_transforms->GetTransformIndex(request.entity) : kNoTransform;
        m_dirty = true;
    }
    return true;
}

// The handles are released through their cells, so this must happen before the row is removed. A
// row exists only if m_themes was there when it was added, hence no null test.
void ParkThemingComponentManager::RemoveRow(uint32_t row)
{
    m_themes->Release(&m_table.ColumnAs<uint16_t>(kPrimary)[row]);
    m_themes->Release(&m_table.ColumnAs<uint16_t>(kSecondary)[row]);
    m_table.RemoveRow(row);
}

void ParkThemingComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        // The row is looked up anew for each entity, so the loop doesn't depend on where earlier
        // removals left the other rows. An entity without the component, or listed twice, is
        // skipped.
        const int32_t row = m_table.FindRow(e);
        if (row < 0)
            continue;
        RemoveRow(uint32_t(row));
        m_dirty = true;
    }
}

void ParkThemingComponentManager::Advance()
{
    m_sinceRebuild += m_timeStep;
    // The counter is reset only by a rebuild. After a quiet period longer than kRebuildPeriod, the
    // next change is therefore built at the next Advance; changes that follow closely wait and are
    // built together.
    if (m_sinceRebuild < kRebuildPeriod)
        return;
    // Starting from the back grid's own extent means that a missing or unusable box keeps the
    // present layout.
    float minimum[2] = {m_back->minimum[0], m_back->minimum[1]};
    float maximum[2] = {m_back->maximum[0], m_back->maximum[1]};
    ParkBoundsService* bounds =
        m_world ? static_cast<ParkBoundsService*>(m_world->GetServiceTable().Get(ParkBoundsService::kServiceTypeId)) : m_bounds;
    ParkBoundsService::Box box;
    if (bounds && bounds->GetBox(box))
    {
        const float p[2] = {box.position.X(), box.position.Z()};
        const float h[2] = {box.halfSize.X(), box.halfSize.Z()};
        // A box with a negative or non-finite half size, or a non-finite centre, is no box: its
        // maximum would fall below its minimum (or be undefined) and the cell counts explode.
        const bool usable = Finite(p[0]) && Finite(p[1]) && Finite(h[0]) && Finite(h[1]) && h[0] >= 0.0f && h[1] >= 0.0f;
        if (usable)
            for (int a = 0; a < 2; ++a)
            {
                minimum[a] = p[a] - h[a];
                maximum[a] = p[a] + h[a];
                if (minimum[a] != m_back->minimum[a] || maximum[a] != m_back->maximum[a])
                    m_resized = true;
            }
    }
    // A new grid has cell size 0, so the first pass lays it out even without bounds. The extent 0
    // to 0 then gives a single cell, which no square can reach.
    if (m_back->cellSize != kCellSize)
        m_resized = true;
    if (!m_resized && !m_dirty)
        return;
    const bool resized = m_resized;
    m_resized = m_dirty = false;
    m_sinceRebuild = 0.0f;
    if (resized)
        LayOut(*m_back, minimum, maximum, kCellSize);
    Rebuild(*m_back);
    ParkThemeGrid* built = m_back;
    m_back = m_published;
    m_published = built;
    // The retired grid takes the new layout at once, because the next Advance compares the bounds
    // with m_back. With the old extent left there, unchanged bounds would count as another resize.
    if (m_back->minimum[0] != built->minimum[0] || m_back->minimum[1] != built->minimum[1] ||
        m_back->maximum[0] != built->maximum[0] || m_back->maximum[1] != built->maximum[1] ||
        m_back->cellSize != built->cellSize)
        LayOut(*m_back, built->minimum, built->maximum, built->cellSize);
}

namespace
{
// Cells along one axis, in double so that a huge extent cannot wrap; 0 for a reversed or
// non-finite extent.
double CellsAlong(float minimum, float maximum, float cellSize)
{
    const double extent = (double(maximum) - double(minimum)) / double(cellSize);
    // The added cell takes in the far edge: 100 m in 8 m cells is 12.5, so 13 cells, and 96 m is
    // also 13, since a point at exactly 96 m falls in cell 12.
    return std::isfinite(extent) && extent >= 0.0 ? std::floor(extent) + 1.0 : 0.0;
}
} // namespace

bool ParkThemingComponentManager::GridFits(const float minimum[2], const float maximum[2])
{
    // A bad extent on either axis makes the product 0 and fails the lower limit. A square of 8191
    // m has 1024 cells a side and just fits; one of 8192 m has 1025 and doesn't.
    const double cells = CellsAlong(minimum[0], maximum[0], kCellSize) * CellsAlong(minimum[1], maximum[1], kCellSize);
    return cells >= 1.0 && cells <= double(kMaxGridCells);
}

void ParkThemingComponentManager::LayOut(ParkThemeGrid& grid, const float minimum[2], const float maximum[2], float cellSize)
{
    // The extent and cell size are recorded even if the grid ends up empty, so Advance doesn't see
    // a resize again until the bounds change.
    for (int a = 0; a < 2; ++a)
    {
        grid.minimum[a] = minimum[a];
        grid.maximum[a] = maximum[a];
    }
    grid.cellSize = cellSize;
    const double width = CellsAlong(minimum[0], maximum[0], cellSize);
    const double height = CellsAlong(minimum[1], maximum[1], cellSize);
    // The limit is tested on doubles, before the conversion to integers.
    const bool fits = width * height >= 1.0 && width * height <= double(kMaxGridCells);
    grid.width = fits ? uint64_t(width) : 0;
    grid.height = fits ? uint64_t(height) : 0;
    const uint64_t cells = grid.width * grid.height;
    // A grid past the cell limit, or one the heap cannot hold, stays empty rather than half made.
    if (!fits || !grid.totalWeight.Reserve(cells) || !grid.topWeight.Reserve(cells) || !grid.secondWeight.Reserve(cells) ||
        !grid.topTheme.Reserve(cells) || !grid.secondTheme.Reserve(cells))
    {
        grid.width = grid.height = 0;
        grid.totalWeight.Resize(0);
        grid.topWeight.Resize(0);
        grid.secondWeight.Resize(0);
        grid.topTheme.Resize(0);
        grid.secondTheme.Resize(0);
        return;
    }
    grid.totalWeight.Resize(cells);
    grid.topWeight.Resize(cells);
    grid.secondWeight.Resize(cells);
    grid.topTheme.Resize(cells);
    grid.secondTheme.Resize(cells);
}

ParkThemingComponentManager::Layer* ParkThemingComponentManager::LayerFor(uint16_t theme, const ParkThemeGrid& grid)
{
    if (m_layers.Count() <= theme)
    {
        const uint64_t needed = uint64_t(theme) + 1;
        // Layers are indexed by theme handle, so the array must reach the highest one used: handle
        // 5 gives 6 entries with room for 128, handle 200 gives 201.
        if (!m_layers.Reserve(needed > kMinimumLayerCapacity ? needed : kMinimumLayerCapacity))
            return nullptr;
        m_layers.Resize(uint64_t(theme) + 1);
    }
    // A reference into the array, so the new layer is stored in its entry directly; m_layers must
    // not grow while it is in use.
    Layer*& layer = m_layers[theme];
    if (!layer)
    {
        layer = new (std::nothrow) Layer;
        if (!layer)
            return nullptr;
        layer->width = grid.width;
        layer->height = grid.height;
        if (!layer->weights.Reserve(grid.width * grid.height))
        {
            delete layer;
            // The entry must go back to null, as Rebuild reads and deletes whatever the array
            // holds.
            layer = nullptr;
            return nullptr;
        }
        layer->weights.Resize(grid.width * grid.height);
    }
    return layer;
}

void ParkThemingComponentManager::Rebuild(ParkThemeGrid& grid)
{
    const float s = grid.cellSize;
    const float* m = grid.minimum;
    const float* M = grid.maximum;
    const uint32_t rows = m_table.Count();
    for (uint32_t row = 0; row < rows && grid.width != 0; ++row)
    {
        if (!m_table.ColumnAs<uint8_t>(kEnabled)[row] || !m_transforms)
            continue;
        const uint32_t slot = m_transforms->SlotOfId(m_table.ColumnAs<uint32_t>(kTransform)[row]);
        if (slot == kNoTransform)
            continue;
        const fVector3 position = m_transforms->GetWorldTransformByIndex(slot).position;
        const float p[2] = {position.X(), position.Z()};
        const float r = m_table.ColumnAs<float>(kRadius)[row];
        float lo[2], hi[2];
        for (int a = 0; a < 2; ++a)
        {
            lo[a] = std::fmax(m[a], p[a] - r);
            hi[a] = std::fmin(M[a], p[a] + r);
        }
        // Drops squares that lie outside the grid, only touch its edge or have no area. What
        // passes has lo at or above the minimum, so the cell indices below can't be negative.
        if (!(lo[0] < hi[0] && lo[1] < hi[1]))
            continue;
        // Both end cells are included. With a minimum of -100, a centre at -50 and a radius of 10,
        // the square runs from -60 to -40, which is 40 to 60 m in: cells 5 to 7.
        const uint64_t x0 = uint64_t(std::floor((lo[0] - m[0]) / s)), z0 = uint64_t(std::floor((lo[1] - m[1]) / s));
        const uint64_t x1 = uint64_t(std::floor((hi[0] - m[0]) / s)), z1 = uint64_t(std::floor((hi[1] - m[1]) / s));
        auto spread = [&](uint16_t theme, uint8_t weight) {
            Layer* layer = LayerFor(theme, grid);
            if (!layer)
                return;
            for (uint64_t z = z0; z <= z1 && z < layer->height; ++z)
                for (uint64_t x = x0; x <= x1 && x < layer->width; ++x)
                {
                    uint8_t& w = layer->weights[x + z * layer->width];
                    // Overlapping squares of one theme add up and stop at 255: 200 and 100 give
                    // 255 instead of wrapping to 44.
                    w = uint8_t(uint32_t(w) + weight > 255 ? 255 : w + weight);
                }
        };
        spread(m_table.ColumnAs<uint16_t>(kPrimary)[row], m_table.ColumnAs<uint8_t>(kPrimaryWeight)[row]);
        if (const uint16_t secondary = m_table.ColumnAs<uint16_t>(kSecondary)[row])
            spread(secondary, m_table.ColumnAs<uint8_t>(kSecondaryWeight)[row]);
    }

    const uint64_t cells = grid.width * grid.height;
    if (cells != 0)
    {
        std::memset(grid.totalWeight.Data(), 0, cells * sizeof(uint16_t));
        std::memset(grid.topWeight.Data(), 0, cells);
        std::memset(grid.secondWeight.Data(), 0, cells);
        std::memset(grid.topTheme.Data(), 0, cells * sizeof(uint16_t));
        std::memset(grid.secondTheme.Data(), 0, cells * sizeof(uint16_t));
    }
    // Themes in increasing handle order; the strongest wins, an equal weight keeps the earlier theme.
    for (uint64_t h = 0; h < m_layers.Count(); ++h)
    {
        const Layer* layer = m_layers[h];
        if (!layer)
            continue;
        for (uint64_t c = 0; c < cells && c < layer->weights.Count(); ++c)
        {
            const uint8_t w = layer->weights[c];
            grid.totalWeight[c] = uint16_t(grid.totalWeight[c] + w);
            // The old top moves down to second before it is replaced. Weights 100, 200 and 150 for
            // handles 1, 2 and 3 end with handle 2 on top, 3 second and a total of 450. A weight
            // of 0 never passes the strict tests, so an untouched cell keeps theme 0.
            if (grid.topWeight[c] < w)
            {
                grid.secondWeight[c] = grid.topWeight[c];
                grid.secondTheme[c] = grid.topTheme[c];
                grid.topWeight[c] = w;
                grid.topTheme[c] = uint16_t(h);
            }
            else if (grid.secondWeight[c] < w)
            {
                grid.secondWeight[c] = w;
                grid.secondTheme[c] = uint16_t(h);
            }
        }
    }
    // Layers last for one rebuild only: kept ones would add the old weights again and could have
    // the size of an earlier layout. The array is emptied as well, or LayerFor would return
    // deleted layers.
    for (Layer* layer : m_layers)
        delete layer;
    m_layers.Resize(0);
}
} // namespace Game::Park
