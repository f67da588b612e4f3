// Tree instances and their manager. Invariant: index i of every array belongs to instance i,
// whose m_index is i; the hand-off the manager last wrote points at the arrays as they are.
#include "render/views/trees/TreeInstanceManager.h"

#include "kestro/src/core/streaming/AssetPackage.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <cstring>

// Keeps the trees in dense parallel arrays that culls can read in place. A TreeInstance stores
// little more than its index: its flags and view mask live in the manager's arrays, and its
// transform goes straight to the tree render manager. CreateInstance and RemoveInstance change all
// four arrays together and then call HandOff, which publishes the new addresses, count and
// combined flags. Destroying an instance is what removes it, so the manager's destructor empties
// the arrays simply by deleting instances.
TreeInstance::TreeInstance(TreeInstanceManager& manager, Resource::AssetPackage* package, uint32_t index)
    : m_manager(manager), m_package(package), m_index(index)
{
    if (m_package)
        m_package->AddRef();
}

TreeInstance::~TreeInstance()
{
    // The kit instance goes back while the package reference is still held; the reference is
    // dropped last.
    m_manager.RemoveInstance(*this);
    if (m_package)
        m_package->Release();
}

frSpeedTreeInstance* TreeInstance::KitInstance() const { return m_manager.m_kit[m_index]; }

void TreeInstance::SetTransform(const float q[4], const float p[3])
{
    // Rows of the unit quaternion's rotation (row i the image of axis i), the position below.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // The quaternion must have unit length, or the rows pick up scale and skew. A quarter turn
    // about y, (0, 0.7071, 0, 0.7071), gives row 0 as (0, 0, -1): the x axis turns to -z.
    const float m[4][4] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                           {p[0], p[1], p[2], 1}};
    if (frSpeedTreeManager* trees = m_manager.Trees())
        trees->MoveInstance(KitInstance(), m, false);
}

// Culls see the new word at once through the handed-off array, but the combined word follows only
// at the next HandOff.
void TreeInstance::SetFlags(uint32_t flags) { m_manager.m_flags[m_index] = flags; }

uint32_t TreeInstance::GetFlags() const { return m_manager.m_flags[m_index]; }

void TreeInstance::SetVisibleViews(uint32_t mask) { m_manager.m_masks[m_index] = mask; }

uint32_t TreeInstance::GetVisibleViews() const { return m_manager.m_masks[m_index]; }

void TreeInstance::WriteStream(uint32_t bit, const void* data)
{
    if (bit == kStreamFlags && data)
        std::memcpy(&m_manager.m_flags[m_index], data, sizeof(uint32_t));
}

// The address points into the manager's array, so creating or removing any instance may leave it
// stale or belonging to another tree.
void* TreeInstance::StreamData(uint32_t bit) const
{
    return bit == kStreamFlags ? &m_manager.m_flags[m_index] : nullptr;
}

bool TreeInstance::GetLocalBounds(float centre[3], float* radius) const
{
    centre[0] = centre[1] = centre[2] = 0.0f;
    *radius = 10.0f;
    return true;
}

TreeInstanceManager::TreeInstanceManager(frSpeedTreeManager* trees) : m_trees(trees) {}

// Each delete runs the instance's destructor, which shrinks the arrays; that is what ends the
// loop.
TreeInstanceManager::~TreeInstanceManager()
{
    // From the last: each removal then drops the last element and moves nothing.
    while (!m_instances.IsEmpty())
        delete m_instances[m_instances.Count() - 1];
    if (frSpeedTreeManager* trees = Trees())
        trees->ClearHandOff(this);
}

// Without a manager of its own, it asks for the process's one at each call, so one that appears
// later is still found.
frSpeedTreeManager* TreeInstanceManager::Trees() const { return m_trees ? m_trees : frSpeedTreeManager::Get(); }

TreeInstance* TreeInstanceManager::CreateInstance(Resource::AssetPackage* package, frSpeedTreeInstance* kit)
{
    auto* instance = new TreeInstance(*this, package, Count());
    m_instances.PushBack(instance);
    m_kit.PushBack(kit);
    m_flags.PushBack(TreeInstance::kStartFlags);
    m_masks.PushBack(0xFFFFFFFFu);
    HandOff();
    return instance;
}

void TreeInstanceManager::RemoveInstance(TreeInstance& instance)
{
    const uint32_t i = instance.m_index;
    // An instance that no longer holds its slot leaves the arrays alone.
    if (i >= Count() || m_instances[i] != &instance)
        return;
    // This must come before the move below, which overwrites the slot's kit pointer.
    if (frSpeedTreeManager* trees = Trees())
        trees->RemoveInstance(m_kit[i]);
    const uint32_t last = Count() - 1;
    // Removing index 1 of four moves instance 3 into slot 1 and renumbers it to 1, then erases
    // slot 3. The order of the trees is not kept.
    if (i != last)
    {
        m_instances[i] = m_instances[last];
        m_kit[i] = m_kit[last];
        m_flags[i] = m_flags[last];
        m_masks[i] = m_masks[last];
        m_instances[i]->m_index = i;
    }
    m_instances.Erase(last);
    m_kit.Erase(last);
    m_flags.Erase(last);
    m_masks.Erase(last);
    HandOff();
}

void TreeInstanceManager::FrameStep(double)
{
    for (TreeInstance* instance : m_instances)
        instance->changed = false;
}

void TreeInstanceManager::HandOff()
{
    // Rebuilt from zero, because an OR can't lose bits: words 1 and 6 combine to 7, and once the 6
    // is gone the result must fall back to 1.
    m_combinedFlags = 0;
    for (uint32_t f : m_flags)
        m_combinedFlags |= f;
    frSpeedTreeManager* trees = Trees();
    if (!trees)
        return;
    frSpeedTreeHandOff h;
    h.instances = m_kit.Data();
    h.flags = m_flags.Data();
    h.count = Count();
    h.combinedFlags = m_combinedFlags;
    h.writer = this;
    if (h.count == 0)
        h.instances = nullptr, h.flags = nullptr;
    trees->SetHandOff(h);
}
