// The compiled specification of a component's parameters (also the data of a SpecDef resource)
// and the operations over it: checking and compiling a ComponentSpec table, validating, writing,
// normalising and reading back parameter tables. A compiled record is immutable.
#pragma once

#include "data/spec/SpecField.h"

#include <cstdint>

class SpecFieldCompilerSet;
class SpecValueTypeSet;

struct ComponentSpec
{
    enum FeatureList : uint32_t
    {
        Provided = 0,
        Required = 1,
        RequiredOptional = 2,
        RequiredOnAnotherEntity = 3,
        FeatureListCount = 4,
    };
    uint16_t propertyCount;
    uint8_t isLuaComponent;
    uint8_t hasEntityReferences;
    uint8_t featureCounts[FeatureListCount];
    const int32_t* kinds;
    const char* const* names;
    const void* const* fieldData;
    const char* const* features[FeatureListCount];
};
static_assert(sizeof(ComponentSpec) == 64, "header, three property arrays, four feature lists");

// The feature names of the four lists, in list order.
extern const char* const kSpecFeatureListNames[ComponentSpec::FeatureListCount];

bool CheckComponentSpecTable(const SpecFieldCompilerSet& compilers, const LuaRef& table, fStringA& error);
// The table must have passed CheckComponentSpecTable.
bool SpecHasEntityReferences(const SpecFieldCompilerSet& compilers, const LuaRef& table);
// The header chunk of the record; the table must have passed CheckComponentSpecTable.
SpecBlobChunk* CompileComponentSpec(const SpecFieldCompilerSet& compilers, const LuaRef& table, SpecBlobBuilder& builder);
// Checks, compiles and flattens a table: the record in one allocation (MemFree), or null with the
// check's message.
ComponentSpec* BuildComponentSpec(const SpecFieldCompilerSet& compilers, const LuaRef& table, fStringA& error);

SpecValidation ValidateTableAgainstSpec(const SpecValueTypeSet& types, const LuaRef& value, const ComponentSpec& spec,
                                        const PublicPropertySource* sources, fStringA& error);
// An absent table writes every field's default.
void WriteTableForSpec(const SpecValueTypeSet& types, const LuaRef& table, const ComponentSpec& spec,
                       const PublicPropertySource* sources, SpecBlobChunk& chunk, SpecBlobBuilder& builder);
// The input table itself when every field was present and unchanged; else a new table with the
// specification's fields only, defaults filled in.
LuaRef NormaliseTableForSpec(const SpecValueTypeSet& types, const LuaRef& table, const ComponentSpec& spec,
                             const PublicPropertySource* sources);
LuaRef ReadStoredStruct(const SpecValueTypeSet& types, const void* address, const ComponentSpec& spec,
                        Kestro::Lua::lua_State* L);
// A parameter table written into one new block (MemFree): the native parameters of a component.
void* WriteParameterBlock(const SpecValueTypeSet& types, const LuaRef& table, const ComponentSpec& spec,
                          const PublicPropertySource* sources);

// The size and alignment of a struct of the specification's fields: members aligned in order,
// the total not padded; alignment 0 when there are none.
SpecStorageLayout GetStructLayout(const SpecValueTypeSet& types, const ComponentSpec* spec);
