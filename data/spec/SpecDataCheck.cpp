// Walks compiled specification data the way its readers do, one kind table lookup per field.
#include "data/spec/SpecDataCheck.h"

#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecNameList.h"

#include <cstddef>

namespace SpecDataCheck
{
namespace
{
// Decides whether compiled specification data can be read in place, following each pointer only
// after the record holding it has passed its own check. A component record goes through CheckSpec
// to CheckFieldList, which calls CheckFieldData for each field; arrays and structs lead from there
// back into CheckFieldData or CheckSpec one level deeper. The depth passed along is the only
// state, and it ends the walk on records that refer to themselves. The first failed check makes
// the whole result false.
bool CheckNameList(const ResourceDataCheck& check, const SpecNameList* const* slot)
{
    const SpecNameList* list = nullptr;
    // A null list passes, since a field need not have one; the second test keeps it from being
    // dereferenced.
    return check.Optional(slot, list) && (!list || check.TextList(&list->names, list->count, false));
}

// Field records are laid out without tail padding: a record holds up to its last member's end.
template <typename T>
bool HoldsRecord(const ResourceDataCheck& check, const void* const* slot, uint64_t bytes, const T*& out)
{
    const void* p = nullptr;
    if (!check.Pointer(slot, 1, bytes, alignof(T), p))
        return false;
    out = static_cast<const T*>(p);
    return true;
}

template <typename T>
bool CheckInteger(const ResourceDataCheck& check, const void* const* slot)
{
    const IntegerFieldData<T>* data = nullptr;
    // The order matters: data is set only once HoldsRecord succeeds, and the list slots lie inside
    // that record. The full sizeof fits here because the last member is a pointer, which leaves no
    // tail padding.
    return HoldsRecord(check, slot, sizeof(IntegerFieldData<T>), data) &&
           CheckNameList(check, &data->enumList) && CheckNameList(check, &data->flagsList);
}

template <typename T>
bool CheckPlain(const ResourceDataCheck& check, const void* const* slot)
{
    const T* data = nullptr;
    // Relies on hasDefault being T's last member and one byte wide. Vector3FieldData has it at
    // offset 12, so 13 bytes are required where sizeof would ask for 16 and refuse a record at the
    // very end of the data.
    return HoldsRecord(check, slot, offsetof(T, hasDefault) + 1, data);
}

template <typename T>
bool CheckWithText(const ResourceDataCheck& check, const void* const* slot, uint64_t bytes)
{
    const T* data = nullptr;
    const char* text = nullptr;
    // The caller passes bytes because the two text records end in different members: with 8-byte
    // pointers, 9 bytes for a string field and 10 for an entity field.
    return HoldsRecord(check, slot, bytes, data) && check.Text(&data->defaultText, text);
}

bool CheckSpec(const ResourceDataCheck& check, const ComponentSpec& spec, uint32_t depth)
{
    // Depth 16 is still accepted and 17 refused. An array of structs uses two levels: the array at
    // 0, its element at 1, the element's spec at 2.
    if (depth > kMaxStructDepth)
        return false;
    if (!CheckFieldList(check, &spec.kinds, &spec.names, &spec.fieldData, spec.propertyCount, depth))
        return false;
    for (uint32_t l = 0; l < ComponentSpec::FeatureListCount; ++l)
        if (!check.TextList(&spec.features[l], spec.featureCounts[l], false))
            return false;
    return true;
}
} // namespace

bool CheckFieldData(const ResourceDataCheck& check, int32_t kind, const void* const* slot, uint32_t depth)
{
    if (depth > kMaxStructDepth)
        return false;
    switch (kind)
    {
    case SpecKindBool: return CheckPlain<BoolFieldData>(check, slot);
    case SpecKindInt8: return CheckInteger<int8_t>(check, slot);
    case SpecKindInt16: return CheckInteger<int16_t>(check, slot);
    case SpecKindInt32: return CheckInteger<int32_t>(check, slot);
    case SpecKindInt64: return CheckInteger<int64_t>(check, slot);
    case SpecKindUInt8: return CheckInteger<uint8_t>(check, slot);
    case SpecKindUInt16: return CheckInteger<uint16_t>(check, slot);
    case SpecKindUInt32: return CheckInteger<uint32_t>(check, slot);
    case SpecKindUInt64: return CheckInteger<uint64_t>(check, slot);
    case SpecKindFloat: return CheckPlain<FloatFieldData>(check, slot);
    case SpecKindString: return CheckWithText<StringFieldData>(check, slot, offsetof(StringFieldData, mayBeMissing) + 1);
    case SpecKindVector2: return CheckPlain<Vector2FieldData>(check, slot);
    case SpecKindVector3: return CheckPlain<Vector3FieldData>(check, slot);
    case SpecKindEntity: return CheckWithText<EntityFieldData>(check, slot, offsetof(EntityFieldData, allowMissing) + 1);
    case SpecKindArray:
    {
        const ArrayFieldData* data = nullptr;
        // elementKind selects the check for elementData, so it may be read only after the record
        // is known to hold its 4 bytes.
        return HoldsRecord(check, slot, offsetof(ArrayFieldData, elementKind) + 4, data) &&
               CheckFieldData(check, data->elementKind, &data->elementData, depth + 1);
    }
    case SpecKindStruct:
    {
        const StructFieldData* data = nullptr;
        const ComponentSpec* spec = nullptr;
        // A struct field with a null spec passes, so readers must expect one.
        return HoldsRecord(check, slot, sizeof(StructFieldData), data) &&
               check.Optional(&data->spec, spec) && (!spec || CheckSpec(check, *spec, depth + 1));
    }
    // Kinds outside the enumeration have no known record size and are refused.
    default: return false;
    }
}

bool CheckComponentSpecData(const ResourceDataCheck& check, const void* data)
{
    return check.Holds(data, sizeof(ComponentSpec), alignof(ComponentSpec)) &&
           CheckSpec(check, *static_cast<const ComponentSpec*>(data), 0);
}

bool CheckNameListData(const ResourceDataCheck& check, const void* data)
{
    // The list record is data itself rather than the target of a slot, so unlike in CheckNameList
    // there is no null case that passes.
    return check.Holds(data, sizeof(SpecNameList), alignof(SpecNameList)) &&
           check.TextList(&static_cast<const SpecNameList*>(data)->names, static_cast<const SpecNameList*>(data)->count,
                          false);
}
} // namespace SpecDataCheck
