// Adding and removing "Model" components of the stand-in the way the entity manager does.
#pragma once

#include "render/views/ModelStandInComponentManager.h"
#include "tests/render/views/SceneGraphTestWorld.h"

// The entity gets a transform at (x, 0, 0) first when it has none.
inline bool AddStandInModel(SceneGraphTestWorld& world, ModelStandInComponentManager& models, EntityID e,
                            const ModelSpec& spec, float x)
{
    if (world.transforms.GetTransformIndex(e) == kNoTransform)
        world.AddTransform(e, 0, x, 0.0f, 0.0f);
    Entity::NativeAddBatch batch;
    batch.PushBack({e, &spec});
    return models.AddComponentsToEntities(batch, nullptr);
}

inline void RemoveStandInModel(ModelStandInComponentManager& models, EntityID e)
{
    fLiteArray<EntityID> list;
    list.PushBack(e);
    models.RemoveComponentFromEntities(list);
}
