// What the render component table hands the backend's model slot: the add payload of a "Model"
// record and the slot's interface for it. Render thread only.
#pragma once

#include "render/views/SceneGraphBackend.h"

#include <cstdint>

class ResourceProvider;
struct frSpeedTreeInstance;
namespace Resource
{
class AssetPackage;
}

struct ModelAddPayload
{
    uint16_t modelName;  // symbol id, held by the component's row while the record lives
    ResourceProvider* context;
    uint8_t uniqueMaterials;
    float scale;
};

// The add payload of a "SpeedTree" record: the package holds one reference until the record is
// applied; the kit instance is the render side's from then on.
struct SceneTreeAddPayload
{
    Resource::AssetPackage* package;
    frSpeedTreeInstance* instance;
};
static_assert(sizeof(SceneTreeAddPayload) == 16, "tree payloads are 16 bytes");

// The bounding sphere of a named model in its own space, or false when the name resolves to none.
class ModelBoundsSource
{
public:
    virtual bool FindModelSphere(uint16_t nameSymbol, ResourceProvider* context, float centre[3], float* radius) = 0;

protected:
    ~ModelBoundsSource() = default;
};

// The backend's kModels sub-system as the "Model" records reach it.
class SceneModelSubSystem : public SceneGraphSubSystem
{
public:
    // Where the models it draws come from, for the spheres of their bounding volumes; any thread.
    virtual ModelBoundsSource* ModelBounds() { return nullptr; }
    virtual void AddModels(const uint32_t* handles, const ModelAddPayload* payloads, uint32_t count) = 0;
    virtual void RemoveModels(const uint32_t* handles, uint32_t count) = 0;
    // Rows of trees; false when the slot keeps no trees (the caller gives the kit instances back).
    virtual bool AddTrees(const uint32_t*, const SceneTreeAddPayload*, uint32_t) { return false; }
    // Rows holding a tree; any thread.
    virtual uint32_t TreeCount() const { return 0; }
};
