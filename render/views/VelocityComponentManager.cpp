// Measured velocities from the transform manager's subset-3 reports.
#include "render/views/VelocityComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <new>

namespace
{
// Measures how far entities moved between transform reports and posts the displacements as a list.
// Each entity owns a pool row, whose number is stored as the subset value of its transform, so
// reports lead straight back to the row. OnTransformSubset parks the newest report in an atomic
// pointer; Update takes it, writes the transforms into alternating buffers with a frame stamp, and
// subtracts the two positions where the stamps are consecutive. The resulting VelocityMessage
// holds a reference to a VelocityList sized for all rows.
const Messaging::MessageSizeDeclaration g_veloSize(kMsg_VelocityMessage, sizeof(VelocityMessage));
constexpr uint32_t kVelocitySubset = 3;
const fTransformQ kIdentityTransform{fQuaternion(0.0f, 0.0f, 0.0f, 1.0f), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
} // namespace

// ---- List -----------------------------------------------------------------------------------

const VelocityList::Layout VelocityList::s_layout;

void VelocityList::Layout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    *size = index == 0 ? uint16_t(sizeof(EntityID)) : uint16_t(3 * sizeof(float));
    *alignment = index == 0 ? uint16_t(alignof(EntityID)) : uint16_t(alignof(float));
}

VelocityList::VelocityList() : m_pool(s_layout) {}

// A failed allocation of the list or its rows gives null. Deleting directly is fine here because
// no one else has seen the list yet.
VelocityList* VelocityList::Create(uint32_t capacity)
{
    auto* list = new (std::nothrow) VelocityList();
    if (list && capacity && !list->m_pool.Grow(capacity, nullptr))
    {
        delete list;
        return nullptr;
    }
    return list;
}

void VelocityList::Release()
{
    // The release half makes each holder's writes visible, and the acquire half lets the last
    // holder see them before it deletes the list.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool VelocityList::Append(EntityID entity, const float displacement[3])
{
    // The capacity is fixed at creation; a full list refuses the row instead of growing.
    if (m_count >= m_pool.Capacity())
        return false;
    const uint32_t row = m_pool.AddRow();
    if (row == fSoAPool::kNone)
        return false;
    m_pool.StreamAs<EntityID>(0)[row] = entity;
    // Three packed floats per row, so row 4 occupies floats 12 to 14. The 64-bit product keeps
    // large row numbers from wrapping.
    std::copy(displacement, displacement + 3, m_pool.StreamAs<float>(1) + 3 * uint64_t(row));
    m_count = m_pool.Count();
    return true;
}

VelocityMessage::~VelocityMessage()
{
    if (list)
        list->Release();
}

VelocityMessage* VelocityMessage::Create(Messaging::Manager* messaging, uint32_t capacity)
{
    if (!messaging)
        return nullptr;
    VelocityList* list = VelocityList::Create(capacity);
    if (!list)
        return nullptr;
    // The message takes over the creator's reference and gives it back in its destructor. If no
    // message is made, that reference is released here.
    VelocityMessage* m = messaging->Create<VelocityMessage>(list);
    if (!m)
        list->Release();
    return m;
}

// ---- Manager --------------------------------------------------------------------------------

void VelocityComponentManager::Layout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    switch (index)
    {
    case kLink: *size = 4, *alignment = 4; break;
    case kEntity: *size = sizeof(EntityID), *alignment = alignof(EntityID); break;
    // Two transforms per row, the current and the previous one; kCurrent says which of them is
    // newer. The stamps, handled by the default case, are paired the same way.
    case kTransforms: *size = 2 * sizeof(fTransformQ), *alignment = 16; break;
    case kCurrent: *size = 1, *alignment = 1; break;
    case kVelocity: *size = 3 * sizeof(float), *alignment = alignof(float); break;
    default: *size = 2 * sizeof(uint32_t), *alignment = alignof(uint32_t); break;
    }
}

VelocityComponentManager::VelocityComponentManager()
    : ComponentManagerBase(fStringA("Velocity")), m_rows(m_layout, kLink, fSoAFreeListPool::Kind::Sorted)
{
    RegisterMessageHandler(kMsg_TransformSubsetMessage,
                           Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnTransformSubset(b); }),
                           Messaging::ReceiverKind::Any);
}

VelocityComponentManager::~VelocityComponentManager()
{
    // A report that no Update picked up still holds a reference.
    if (TransformBroadphaseData* kept = m_pending.exchange(nullptr, std::memory_order_acq_rel))
        TransformBroadphaseData::Release(kept);
}

void VelocityComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    Bind(set ? static_cast<TransformManager*>(set->FindManager(fStringA("Transform"))) : nullptr, GetMessagingManager());
}

void VelocityComponentManager::Bind(TransformManager* transforms, Messaging::Manager* messaging)
{
    m_transforms = transforms;
    m_messaging = messaging;
}

bool VelocityComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& request : batch)
        AddEntity(request.entity);
    return true;
}

void VelocityComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        RemoveEntity(e);
}

uint32_t VelocityComponentManager::RowOf(EntityID entity) const
{
    const uint32_t* row = m_index.Find(entity);
    return row ? *row : kNoRow;
}

