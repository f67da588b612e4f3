// Components given to an entity as script tables outside any prefab, and the Transform's
// parameter block read from a script table.
#include "data/prefab/PrefabManager.h"

#include "data/prefab/PropertyValues.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecScriptValues.h"
#include "data/spec/SpecValueTypeSet.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/memory/fMemory.h"
#include "script/host/LuaSpecValue.h"
#include "script/host/binding/LuaBinding.h"

#include <new>

using namespace Kestro::Lua;

namespace Prefabs
{
namespace
{
// Tables read outside a prefab: property references have no value.
class EmptyPropertySource final : public PublicPropertySource
{
public:
    // An absent LuaRef for every name, so validation and block writing see a property reference as
    // having nothing behind it.
    LuaRef GetValue(const char*, uint16_t, lua_State*) const override { return LuaRef(); }
};

// The boxed value of class T held by the script value, or null.
template <class T>
const T* BoxedValue(const LuaRef& value)
{
    // The type is tested first, so the stack work below runs only for a value known to be
    // userdata.
    if (value.Type() != LUA_TUSERDATA)
        return nullptr;
    lua_State* L = value.State();
    value.Push(L);
    // The userdata stores a pointer to the T, hence the second dereference. The result points at
    // the script's own object and is not a copy, so callers copy the contents out while the script
    // value is still referenced.
    const T* out = LuaScript::IsType<T>(L, -1) ? *static_cast<T* const*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return out;
}

// nil gives the default; a boolean its value; false for anything else.
bool ReadFlag(const LuaRef& value, uint8_t* out)
{
    // Absent counts as true here, which is the default both flags in the transform table share. On
    // a wrong type the output is left untouched and the caller reports the error.
    if (SpecScript::IsAbsent(value))
    {
        *out = 1;
        return true;
    }
    if (value.Type() != LUA_TBOOLEAN)
        return false;
    *out = SpecScript::ToBool(value) ? 1 : 0;
    return true;
}
} // namespace

// Fills a local TransformParams and allocates only after every field has passed, so no error
// return has anything to free. On success the caller owns the returned block.
TransformParams* ReadTransformParams(const LuaRef& table, fStringA& error)
{
    TransformParams params;
    const LuaRef whole = SpecScript::GetField(table, "Transform");
    // 'Transform' wins when present: 'Position' and 'Rotation' are then not read at all, and a
    // 'Transform' of the wrong type is an error even if both of them are valid.
    if (!SpecScript::IsAbsent(whole))
    {
        const fTransformQ* t = BoxedValue<fTransformQ>(whole);
        if (!t)
        {
            error = "Expects either 'Transform' (TransformQ), or 'Position' (Vector3) and 'Rotation' (Quaternion) fields.";
            return nullptr;
        }
        params.orientation = t->orientation;
        params.position = fVector3(t->position.X(), t->position.Y(), t->position.Z(), 0.0f);
    }
    else
    {
        const LuaRef position = SpecScript::GetField(table, "Position");
        const fQuaternion* rotation = BoxedValue<fQuaternion>(SpecScript::GetField(table, "Rotation"));
        // Both fields are required; a missing 'Rotation' and one of another type both arrive here
        // as null.
        if (position.Type() != LUA_TVECTOR3 || !rotation)
        {
            error = "Expects either 'Transform' (TransformQ), or 'Position' (Vector3) and 'Rotation' (Quaternion) fields.";
            return nullptr;
        }
        float v[3];
        lua_State* L = position.State();
        position.Push(L);
        lua_tovector(L, -1, v);
        lua_pop(L, 1);
        params.position = fVector3(v[0], v[1], v[2], 0.0f);
        params.orientation = *rotation;
    }
    const LuaRef parent = SpecScript::GetField(table, "Parent");
    // A nil parent passes both tests and leaves the value that TransformParams was constructed
    // with.
    if (parent.Type() == LUA_TNUMBER)
        params.parent = EntityID(parent.ToInteger());
    else if (!SpecScript::IsAbsent(parent))
    {
        error = "'Parent' property must be an EntityID or nil.";
        return nullptr;
    }
    if (!ReadFlag(SpecScript::GetField(table, "LocalSpace"), &params.localSpace))
    {
        error = "'LocalSpace' property must be a boolean or nil (default is true).";
        return nullptr;
    }
    if (!ReadFlag(SpecScript::GetField(table, "UseTransform"), &params.useTransform))
    {
        error = "'UseTransform' property must be a boolean or nil (default is true).";
        return nullptr;
    }
    // The storage is raw memory from MemAllocAligned, so the object is built with placement new,
    // and a plain delete would not match the allocation.
    auto* block = static_cast<TransformParams*>(MemAllocAligned(16, sizeof(TransformParams)));
    new (block) TransformParams(params);
    return block;
}

// Works in two stages: each list item is checked and turned into a PendingComponent in a local
// array, then the whole array is queued at once. One bad item therefore means that nothing from
// the list is queued.
bool PrefabManager::AddComponentsFromLuaTable(EntityID entity, const LuaRef& list, int64_t token, fStringA* error)
{
    // The token is counted before the addition can be seen and given back when it was not taken,
    // so a processing run between the two can never complete a count not yet added.
    if (token != kNoRequestToken)
        AddPendingRequest(token);
    bool ok = true;
    bool tokenTaken = false;
    {
        // Held across the reading and the queueing; the additions lock is taken inside it, so code
        // needing both locks must take them in this order.
        fScopedExclusiveLock paramHold(m_parameterLock);
        const EmptyPropertySource empty;
        fArray<PendingComponent> local;
        fStringA message;
        const ComponentRegistry& registry = m_managers->Registries()->components;
        // A value that is not a table counts as an empty list: the call succeeds and still reaches
        // the queueing step, with no components to push.
        const uint64_t count = SpecScript::IsTable(list) ? list.Length() : 0;
        // Script arrays start at 1, so the number in the messages is the script's own index.
        for (uint64_t i = 1; i <= count && ok; ++i)
        {
            const int n = int(i);
            auto fail = [&](fStringA text) {
                message = static_cast<fStringA&&>(text);
                ok = false;
            };
            const LuaRef c = SpecScript::GetIndex(list, int64_t(i));
            if (!SpecScript::IsTable(c))
            {
                fail(String::Format("Component #%i: not a table.", n));
                break;
            }
            uint32_t id = 0;
            const LuaRef idValue = SpecScript::GetField(c, "id");
            fStringA nameText;
            if (idValue.Type() == LUA_TNUMBER)
            {
                int64_t v = 0;
                id = SpecScript::ToIntegral(idValue, &v) ? uint32_t(uint64_t(v)) : 0;
                // Negative ids are caught here too: -1 converts to 4294967295, which is beyond the
                // registry's count.
                if (id >= registry.Count())
                {
                    fail(String::Format("Component #%i: %u is not a valid component manager ID.", n, id));
                    break;
                }
            }
            else if (SpecScript::ToText(SpecScript::GetField(c, "name"), &nameText))
            {
                const int32_t found = registry.FindIdByName(nameText);
                if (found < 0)
                {
                    fail(String::Format("Component #%i: Unknown component manager: '%s'", n, nameText.CStr()));
                    break;
                }
                id = uint32_t(found);
            }
            else
            {
                fail(String::Format("Component #%i: Needs either an integer 'id' or a string 'name'.", n));
                break;
            }
            const fStringA componentName = registry.NameOf(id);
            const ComponentSpec* spec = nullptr;
            // Transform has no spec lookup because ReadTransformParams checks and converts its
            // table by itself.
            if (id != m_transformId)
                spec = FindSpecDef(componentName, error);
            const LuaRef params = SpecScript::GetField(c, "tParams");
            if (!SpecScript::IsTable(params))
            {
                fail(String::Format("Component #%i (%s): Missing 'tParams' table.", n, componentName.CStr()));
                break;
            }
            fStringA inner;
            // Validation has to come before WriteParameterBlock below, which reports no error to
            // this method. Without a spec there is nothing to check against and the table goes on
            // as it is.
            if (spec && ValidateTableAgainstSpec(*m_entityValueTypes, params, *spec, &empty, inner) != SpecValidation::Valid)
            {
                fail(String::Format("Component #%i (%s): %s", n, componentName.CStr(), inner.CStr()));
                break;
            }
            PendingComponent pending{ComponentAddEntry{id, nullptr, nullptr}, nullptr};
            void* block = nullptr;
            if (id == m_transformId)
            {
                block = ReadTransformParams(params, inner);
                if (!block)
                {
                    fail(String::Format("Component #%i (Transform): %s", n, inner.CStr()));
                    break;
                }
            }
            else if (!spec || spec->isLuaComponent)
            {
                pending.entry.scriptValue = new LuaSpecValue(params);
            }
            else
            {
                block = WriteParameterBlock(*m_entityValueTypes, params, *spec, &empty);
            }
            if (block)
            {
                // The holder is counted; the reference taken here is the one the failure path
                // releases. The entry carries the bare block pointer beside it.
                pending.holder = new ComponentParams(block);
                pending.holder->AddRef();
                pending.entry.block = block;
            }
            local.PushBack(pending);
        }

        if (!ok)
        {
            // Only items finished before the bad one are in the array. The bad item itself left
            // the loop before anything was allocated for it, so this loop frees everything.
            for (const PendingComponent& p : local)
            {
                if (p.holder)
                    p.holder->Release();
                delete p.entry.scriptValue;
            }
            if (error)
                *error = message;
        }
        else
        {
            // Taken only now, so the additions queue is not locked while script tables are read
            // and validated.
            fScopedExclusiveLock addHold(m_additions.lock);
            // An entity already waiting in the current map keeps its request, and the new
            // components are appended after the earlier ones.
            AddRequest& request = m_additions.Current().FindOrAdd(entity);
            for (const PendingComponent& p : local)
                request.components.PushBack(p);
            // A request carries one token. If an earlier call for the same entity already left
            // one, it stays, and this call's token is completed below.
            if (token != kNoRequestToken && request.token == kNoRequestToken)
            {
                request.token = token;
                tokenTaken = true;
            }
        }
    }
    // Reached with both locks released by the end of the scope. It also covers the failure path,
    // where the token was counted at the top but never attached to a request.
    if (token != kNoRequestToken && !tokenTaken)
        CompleteRequest(token);
    return ok;
}
} // namespace Prefabs
