// World descriptions by reference and by walking every loaded resource of a context.
#include "application/WorldDescriptions.h"

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <cstring>
#include <strings.h>

namespace
{
// Looks up world descriptions by two routes. Find resolves one name through a reference, with
// "park" becoming the key "park:world", and IsAvailable asks whether Find got data. List walks the
// context's resources with a visitor that collects matching names, and FindContaining filters what
// List returns. Without a context, lookups fail and listings add nothing.
fStringA DescriptionKey(const char* name)
{
    return String::Format("%s:%s", name ? name : "", WorldDescriptions::kExtension);
}

class DescriptionNames final : public ResourceEnumerator
{
public:
    // Only resources whose data is in memory: the same test as availability.
    void VisitResource(const char* name, const char*, void* data, ResourceTypeDesc* type) override
    {
        if (name && data && type && strcasecmp(type->Name().CStr(), WorldDescriptions::kTypeName) == 0)
            names.Insert(fStringA(name));
    }
    // The set sorts the names and drops duplicates, so List can append them just as it walks them.
    fTreeSet<fStringA> names;
};
} // namespace

namespace WorldDescriptions
{
bool IsAvailable(ResourceProvider* resources, const char* name)
{
    return Find(resources, name) != nullptr;
}

void* Find(ResourceProvider* resources, const char* name)
{
    if (!resources)
        return nullptr;
    ResourceReference reference(DescriptionKey(name), resources);
    return reference.Data();
}

void List(ResourceProvider* resources, fArray<fStringA>& names)
{
    if (!resources)
        return;
    DescriptionNames visitor;
    resources->EnumerateResources(visitor, fStringA());
    for (const auto& node : visitor.names)
        names.PushBack(node.key);
}

void FindContaining(ResourceProvider* resources, fArray<fStringA>& names, const char* text)
{
    // List appends, so a separate array keeps names already in the caller's array out of the
    // filter.
    fArray<fStringA> all;
    List(resources, all);
    const uint64_t needle = text ? strlen(text) : 0;
    for (const fStringA& name : all)
    {
        // The result is a position: 0 is a match at the very start, and a negative value means no
        // match.
        if (fStringFindNoCase(name.CStr(), 0, name.Length(), text ? text : "", needle) >= 0)
            names.PushBack(name);
    }
}
} // namespace WorldDescriptions
