// Finds a component's SpecDef resource in a resource context and gives the component manager base
// the feature lists of its ComponentSpec. Used on the thread that sets the managers up.
#pragma once

#include "kestro/src/core/entity/ComponentManagerServices.h"

struct ComponentSpec;
class ResourceProvider;

class SpecDefResolver final : public Entity::ComponentSpecResolver
{
public:
    // The features stay valid until the next call, and their names while the resource is loaded.
    const Entity::SpecDefFeatures* ResolveSpecDef(ResourceContext* context, const fStringA& resourceName) override;

    // The ComponentSpec of a loaded "<name>:specdef" resource, or null.
    static const ComponentSpec* FindSpec(ResourceProvider* provider, const fStringA& resourceName);

private:
    Entity::SpecDefFeatures m_features;
};