void VelocityComponentManager::AddEntity(EntityID entity)
{
    if (m_index.Contains(entity))
        return;
    const uint32_t row = m_rows.Allocate();
    // Without a row nothing is indexed or subscribed, so the entity stays unknown and can be added
    // again later.
    if (row == fSoAPool::kNone)
        return;
    m_rows.StreamAs<EntityID>(kEntity)[row] = entity;
    fTransformQ* transforms = m_rows.StreamAs<fTransformQ>(kTransforms) + 2 * uint64_t(row);
    transforms[0] = transforms[1] = kIdentityTransform;
    m_rows.StreamAs<uint8_t>(kCurrent)[row] = 0;
    std::fill_n(m_rows.StreamAs<float>(kVelocity) + 3 * uint64_t(row), 3, 0.0f);
    uint32_t* stamps = m_rows.StreamAs<uint32_t>(kStamps) + 2 * uint64_t(row);
    stamps[0] = stamps[1] = m_frame;
    if (m_transforms)
    {
        const uint32_t slot = m_transforms->SlotOfId(m_transforms->GetTransformIndex(entity));
        // An entity without a transform slot keeps its row but is not entered in the subset.
        if (slot != kNoTransform)
        {
            m_transforms->AddToSubset(slot, kVelocitySubset);
            // The row number comes back in the reports as the value belonging to this transform.
            // It must not change while the entity is registered.
            m_transforms->SetSubsetValue(slot, kVelocitySubset, row);
        }
    }
    m_index.Insert(entity, row);
    m_rowListDirty = true;
}

void VelocityComponentManager::RemoveEntity(EntityID entity)
{
    const uint32_t* found = m_index.Find(entity);
    if (!found)
        return;
    // Copied out because erasing the index entry below ends the life of the value behind the
    // pointer.
    const uint32_t row = *found;
    if (m_transforms)
    {
        const uint32_t slot = m_transforms->SlotOfId(m_transforms->GetTransformIndex(entity));
        if (slot != kNoTransform)
            m_transforms->RemoveFromSubset(slot, kVelocitySubset);
    }
    m_rows.Free(row);
    m_index.Erase(entity);
    m_rowListDirty = true;
}

// The last subset-3 report of the batch is kept; one kept earlier goes unread.
void VelocityComponentManager::OnTransformSubset(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        auto* t = static_cast<TransformSubsetMessage*>(m);
        if (t->subset != kVelocitySubset || !t->data)
            continue;
        // The pending pointer owns a reference of its own. It is taken before the exchange,
        // because an Update on another thread could fetch and release the report immediately
        // afterwards.
        t->data->AddRef();
        if (TransformBroadphaseData* old = m_pending.exchange(t->data, std::memory_order_acq_rel))
            TransformBroadphaseData::Release(old);
    }
}

void VelocityComponentManager::Update()
{
    if (m_rowListDirty)
    {
        m_rowList.Resize(0);
        for (auto* n = m_index.Begin(); n; n = m_index.Next(n))
            m_rowList.PushBack(n->value);
        // Ascending rows walk the streams in memory order and make the list order independent of
        // the hash map.
        std::sort(m_rowList.begin(), m_rowList.end());
        m_rowListDirty = false;
    }
    fTransformQ* transforms = m_rows.StreamAs<fTransformQ>(kTransforms);
    uint8_t* current = m_rows.StreamAs<uint8_t>(kCurrent);
    uint32_t* stamps = m_rows.StreamAs<uint32_t>(kStamps);
    float* velocity = m_rows.StreamAs<float>(kVelocity);
    // The exchange moves the parked reference to this call, so the report is applied once and must
    // be released below. Null means nothing arrived since the last Update.
    if (TransformBroadphaseData* data = m_pending.exchange(nullptr, std::memory_order_acq_rel))
    {
        for (uint64_t i = 0; i < data->Count(); ++i)
        {
            const uint32_t row = uint32_t(data->values[i]);
            // Keeps the writes into the streams within the pool.
            if (row >= m_rows.Capacity())
                continue;
            // The older buffer is overwritten and becomes the current one: with current 0 the
            // report goes to buffer 1, and buffer 0 remains as the previous transform.
            const uint8_t buffer = uint8_t(current[row] ^ 1u);
            current[row] = buffer;
            transforms[2 * uint64_t(row) + buffer] = data->transforms[i];
            stamps[2 * uint64_t(row) + buffer] = m_frame;
        }
        TransformBroadphaseData::Release(data);
    }
    if (m_rowList.Count() != 0)
    {
        // Each row is appended at most once, so this capacity is enough and the result of Append
        // needs no check. Without a message the velocities are still computed.
        VelocityMessage* message = VelocityMessage::Create(m_messaging, uint32_t(m_rowList.Count()));
        for (uint32_t row : m_rowList)
        {
            const uint8_t cur = current[row], prev = uint8_t(cur ^ 1u);
            const uint32_t* stamp = stamps + 2 * uint64_t(row);
            // The two stamps are compared with each other. Stamps 8 and 7 pass; 8 and 5 do not,
            // since the difference would span three Updates. The unsigned addition also holds when
            // the stamp wraps to 0.
            if (stamp[cur] != stamp[prev] + 1)
                continue;
            const fVector3& a = transforms[2 * uint64_t(row) + cur].position;
            const fVector3& b = transforms[2 * uint64_t(row) + prev].position;
            // The comparison is exact, without a tolerance, and looks at position only; a pure
            // rotation adds no entry.
            if (a.X() == b.X() && a.Y() == b.Y() && a.Z() == b.Z())
                continue;
            float* v = velocity + 3 * uint64_t(row);
            // A displacement between two reports, not divided by any time step.
            v[0] = a.X() - b.X();
            v[1] = a.Y() - b.Y();
            v[2] = a.Z() - b.Z();
            if (message)
                message->list->Append(m_rows.StreamAs<EntityID>(kEntity)[row], v);
        }
        if (message)
        {
            // The count is read before Post hands the message over. An empty list is posted as
            // well.
            m_lastListed = message->list->Count();
            ++m_posts;
            m_messaging->Post(message);
        }
        else
            ++m_skippedPosts;
    }
    // Advances on every call, even without rows or a report, so that missed reports show up as
    // gaps between stamps.
    ++m_frame;
}
