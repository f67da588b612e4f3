// Scene-graph message construction and the counted visibility records.
#include "render/views/SceneGraphMessages.h"

#include "kestro/src/core/world/MessagingManager.h"

#include <cstring>

namespace
{
// Each size is taken with sizeof, so adding a field to one of these classes needs no edit here.
const Messaging::MessageSizeDeclaration g_sgModifyFlagsSize(kMsg_ModifyFlagsMessage, sizeof(ModifyFlagsMessage));
const Messaging::MessageSizeDeclaration g_sgBindingSize(kMsg_VisibilityBindingMessage, sizeof(VisibilityBindingMessage));
const Messaging::MessageSizeDeclaration g_sgParameterSize(kMsg_SceneGraphParameterChange, sizeof(SceneGraphParameterChange));
const Messaging::MessageSizeDeclaration g_sgVisibilitySize(kMsg_VisibilityMessage, sizeof(VisibilityMessage));
const Messaging::MessageSizeDeclaration g_sgCullingSize(kMsg_CullingMessage, sizeof(CullingMessage));
const Messaging::MessageSizeDeclaration g_sgViewportSize(kMsg_CameraViewportUpdate, sizeof(CameraViewportUpdate));
const Messaging::MessageSizeDeclaration g_sgPropertySize(kMsg_CameraPropertyUpdate, sizeof(CameraPropertyUpdate));
} // namespace

// A null manager and a failed creation both give false, and in either case nothing is posted.
bool ModifyFlagsMessage::Post(Messaging::Manager* messaging, uint32_t handle, uint32_t value, uint32_t mask)
{
    ModifyFlagsMessage* m = messaging ? messaging->Create<ModifyFlagsMessage>(handle, value, mask) : nullptr;
    if (m)
        messaging->Post(m);
    // Only the pointer is compared here; the message itself is not read again once it has been
    // handed to Post.
    return m != nullptr;
}

// Creates without posting, so a non-null result is still the caller's to post.
VisibilityBindingMessage* VisibilityBindingMessage::Create(Messaging::Manager* messaging, uint32_t handle, uint32_t group)
{
    return messaging ? messaging->Create<VisibilityBindingMessage>(handle, group) : nullptr;
}

// Kind, second parameter and value start as 0, null and 0.0f. On a null result no message holds
// the parameter, so it stays with the caller.
SceneGraphParameterChange* SceneGraphParameterChange::Create(Messaging::Manager* messaging, fRenderParameter* first)
{
    return messaging ? messaging->Create<SceneGraphParameterChange>(0u, first, nullptr, 0.0f) : nullptr;
}

void VisibilityRecord::Release(VisibilityRecord* record)
{
    // fetch_sub returns the count before the decrement: with two holders the first release reads 2
    // and leaves the record, the second reads 1 and deletes it. Acquire-release ordering makes the
    // other holders' writes visible before the delete.
    if (record && record->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete record;
}

// The message adds its own reference, taking a fresh record from 1 to 2, so the caller must still
// release the one it holds.
VisibilityMessage* VisibilityMessage::Create(Messaging::Manager* messaging, uint32_t subset, VisibilityRecord* record)
{
    return messaging ? messaging->Create<VisibilityMessage>(subset, record) : nullptr;
}

// An array added to the class must be emptied here too, or a reused message would carry its
// previous volumes.
void CullingMessage::Reset(uint8_t s)
{
    subset = s;
    spheres.Erase(spheres.begin(), spheres.end());
    frusta.Erase(frusta.begin(), frusta.end());
    convexVolumes.Erase(convexVolumes.begin(), convexVolumes.end());
    boxes.Erase(boxes.begin(), boxes.end());
}

CullingMessage* CullingMessage::Acquire(Messaging::Manager* messaging, uint8_t subset)
{
    if (!messaging)
        return nullptr;
    // An unknown type or no kept message falls through to a new one.
    if (const MessageTypeInfo* type = messaging->FindType(kCode))
        if (auto* kept = static_cast<CullingMessage*>(messaging->TakeKeptMessage(type->typeIndex)))
        {
            kept->Reset(subset);
            return kept;
        }
    return messaging->Create<CullingMessage>(subset);
}

bool CameraViewportUpdate::Post(Messaging::Manager* messaging, uint32_t handle, const float viewportMin[2],
                                const float viewportMax[2])
{
    CameraViewportUpdate* m = messaging ? messaging->Create<CameraViewportUpdate>(handle, viewportMin, viewportMax) : nullptr;
    if (m)
        messaging->Post(m);
    return m != nullptr;
}

bool CameraPropertyUpdate::PostFloat(Messaging::Manager* messaging, uint32_t handle, uint32_t property, float value)
{
    uint32_t bits;
    // Copies the bit pattern, since one field serves both kinds: 1.0f is stored as 0x3F800000,
    // where a cast would store 1.
    std::memcpy(&bits, &value, sizeof bits);
    CameraPropertyUpdate* m = messaging ? messaging->Create<CameraPropertyUpdate>(handle, property, bits) : nullptr;
    if (m)
        messaging->Post(m);
    return m != nullptr;
}

bool CameraPropertyUpdate::PostInt(Messaging::Manager* messaging, uint32_t handle, uint32_t property, int32_t value)
{
    // The cast is undone by IntValue: -1 travels as 0xFFFFFFFF.
    CameraPropertyUpdate* m = messaging ? messaging->Create<CameraPropertyUpdate>(handle, property, uint32_t(value)) : nullptr;
    if (m)
        messaging->Post(m);
    return m != nullptr;
}

// Meaningful only for a value posted with PostFloat; nothing in the message checks this, so the
// reader must choose by property.
float CameraPropertyUpdate::FloatValue() const
{
    float value;
    std::memcpy(&value, &valueBits, sizeof value);
    return value;
}
