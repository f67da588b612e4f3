// SpecDef features for the component manager base.
#include "data/spec/SpecDefResolver.h"

#include "data/spec/ComponentSpec.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"

// Looks a SpecDef record up by name and passes its feature lists on: ResolveSpecDef fills the
// single m_features member from the record and returns its address, so each successful call
// overwrites the result of the one before.
const ComponentSpec* SpecDefResolver::FindSpec(ResourceProvider* provider, const fStringA& resourceName)
{
    if (!provider)
        return nullptr;
    ResourceReference reference(resourceName, provider);
    return static_cast<const ComponentSpec*>(reference.Data());
}

const Entity::SpecDefFeatures* SpecDefResolver::ResolveSpecDef(ResourceContext* context, const fStringA& resourceName)
{
    const ComponentSpec* spec = FindSpec(context, resourceName);
    // On a miss m_features keeps the previous lists, so only the returned null tells the caller.
    if (!spec)
        return nullptr;
    static_assert(uint32_t(Entity::SpecDefFeatures::ListCount) == uint32_t(ComponentSpec::FeatureListCount),
                  "one feature list per kind");
    for (uint32_t l = 0; l < ComponentSpec::FeatureListCount; ++l)
    {
        m_features.counts[l] = spec->featureCounts[l];
        m_features.names[l] = spec->features[l];
    }
    return &m_features;
}
