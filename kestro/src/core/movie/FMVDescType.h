// The "FMVDesc" resource type (category "Kestro", version 1, extension "fmvdesc"): an XML-described
// type whose data is an FMVDesc read in place. It also resolves the movie player's descriptions
// by reference name in the context the player was given.
#pragma once

#include "kestro/src/core/movie/FMVDesc.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"

class FMVDescType : public frXMLTypeDesc
{
public:
    // Called by the engine's resource-type registration; later calls do nothing. The pointer
    // stays null when memory ran out.
    static void Register();
    static void Unregister();
    static FMVDescType* Get() { return s_instance; }

private:
    FMVDescType();
    static FMVDescType* s_instance;
};

// Resolves "<movie>:fmvdesc" in a ResourceProvider; null when the type is not registered, the
// context is null or no loaded resource has that name.
class FMVDescContextResolver final : public FMVDescResolver
{
public:
    const FMVDesc* Resolve(void* context, const fStringA& referenceName) override;
};
