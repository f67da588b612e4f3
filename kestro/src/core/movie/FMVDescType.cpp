// Registration of the movie description type and the lookup of descriptions by name.
#include "kestro/src/core/movie/FMVDescType.h"

#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <new>

FMVDescType* FMVDescType::s_instance = nullptr;

FMVDescType::FMVDescType() : frXMLTypeDesc(fStringA("Kestro"), fStringA("FMVDesc"), 1, fStringA("fmvdesc"), false) {}

void FMVDescType::Register()
{
    // A failed allocation leaves the pointer null, so a later call tries again.
    if (!s_instance)
        s_instance = new (std::nothrow) FMVDescType();
}

void FMVDescType::Unregister()
{
    FMVDescType* t = s_instance;
    // The shared pointer is cleared before the delete, so Get() does not hand out the type while
    // it is being destroyed.
    s_instance = nullptr;
    delete t;
}

const FMVDesc* FMVDescContextResolver::Resolve(void* context, const fStringA& referenceName)
{
    if (!FMVDescType::Get() || !context)
        return nullptr;
    ResourceLockScope lock;
    // The cast is unchecked: any non-null context must really be a ResourceProvider. An unknown
    // name gives a null entry, passed on as null.
    const ResourceEntry* entry =
        LookupInProvider(static_cast<ResourceProvider*>(context), referenceName, SymbolHash(referenceName));
    return entry ? static_cast<const FMVDesc*>(entry->Data()) : nullptr;
}
