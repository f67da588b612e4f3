// Registration of the language pack map type and the lookup of the default map.
#include "kestro/src/core/content/LanguagePackMapType.h"

#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <new>

// Keeps the single type object that describes language pack maps to the resource system;
// FindDefault needs it to build the lookup key, so it finds nothing before Register or after
// Unregister.
LanguagePackMapType* LanguagePackMapType::s_instance = nullptr;

LanguagePackMapType::LanguagePackMapType()
    : frXMLTypeDesc(fStringA("Kestro"), fStringA("LanguagePackMap"), 2, fStringA("languages"), false)
{
    SetDataLayout(sizeof(LanguagePackMap), &LanguagePackMap::CheckData);
}

void LanguagePackMapType::Register()
{
    if (!s_instance)
        s_instance = new (std::nothrow) LanguagePackMapType();
}

void LanguagePackMapType::Unregister()
{
    LanguagePackMapType* t = s_instance;
    // Cleared before the delete, so Get no longer hands out the object while it is being
    // destroyed.
    s_instance = nullptr;
    delete t;
}

const LanguagePackMap* LanguagePackMapType::FindDefault(ResourceProvider* context)
{
    if (!s_instance || !context)
        return nullptr;
    const fStringA name = s_instance->MakeSymbolKey("Default");
    // Held over both the lookup and the read of the entry's data pointer.
    ResourceLockScope lock;
    const ResourceEntry* entry = LookupInProvider(context, name, SymbolHash(name));
    return entry ? static_cast<const LanguagePackMap*>(entry->Data()) : nullptr;
}
