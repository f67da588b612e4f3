// The model data the track mesh definition reads: a model's vertices in model space (its root
// transform applied) and its bones' model-space transforms. Both faces answer "none" for what
// is not loaded or not there; the definition then leaves that piece out.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <vector>

class ResourceProvider;

namespace Game::TrackLib
{
class TrackModelSource
{
public:
    // Appends the model's vertices (lane 3 = 1); false when the model is not loaded.
    virtual bool GetModelVertices(EntityID entity, const char* model, std::vector<fVector4>& out) const = 0;
    // The model's drawn form, its "model2" record; null when it has none (the part then draws
    // nothing).
    virtual const void* FindDrawnModel(EntityID entity, const char* model) const
    {
        (void)entity;
        (void)model;
        return nullptr;
    }
    // Where the drawn parts' materials are named (null: they draw with the default material).
    virtual ResourceProvider* MaterialResources(EntityID entity) const
    {
        (void)entity;
        return nullptr;
    }

protected:
    ~TrackModelSource() = default;
};

// A model's bone by name as a model-space transform. The animation runtime answers it; until
// then worlds have none.
class TrackModelBones
{
public:
    virtual bool FindBoneModelTransform(EntityID entity, const char* model, const char* bone, fTransform& out) const = 0;

protected:
    ~TrackModelBones() = default;
};
} // namespace Game::TrackLib
