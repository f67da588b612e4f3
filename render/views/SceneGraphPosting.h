// The simulation side's posting functions of a world's scene graph: named view parameters and
// parameter blends as SceneGraphParameterChange messages, and visibility providers as bindings.
// Each call makes one message and posts it; a message the pool cannot give posts nothing (and the
// parameters it would have carried are freed). Any thread.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

class BoundingVolumeComponentManager;
class RenderComponentTable;
class fRenderParameter;
namespace Messaging
{
class Manager;
}

class SceneGraphPosting
{
public:
    // Kind 0: one parameter object, owned by the message from here on.
    static bool PostParameter(Messaging::Manager* messaging, fRenderParameter* parameter);
    // Kind 1: the first object blended toward the second by value; both owned by the message.
    static bool PostParameterBlend(Messaging::Manager* messaging, fRenderParameter* first, fRenderParameter* second,
                                   float value);

    // Channels and indices 0 to 3 pick the parameter's name; others post nothing.
    static bool SetHighlightBehaviour(Messaging::Manager* messaging, uint32_t channel, int32_t value);
    static bool SetHighlightEdgeColour(Messaging::Manager* messaging, uint32_t channel, const float colour[4]);
    static bool SetHighlightFillColour(Messaging::Manager* messaging, uint32_t channel, const float colour[4]);
    // The packed colour (alpha 24-31, red, green, blue) as a colour parameter.
    static bool SetUIColourBinding(Messaging::Manager* messaging, uint32_t value, uint32_t index);

    enum class ProviderResult
    {
        Posted,
        NullEntity,
        NotInSceneGraph,
        NoBoundingVolume,
        NoMessage,
    };
    // Binds the entity's render object to the provider's bounding volume, or unbinds it (group -1)
    // when the provider is 0. Checked in this order: the entity is not 0, it has a render handle,
    // a provider has a bounding volume.
    static ProviderResult SetVisibilityProvider(Messaging::Manager* messaging, const RenderComponentTable& table,
                                                const BoundingVolumeComponentManager* volumes, EntityID entity,
                                                EntityID provider);
    // The script error of a refused call, null for the others.
    static const char* ProviderError(ProviderResult result);
};
