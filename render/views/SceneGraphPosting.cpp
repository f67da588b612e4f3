// Named view parameters and visibility providers posted to the render side.
#include "render/views/SceneGraphPosting.h"

#include "kestro/src/core/world/MessagingManager.h"
#include "render/core/fRenderParameterValues.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"

#include <climits>

namespace
{
// Checks each request, builds the parameter object or finds the handles it needs, and passes one
// message to the messaging manager. The highlight and UI colour setters pick a name from these
// tables by index and end in PostParameter, which takes over the parameter whether or not a
// message results. Visibility providers go another way: entity and provider are resolved to
// handles first, and a refusal comes back as a code that ProviderError can turn into text. Nothing
// is kept between calls.
const char* const kHighlightBehaviourNames[4] = {"View.Highlight.Behaviour.Channel0", "View.Highlight.Behaviour.Channel1",
                                                 "View.Highlight.Behaviour.Channel2", "View.Highlight.Behaviour.Channel3"};
const char* const kHighlightEdgeNames[4] = {"View.Highlight.Colours.Edge.Channel0", "View.Highlight.Colours.Edge.Channel1",
                                            "View.Highlight.Colours.Edge.Channel2", "View.Highlight.Colours.Edge.Channel3"};
const char* const kHighlightFillNames[4] = {"View.Highlight.Colours.Fill.Channel0", "View.Highlight.Colours.Fill.Channel1",
                                            "View.Highlight.Colours.Fill.Channel2", "View.Highlight.Colours.Fill.Channel3"};
const char* const kUIColourNames[4] = {"View.Bindings.UIColour0", "View.Bindings.UIColour1", "View.Bindings.UIColour2",
                                       "View.Bindings.UIColour3"};

// The colour must point to four readable floats, which are copied before the parameter is built.
bool PostColourVector(Messaging::Manager* messaging, const char* name, const float colour[4])
{
    fRenderParameterVec4 v;
    v.x = colour[0];
    v.y = colour[1];
    v.z = colour[2];
    v.w = colour[3];
    return SceneGraphPosting::PostParameter(messaging, new fRenderParameterVector4(name, v, {}, {}, true));
}
} // namespace

// The caller gives up the parameter in both outcomes and must not use or delete it after a false
// result.
bool SceneGraphPosting::PostParameter(Messaging::Manager* messaging, fRenderParameter* parameter)
{
    SceneGraphParameterChange* m = parameter ? SceneGraphParameterChange::Create(messaging, parameter) : nullptr;
    if (!m)
    {
        // Deleting null does nothing, so this branch serves both a null parameter and a failed
        // Create.
        delete parameter;
        return false;
    }
    messaging->Post(m);
    return true;
}

bool SceneGraphPosting::PostParameterBlend(Messaging::Manager* messaging, fRenderParameter* first, fRenderParameter* second,
                                           float value)
{
    SceneGraphParameterChange* m =
        first && messaging ? messaging->Create<SceneGraphParameterChange>(1u, first, second, value) : nullptr;
    if (!m)
    {
        // Both are freed even if only one was given, so a null first does not leak the second.
        delete first;
        delete second;
        return false;
    }
    messaging->Post(m);
    return true;
}

bool SceneGraphPosting::SetHighlightBehaviour(Messaging::Manager* messaging, uint32_t channel, int32_t value)
{
    // Tested before the allocation, so a refused channel has nothing to free.
    if (channel >= 4)
        return false;
    // The limits span all of int32_t, so they exclude no value.
    return PostParameter(messaging, new fRenderParameterInt(kHighlightBehaviourNames[channel], value, INT32_MIN, INT32_MAX, true));
}

bool SceneGraphPosting::SetHighlightEdgeColour(Messaging::Manager* messaging, uint32_t channel, const float colour[4])
{
    // The && stops before the table is indexed: channel 4 returns false without reading past the
    // last name.
    return channel < 4 && PostColourVector(messaging, kHighlightEdgeNames[channel], colour);
}

bool SceneGraphPosting::SetHighlightFillColour(Messaging::Manager* messaging, uint32_t channel, const float colour[4])
{
    return channel < 4 && PostColourVector(messaging, kHighlightFillNames[channel], colour);
}

// The value comes before the index here, while the highlight setters take the channel first. Both
// are uint32_t, so swapped arguments still compile.
bool SceneGraphPosting::SetUIColourBinding(Messaging::Manager* messaging, uint32_t value, uint32_t index)
{
    if (index >= 4)
        return false;
    return PostParameter(messaging, new fRenderParameterColour(kUIColourNames[index], value, 0u, 0xFFFFFFFFu, true));
}

SceneGraphPosting::ProviderResult SceneGraphPosting::SetVisibilityProvider(Messaging::Manager* messaging,
                                                                           const RenderComponentTable& table,
                                                                           const BoundingVolumeComponentManager* volumes,
                                                                           EntityID entity, EntityID provider)
{
    if (entity == 0)
        return ProviderResult::NullEntity;
    const RenderTransformID handle = table.FindHandle(entity);
    if (handle == kNoRenderTransform)
        return ProviderResult::NotInSceneGraph;
    // Stays at kNoGroup when the provider is 0, and that is what unbinds the entity.
    uint32_t group = VisibilityBindingMessage::kNoGroup;
    if (provider != 0)
    {
        // A null volumes manager counts as a provider without a bounding volume, so the call is
        // refused instead of being posted as an unbind.
        group = volumes ? volumes->FindHandle(provider) : BoundingVolumeComponentManager::kNoHandle;
        if (group == BoundingVolumeComponentManager::kNoHandle)
            return ProviderResult::NoBoundingVolume;
    }
    VisibilityBindingMessage* m = VisibilityBindingMessage::Create(messaging, handle, group);
    if (!m)
        return ProviderResult::NoMessage;
    messaging->Post(m);
    return ProviderResult::Posted;
}

// Posted and NoMessage both give null, so a null text does not prove that the binding was posted.
// The texts are literals and must not be freed.
const char* SceneGraphPosting::ProviderError(ProviderResult result)
{
    switch (result)
    {
    case ProviderResult::NullEntity:
        return "SetVisibilityProvider: Null entityID (0) specified";
    case ProviderResult::NotInSceneGraph:
        return "SetVisibilityProvider: Entity is not in the scene graph";
    case ProviderResult::NoBoundingVolume:
        return "SetVisibilityProvider: Entity has no bounding volume";
    default:
        return nullptr;
    }
}
