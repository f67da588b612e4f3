// The kit's visible instances of one forest in one view, with the per-base-tree instancing
// records (double-buffered instance streams on the device) the visible trees are drawn through.
// Owned by the forest's culler; used by the render thread that prepares the view.
#pragma once

#include "render/trees/graphics/KitVisibleInstances.h"
#include "render/trees/graphics/TreeInstancing.h"

#include <cstdint>
#include <map>

class CVisibleInstancesRI : public TreeKit::VisibleInstances
{
public:
    static constexpr uint32_t kUpdateFailed = 0xFFFFFFFFu;

    CVisibleInstancesRI(uint32_t a = 0, uint32_t b = 0) : TreeKit::VisibleInstances(a, b) {}
    // Frees the records; a record's streams are released first when the owner has not done so.
    ~CVisibleInstancesRI() override;

    // The kit's 3D lists for the view, each visible tree's instances written into its streams:
    // the number of visible 3D instances, or kUpdateFailed when a set-up or upload failed.
    uint32_t UpdateGfx(const TreeKit::View& view);
    // Releases every record (streams first), then the kit's lists and cells.
    void ReleaseAll() override;
    // As ReleaseAll, and the per-base lists' storage is given back.
    void Empty();
    // Releases every record's streams, keeping the records.
    void ReleaseInstanceStreams();

    // The tree's record, made on first use.
    TreePerBaseInstancing* GetPerBaseInstancing(const TreeKit::KitTree* tree);
    const std::map<const TreeKit::KitTree*, TreePerBaseInstancing*>& PerBaseInstancing() const { return m_perBase; }

private:
    void ReleaseRecords();

    std::map<const TreeKit::KitTree*, TreePerBaseInstancing*> m_perBase;  // "CVisibleInstancesRI::m_mPerBaseInstancingDataMap"
};
