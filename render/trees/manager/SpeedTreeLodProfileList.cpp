// Profile resources hold 8 bytes the list does not read, then four distances in feet: 3D start,
// 3D end, billboard start, billboard end. Their type links no data shorter than that record.
#include "render/trees/manager/SpeedTreeLodProfileList.h"

#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{
// Finds the profile resources of a root context, passes their distances to the tree manager and
// keeps a listening request for each one that had data. OnContentChanged starts again from
// nothing, so requests do not pile up over repeated notifications. When a reference changes, its
// request moves from the active list to the pending one, and Update later keeps or deletes it;
// this way a request is not deleted inside its own change call.
constexpr uint32_t kLodProfileRecordBytes = 24;

class LodProfileNameCollector final : public ResourceEnumerator
{
public:
    explicit LodProfileNameCollector(ResourceTypeDesc* type) : m_type(type) {}
    void VisitResource(const char* name, const char*, void*, ResourceTypeDesc* type) override
    {
        // Names are copied, so the requests can be made after the enumeration has ended.
        if (type == m_type && name)
            names.emplace_back(name);
    }
    std::vector<std::string> names;

private:
    ResourceTypeDesc* m_type;
};
} // namespace

SpeedTreeLodProfileRequest::SpeedTreeLodProfileRequest(SpeedTreeLodProfileList* owner, const fStringA& key,
                                                       ResourceProvider* root)
    : m_reference(key, root), m_owner(owner)
{
    m_reference.AddListener(this);
}

// Runs before m_reference is destroyed, so the reference does not keep a listener that is gone.
SpeedTreeLodProfileRequest::~SpeedTreeLodProfileRequest() { m_reference.RemoveListener(this); }

void SpeedTreeLodProfileRequest::OnReferenceChanged()
{
    if (m_owner)
        m_owner->OnRequestChanged(this);
}

bool SpeedTreeLodProfileRequest::ReadProfile(TreeKit::LodProfile* out) const
{
    const void* data = m_reference.Data();
    if (!data)
        return false;
    float d[4];
    // Reads bytes 8 to 23, which is why the caller first compares the type's record size with 24.
    std::memcpy(d, static_cast<const uint8_t*>(data) + 8, sizeof d);
    *out = SpeedTreeLodProfileList::ProfileFromDistances(d);
    return true;
}

SpeedTreeLodProfileList::~SpeedTreeLodProfileList() { Clear(); }

void SpeedTreeLodProfileList::SetOwner(ResourceProvider* root, ResourceTypeDesc* profileType, frSpeedTreeManager* trees)
{
    m_root = root;
    m_type = profileType;
    m_trees = trees;
}

void SpeedTreeLodProfileList::ResetOwner()
{
    m_root = nullptr;
    m_type = nullptr;
    m_trees = nullptr;
}

frSpeedTreeManager* SpeedTreeLodProfileList::Trees() const
{
    return m_trees ? m_trees : frSpeedTreeManager::Get();
}

// Turns ends into lengths: 100, 300, 280, 400 gives range3D 200 and billboardRange 120. The order
// is not checked, so an end before its start gives a negative range.
TreeKit::LodProfile SpeedTreeLodProfileList::ProfileFromDistances(const float d[4])
{
    TreeKit::LodProfile p;
    p.highDetail3D = d[0];
    p.range3D = d[1] - d[0];
    p.billboardStart = d[2];
    p.billboardRange = d[3] - d[2];
    p.lowDetail3D = d[1];
    p.billboardFinal = d[3];
    p.present = true;
    return p;
}

void SpeedTreeLodProfileList::OnContentChanged()
{
    // Returning before Clear leaves the present requests as they are when there is no owner.
    if (!m_root || !m_type)
        return;
    Clear();
    LodProfileNameCollector names(m_type);
    m_root->EnumerateResources(names, fStringA());
    frSpeedTreeManager* trees = Trees();
    // The distances are read in place, so only a type that links no data shorter than their
    // record gives profiles at all.
    const bool recordHeld = m_type->DataRecordSize() >= kLodProfileRecordBytes;
    for (const std::string& name : names.names)
    {
        auto* request = new SpeedTreeLodProfileRequest(this, m_type->MakeSymbolKey(name.c_str()), m_root);
        TreeKit::LodProfile profile;
        // A profile without data (not resolved, or refused for being short) is skipped.
        if (!recordHeld || !request->ReadProfile(&profile))
        {
            ++m_skipped;
            delete request;
            continue;
        }
        // The name matches DEFAULT in upper or lower case. Without a manager the profile is not
        // applied, but its request is still followed.
        if (trees)
            trees->SetLodProfile(strcasecmp(name.c_str(), "DEFAULT") == 0 ? "" : name.c_str(), profile);
        m_active.push_back(request);
    }
}

void SpeedTreeLodProfileList::Clear()
{
    for (SpeedTreeLodProfileRequest* r : m_active)
        delete r;
    for (SpeedTreeLodProfileRequest* r : m_pending)
        delete r;
    std::vector<SpeedTreeLodProfileRequest*>().swap(m_active);
    std::vector<SpeedTreeLodProfileRequest*>().swap(m_pending);
    m_skipped = 0;
}

// A request already pending is not found in m_active and is left alone, so repeated changes in one
// frame cannot queue it twice and have Update delete it twice.
void SpeedTreeLodProfileList::OnRequestChanged(SpeedTreeLodProfileRequest* request)
{
    auto found = std::find(m_active.begin(), m_active.end(), request);
    if (found == m_active.end())
        return;
    m_active.erase(found);
    m_pending.push_back(request);
}

void SpeedTreeLodProfileList::Update()
{
    for (SpeedTreeLodProfileRequest* r : m_pending)
    {
        // A request that is kept is not read again; its distances go to the manager only in
        // OnContentChanged.
        if (r->Reference().IsResolved() && r->Reference().Data())
            m_active.push_back(r);
        else
            delete r;
    }
    m_pending.clear();
}
