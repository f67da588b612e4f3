// Models found by name in a resource context: the "model2" record of the first loaded model set
// that holds the name. Both the render side (instances) and the "Model" stand-in (bounding
// spheres) resolve through it. Stateless: one serves every world.
#pragma once

#include "render/views/ModelStandInComponentManager.h"
#include "render/views/models/SceneGraphModelSystem.h"

class ModelArchiveLookup final : public ModelResourceLookup, public ModelBoundsSource
{
public:
    // The record stays valid while its set is loaded; null without a name, a context or the
    // model types.
    const uint8_t* FindModel(uint16_t nameSymbol, ResourceProvider* context) override;
    bool FindModelSphere(uint16_t nameSymbol, ResourceProvider* context, float centre[3], float* radius) override;

    static ModelArchiveLookup& Get();
};
