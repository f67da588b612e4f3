// The type record and the type registry (a red-black tree keyed by unsigned type key).
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace
{
using TypeRegistry = fTreeMap<uint32_t, ResourceTypeDesc*>;

// The tree is built in this static storage by placement new, so creating the registry takes no
// heap block for the tree object itself. The pointer and the count below start as constants, so a
// type constructed during another file's static initialisation can already register.
alignas(TypeRegistry) unsigned char g_typeRegistryStorage[sizeof(TypeRegistry)];
TypeRegistry* g_typeRegistry = nullptr;
uint32_t g_registryUses = 0;

bool EqualNoCase(const fStringA& a, const fStringA& b)
{
    // Strings that share one block hold the same text, so the comparison ends here without reading
    // it.
    if (a.BlockAddress() == b.BlockAddress())
        return true;
    return a.Length() == b.Length() && strcasecmp(a.CStr(), b.CStr()) == 0;
}
} // namespace

uint32_t ResourceHash(const char* text) { return text ? ResourceHash(text, std::strlen(text)) : 5381u; }

void ResourceTypeRegistryAddUse()
{
    // Only the step from 0 to 1 builds the tree. The count is a plain integer with no lock here,
    // so callers must not add or release uses concurrently.
    if (g_registryUses++ == 0)
        g_typeRegistry = ::new (g_typeRegistryStorage) TypeRegistry();
}

void ResourceTypeRegistryReleaseUse()
{
    // A release without a matching use is ignored, which keeps the unsigned count from wrapping
    // below 0.
    if (g_registryUses == 0)
        return;
    if (--g_registryUses == 0)
    {
        g_typeRegistry->~TypeRegistry();
        g_typeRegistry = nullptr;
    }
}

uint32_t ResourceTypeRegistryUseCount() { return g_registryUses; }
uint64_t ResourceTypeRegistrySize() { return g_typeRegistry ? g_typeRegistry->Size() : 0; }

ResourceTypeDesc* ResourceTypeDetail::FirstType(const void*& cursor)
{
    if (!g_typeRegistry || g_typeRegistry->IsEmpty())
        return nullptr;
    TypeRegistry::Node* n = g_typeRegistry->Begin();
    cursor = n;
    return n->value;
}

ResourceTypeDesc* ResourceTypeDetail::NextType(const void*& cursor)
{
    // The cursor is the node just visited, and its successor is looked up only after the visitor
    // returns. A visitor that erased that node would leave this step reading a dead one.
    fRBNode* next = RedBlackTree::Next(static_cast<const fRBNode*>(cursor));
    if (next == g_typeRegistry->End())
        return nullptr;
    cursor = next;
    return static_cast<TypeRegistry::Node*>(next)->value;
}

// Hashes the pieces in sequence, giving the same value as hashing the joined text: category
// "Kestro", name "SplineRes", extension "spl" and version 1 give the hash of
// "Kestro:SplineRes:spl:1". Letter case does not affect the key.
uint32_t ResourceTypeDesc::ComputeTypeKey(const fStringA& category, const fStringA& name,
                                          const fStringA& lowerExtension, uint32_t version)
{
    // A 32-bit version has at most ten digits, so the text and its terminator fit and n is the
    // full length.
    char digits[16];
    const int n = snprintf(digits, sizeof(digits), "%u", version);
    uint32_t h = ResourceHash(category.CStr(), category.Length());
    h = ResourceHashContinue(h, ":", 1);
    h = ResourceHashContinue(h, name.CStr(), name.Length());
    h = ResourceHashContinue(h, ":", 1);
    h = ResourceHashContinue(h, lowerExtension.CStr(), lowerExtension.Length());
    h = ResourceHashContinue(h, ":", 1);
    return ResourceHashContinue(h, digits, size_t(n));
}

ResourceTypeDesc::ResourceTypeDesc(const char* category, const char* name, uint32_t version,
                                   const fStringA& extension)
    : ResourceTypeDesc(fStringA(category), fStringA(name), version, extension)
{
}

ResourceTypeDesc::ResourceTypeDesc(const fStringA& category, const fStringA& name, uint32_t version,
                                   const fStringA& extension)
    : m_category(category), m_name(name), m_version(version), m_extension(extension.ToLower()), m_self(this)
{
    m_extensionHash = ResourceHash(m_extension.CStr(), m_extension.Length());
    m_typeKey = ComputeTypeKey(m_category, m_name, m_extension, m_version);
    Register();
}

void ResourceTypeDesc::Register()
{
    // The use comes first because it may create the tree that the insert needs. A duplicate takes
    // one too, matching the release in its destructor.
    ResourceTypeRegistryAddUse();
    // A duplicate key keeps the first record; the insert leaves an existing node alone.
    g_typeRegistry->Insert(m_typeKey, this);
}

ResourceTypeDesc::~ResourceTypeDesc()
{
    ResourceArchiveRegistryForgetType(this);
    // Only this record's own node goes: a record that lost a duplicate registration must not
    // unregister the type that won the key.
    if (g_typeRegistry)
    {
        TypeRegistry::Node* n = g_typeRegistry->Find(m_typeKey);
        if (n != g_typeRegistry->End() && n->value == this)
            g_typeRegistry->Erase(n);
    }
    // Released last: this may be the final use, which destroys the tree searched above.
    ResourceTypeRegistryReleaseUse();
}

ResourceTypeLoaderBase* ResourceTypeDesc::CreateLoader(const char* entryName, void* data, ResourceTypeDesc* archiveType)
{
    // The entry name is dropped and the data passed twice. A type that overrides neither method
    // gets a null loader.
    return CreateLoaderForData(data, data, archiveType);
}

ResourceTypeLoaderBase* ResourceTypeDesc::CreateLoaderForData(void* data, void* sameData, ResourceTypeDesc* archiveType)
{
    return nullptr;
}

fStringA ResourceTypeDesc::MakeSymbolKey(const char* name) const
{
    // A null name counts as empty, giving just ":" and the extension. For "rail" and "spl" the
    // size is 4 + 1 + 3 = 8, with the colon at index 4.
    const size_t nameLength = name ? std::strlen(name) : 0;
    const size_t extLength = m_extension.Length();
    // Built in place in the new string: no scratch copy beyond the result itself.
    fStringA out;
    if (!out.Resize(nameLength + 1 + extLength))
        return fStringA();
    char* text = out.MutableText();
    if (!text)
        return fStringA();
    if (nameLength)
        std::memcpy(text, name, nameLength);
    text[nameLength] = ':';
    if (extLength)
        std::memcpy(text + nameLength + 1, m_extension.CStr(), extLength);
    return out;
}

fStringA ResourceTypeDesc::MakeResourceName(const fStringA& symbol) const { return MakeSymbolKey(symbol.CStr()); }

ResourceTypeDesc* FindTypeByKey(uint32_t typeKey)
{
    if (!g_typeRegistry)
        return nullptr;
    ResourceTypeDesc** t = g_typeRegistry->FindValue(typeKey);
    return t ? *t : nullptr;
}

ResourceTypeDesc* FindType(const fStringA& category, const fStringA& name, const fStringA& extension, uint32_t version)
{
    ResourceTypeDesc* found = nullptr;
    // The walk cannot stop early, so the test of found keeps the first match and skips the string
    // comparisons for the types after it.
    ForEachResourceType([&](ResourceTypeDesc* t) {
        if (!found && t->Version() == version && EqualNoCase(t->Category(), category) && EqualNoCase(t->Name(), name)
            && EqualNoCase(t->Extension(), extension))
            found = t;
    });
    return found;
}
