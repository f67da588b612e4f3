// What the render component table hands the backend's model slot: the add payload of a "Model"
// record and the slot's interface for it. Render thread only.
#pragma once

#include "render/views/SceneGraphBackend.h"

#include <cstdint>

class ResourceProvider;

struct ModelAddPayload
{
    uint16_t modelName;  // symbol id, held by the component's row while the record lives
    ResourceProvider* context;
    uint8_t uniqueMaterials;
    float scale;
};

// The backend's kModels sub-system as the "Model" records reach it.
class SceneModelSubSystem : public SceneGraphSubSystem
{
public:
    virtual void AddModels(const uint32_t* handles, const ModelAddPayload* payloads, uint32_t count) = 0;
    virtual void RemoveModels(const uint32_t* handles, uint32_t count) = 0;
};
