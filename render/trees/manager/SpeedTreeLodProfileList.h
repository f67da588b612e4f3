// The LOD profiles of the application's content: every "SpeedTreeLODProfile" resource of the
// root context is handed to the tree render manager under its name ("DEFAULT" gives the default)
// and followed, so a profile whose resource goes away is forgotten at the next frame.
#pragma once

#include "kestro/src/core/resource/ResourceReference.h"
#include "render/trees/kit/KitTree.h"

#include <vector>

class frSpeedTreeManager;
class ResourceProvider;
class ResourceTypeDesc;
class SpeedTreeLodProfileList;

// One profile resource followed by the list, which owns it.
class SpeedTreeLodProfileRequest final : public ResourceListener
{
public:
    SpeedTreeLodProfileRequest(SpeedTreeLodProfileList* owner, const fStringA& key, ResourceProvider* root);
    ~SpeedTreeLodProfileRequest() override;
    void OnReferenceChanged() override;

    ResourceReference& Reference() { return m_reference; }
    // The profile's distances, or false when the reference has no data.
    bool ReadProfile(TreeKit::LodProfile* out) const;
    void Detach() { m_owner = nullptr; }

private:
    ResourceReference m_reference;
    SpeedTreeLodProfileList* m_owner;
};

// Not locked: the content notification, the frame update, clearing and the references' change
// calls come from one thread at a time.
class SpeedTreeLodProfileList
{
public:
    SpeedTreeLodProfileList() = default;
    virtual ~SpeedTreeLodProfileList();
    SpeedTreeLodProfileList(const SpeedTreeLodProfileList&) = delete;
    SpeedTreeLodProfileList& operator=(const SpeedTreeLodProfileList&) = delete;

    // The content the profiles come from (its root context and the profile type) and the manager
    // they go to (null: the process's manager). Without an owner a notification does nothing.
    void SetOwner(ResourceProvider* root, ResourceTypeDesc* profileType, frSpeedTreeManager* trees = nullptr);
    void ResetOwner();
    bool HasOwner() const { return m_root != nullptr; }

    // Rebuilds the requests from the root context and applies every profile that has data.
    virtual void OnContentChanged();
    void Clear();
    // Once a frame: changed requests still loaded become active again, the others go.
    void Update();
    void OnRequestChanged(SpeedTreeLodProfileRequest* request);

    uint32_t ActiveCount() const { return uint32_t(m_active.size()); }
    uint32_t PendingCount() const { return uint32_t(m_pending.size()); }
    // Profiles a notification found without data (or too short to hold one) and so skipped.
    uint32_t SkippedCount() const { return m_skipped; }
    // The record built from a profile's data: 3D start and end, billboard start and end.
    static TreeKit::LodProfile ProfileFromDistances(const float d[4]);

private:
    frSpeedTreeManager* Trees() const;

    ResourceProvider* m_root = nullptr;
    ResourceTypeDesc* m_type = nullptr;
    frSpeedTreeManager* m_trees = nullptr;
    std::vector<SpeedTreeLodProfileRequest*> m_active;
    std::vector<SpeedTreeLodProfileRequest*> m_pending;
    uint32_t m_skipped = 0;
};
