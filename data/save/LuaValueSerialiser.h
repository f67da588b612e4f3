// Script tables as compact blobs in a byte stream: a 32-bit entry count, then per entry a key
// type byte and key, a value type byte and value (numbers, booleans, strings, nested tables,
// vectors and three engine objects). Every blob the writer makes reads back: entries it cannot
// represent (other key or value types, a table already on the path being written, nesting past
// kMaxDepth) are left out and not counted. Runs on the thread that owns the script state.
#pragma once

#include "data/save/UIStringToken.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/vm/Lua.h"

#include <cstdint>

class fBinaryStream;
class LuaRef;

namespace Serialisation
{
class SaveOwner;
class StringTable;
} // namespace Serialisation

class LuaValueSerialiser
{
public:
    // Tables nested deeper than this are neither written nor read: a blob is read recursively,
    // so a crafted one must not exhaust the stack.
    static constexpr uint32_t kMaxDepth = 100;

    enum : uint8_t
    {
        kFloat = 5,
        kInteger = 6,
        kTable = 7,
        kString = 8,
        kTableString = 9,
        kBoolean = 10,
        kArrayPosition = 11,
        kVector2 = 12,
        kVector3 = 13,
        kEngineObject = 14,
    };
    enum : uint8_t
    {
        kObjectTokenOld = 5,
        kObjectToken = 6,
        kObjectTransformQ = 7,
        kObjectQuaternion = 8,
    };

    // What one read of a save needs beyond the bytes: the tokens restored so far by their saved
    // id, the save's owner (the parameter of tokens saved without one) and the token manager.
    struct Context
    {
        fTreeMap<uint64_t, fRefHandle<UIStringToken>> tokens;
        const Serialisation::SaveOwner* owner = nullptr;
        UIStringTokenManager* tokenManager = nullptr;
    };

    // Appends the table's blob at the stream's cursor; strings longer than 5 characters go to
    // the string table when one is given.
    static void Write(const LuaRef& table, fBinaryStream& stream, Serialisation::StringTable* strings);
    // Reads one blob at the cursor into the table; false when it is malformed or ends early (the
    // entries stored before that stay).
    static bool Read(Context& context, Kestro::Lua::lua_State* L, const LuaRef& table, fBinaryStream& stream,
                     const fArray<fStringA>* strings);
    // The object kind and payload after value byte 14; on success the object is on the stack.
    static bool ReadUserData(Context& context, fBinaryStream& stream, Kestro::Lua::lua_State* L);
};
