// Values for a prefab's public properties that travel with a creation request, addressed by
// property path: the child names, each followed by '/', in front of the property name. While an
// entity tree is built the source follows the builder: its prefix names the node being built and
// its node scope answers the node's own properties when no value was given.
#pragma once

#include "data/spec/PublicPropertySource.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Kestro::PrefabRes
{
struct PublicPropertyBlock;
}

namespace Prefabs
{
// Type tags: bits 0-3 the value kind, bit 4 array, bits 5-14 the element count; 0 = look it up.
enum PropertyValueKind : uint16_t
{
    PropertyLookUp = 0,
    PropertyBool = 1,
    PropertyInteger = 2,
    PropertyFloat = 3,
    PropertyString = 4,
    PropertyVector2 = 5,
    PropertyVector3 = 6,
    PropertyEntity = 7,
};
constexpr uint16_t kPropertyArrayBit = 0x10;
constexpr uint16_t kFirstStamp = 0x8000;
inline uint16_t PropertyArrayTag(uint16_t kind, uint32_t count)
{
    return uint16_t(kind | kPropertyArrayBit | (count & 0x3FF) << 5);
}

// Tags below 0x8000 in the name map say the source may hold a value under a path ending in that
// name; higher tags are stamps of the node whose public property the name is.
class PropertyValueSource : public PublicPropertySource
{
public:
    LuaRef GetValue(const char* name, uint16_t tag, Kestro::Lua::lua_State* L) const override;
    virtual LuaRef Lookup(const char* path, uint16_t tag, Kestro::Lua::lua_State* L) const = 0;
    virtual bool ContainsPath(const char* path, uint16_t tag) const = 0;

    // The prefix grows by the child's name and '/'; the previous prefix is given back for RestorePrefix.
    fStringA EnterChild(const char* child);
    void RestorePrefix(const fStringA& previous) { m_prefix = previous; }
    const fStringA& Prefix() const { return m_prefix; }
    // Attaches the node being built (null without public properties) and stamps its names.
    void StampNodeProperties(const PublicPropertySource* node);

protected:
    // Enters the path's last component with tag 0 unless it is there already with a value tag.
    void EnterValueName(const char* path);

private:
    void SetTag(const char* name, uint16_t tag);

    fStringA m_prefix;
    const PublicPropertySource* m_node = nullptr;
    uint16_t m_stamp = kFirstStamp;
    // The map's keys point at these copies: stamped names outlive the node scope they came from.
    fArray<fStringA> m_keyTexts;
};

// Typed values set by engine and game code.
class PropertyValues : public PropertyValueSource
{
public:
    PropertyValues() = default;

    void SetBool(const char* path, bool value);
    void SetInteger(const char* path, int64_t value);
    void SetFloat(const char* path, float value);
    void SetString(const char* path, const char* value);
    // The same for a path already held as an engine string (path network and ride code).
    void SetString(const fStringA& path, const char* value);
    void SetVector2(const char* path, float x, float y);
    void SetVector3(const char* path, const fVector3& value);
    void SetEntity(const char* path, EntityID value);
    // An entity given by path, resolved when the entity is built.
    void SetEntityPath(const char* path, const char* entityPath);
    // An array of count elements of one kind; the elements are set with SetArrayElement.
    void SetArray(const char* path, uint16_t kind, uint32_t count);
    template <typename Set>
    void SetArrayElement(const char* path, uint32_t index, Set set)
    {
        set(String::Format("%u/%s", index, path));
    }
    // Records the path's tag and enters its last component in the name map.
    void SetPropertyType(const char* path, uint16_t tag);

    LuaRef Lookup(const char* path, uint16_t tag, Kestro::Lua::lua_State* L) const override;
    bool ContainsPath(const char* path, uint16_t tag) const override;

    // The typed stores, by path.
    fHashMap<fStringA, uint16_t> types;
    fHashMap<fStringA, uint8_t> bools;
    fHashMap<fStringA, int64_t> integers;
    fHashMap<fStringA, float> floats;
    fHashMap<fStringA, fStringA> strings;
    fHashMap<fStringA, fVector2> vector2s;
    fHashMap<fStringA, fVector3> vector3s;
    fHashMap<fStringA, EntityID> entities;
};

// The values of a script table whose keys are property paths.
class LuaPropertyValues final : public PropertyValueSource
{
public:
    explicit LuaPropertyValues(const LuaRef& table);

    LuaRef Lookup(const char* path, uint16_t tag, Kestro::Lua::lua_State* L) const override;
    bool ContainsPath(const char* path, uint16_t tag) const override;

private:
    LuaRef m_table;
};

// Bit m for component slot m of the node (the Transform's slot is the component count) when a
// property feeding it has a value in the source; 0 without a source.
uint64_t ComputeOverrideMask(const Kestro::PrefabRes::PublicPropertyBlock* block, const PropertyValueSource* source);
} // namespace Prefabs
