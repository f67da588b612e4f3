// Writing script table blobs: the writer walks a table's array and hash parts directly, keeping
// the tables on the path being written so that a table holding itself is left out instead of
// written for ever.
#include "data/save/LuaValueSerialiser.h"

#include "data/save/LuaBlobDetail.h"
#include "data/save/UIStringToken.h"
#include "data/serialisation/SaveStringTable.h"
#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/LuaObject.h"

#include <cstring>

using namespace Kestro::Lua;
using namespace LuaBlobDetail;

namespace
{
// Writes a script table depth first into a byte stream. WriteTable goes through the array part and
// then the hash part, Saved decides whether an entry can be represented, and WriteValue comes back
// to WriteTable for a nested table. Simple entries are built directly in the stream's own room
// when it has some and otherwise go through a small buffer. The open tables are kept in m_path,
// which bounds the nesting and stops cycles. Engine objects are examined on the script stack, so
// they need a script state.
class BlobWriter
{
public:
    BlobWriter(fBinaryStream& stream, Serialisation::StringTable* strings, lua_State* L)
        : m_s(stream), m_strings(strings), m_L(L)
    {
    }

    void WriteTable(const Table* t)
    {
        // Saved has already refused a nested table when the path is full, so the index stays below
        // kMaxDepth.
        m_path[m_depth++] = t;
        // The count is unknown until the entries have been filtered, so a zero holds its place and
        // is overwritten at the end.
        const uint64_t countAt = m_s.GetPosition();
        m_s.WriteZeroU32();
        uint32_t count = 0;
        for (uint32_t i = 0; i < t->sizearray; ++i)
        {
            const TValue* v = &t->array[i];
            uint8_t object = 0;
            // Empty array slots are rejected here too. Each entry carries its own position, so a
            // table holding 10, nil, 30 in its array part writes positions 1 and 3 with a count of
            // 2.
            if (!Saved(v, object))
                continue;
            ++count;
            // Nine bytes is the longest position key, so the room asked for is an upper bound and
            // only the bytes used are committed. A boolean at position 1 asks for 11 bytes and
            // commits 5.
            if (uint8_t* room = IsSimple(v) ? m_s.AppendRoom(9 + SimpleSize(v)) : nullptr)
            {
                m_s.CommitAppend(uint64_t(PutSimple(PutPosition(room, i + 1), v) - room));
                continue;
            }
            uint8_t key[9];
            m_s.WriteBytes(key, uint64_t(PutPosition(key, i + 1) - key));
            WriteValue(v, object);
        }
        // Every node of the hash part is visited, including unused ones; their nil values make
        // Saved refuse them.
        const int nodes = sizenode(t);
        for (int n = 0; n < nodes; ++n)
        {
            const Node* node = &t->node[n];
            const TValue* v = &node->i_val;
            const TValue* k = gkey(node);
            uint8_t object = 0;
            if (!SavedKey(k) || !Saved(v, object))
                continue;
            ++count;
            if (uint8_t* room = IsSimple(v) ? m_s.AppendRoom(SimpleSize(k) + SimpleSize(v)) : nullptr)
            {
                m_s.CommitAppend(uint64_t(PutSimple(PutSimple(room, k), v) - room));
                continue;
            }
            WriteSimple(k);
            WriteValue(v, object);
        }
        // The cursor must return to the end after the count is patched, because an enclosing table
        // goes on writing from there.
        const uint64_t end = m_s.GetPosition();
        m_s.SetPosition(countAt);
        m_s.WriteU32(count);
        m_s.SetPosition(end);
        // Only tables still open are on the path, so a table held under two sibling keys is
        // written in full under each.
        --m_depth;
    }

private:
    static bool SavedKey(const TValue* k) { return ttisboolean(k) || ttisnumber(k) || ttisstring(k); }

    // Values whose bytes are written in one piece where the stream has room: everything but
    // tables and engine objects. Keys are always simple.
    static bool IsSimple(const TValue* v) { return !ttistable(v) && !ttisfulluserdata(v); }

    // Must give at least the number of bytes PutSimple writes for the same value, since the
    // stream's room is requested from it; change the two together. The default case relies on
    // callers having let only strings through.
    uint64_t SimpleSize(const TValue* v) const
    {
        switch (ttype(v))
        {
        case LUA_TNUMFLT: return 5;
        case LUA_TNUMINT: return 9;
        case LUA_TBOOLEAN: return 2;
        case LUA_TVECTOR2: return 9;
        case LUA_TVECTOR3: return 13;
        default:
        {
            const uint64_t n = strnlen(svalue(v), vslen(v));
            if (m_strings && n > 5)
                return 5;
            // A type byte and a 16-bit length, then 4 more bytes for a long length, then the
            // characters: 5 characters take 8 bytes, 65535 take 65542.
            return 3 + (n >= kLongLength ? 4 : 0) + n;
        }
        }
    }

    template <typename T>
    uint8_t* Put(uint8_t* p, T v) const
    {
        // The bytes are placed in the stream as they are, so its byte order has to be applied
        // here. The copy uses memcpy because p follows a single type byte and is often unaligned.
        if (m_s.GetSwap())
            v = Swap(v);
        std::memcpy(p, &v, sizeof(T));
        return p + sizeof(T);
    }

    // An array entry's key: its position, past 16 bits as an integer key, which reads back to
    // the same slot.
    uint8_t* PutPosition(uint8_t* p, uint64_t position) const
    {
        // Position 65535 still takes 3 bytes; 65536 is the first to take the 9-byte integer form.
        if (position <= kLastShortPosition)
        {
            *p++ = LuaValueSerialiser::kArrayPosition;
            return Put(p, uint16_t(position));
        }
        *p++ = LuaValueSerialiser::kInteger;
        return Put(p, position);
    }

    // The type byte and payload of a simple value (or key) at p; the end of what was written.
    uint8_t* PutSimple(uint8_t* p, const TValue* v)
    {
        switch (ttype(v))
        {
        case LUA_TNUMFLT:
            *p++ = LuaValueSerialiser::kFloat;
            // Floats travel as their bits, so byte swapping works on an integer and values such as
            // negative zero are kept exactly.
            return Put(p, Bits(v->value_.n));
        case LUA_TNUMINT:
            *p++ = LuaValueSerialiser::kInteger;
            return Put(p, uint64_t(v->value_.i));
        case LUA_TBOOLEAN:
            *p++ = LuaValueSerialiser::kBoolean;
            *p++ = v->value_.b ? 1 : 0;
            return p;
        case LUA_TVECTOR2:
            *p++ = LuaValueSerialiser::kVector2;
            p = Put(p, Bits(v->value_.v[0]));
            return Put(p, Bits(v->value_.v[1]));
        case LUA_TVECTOR3:
            *p++ = LuaValueSerialiser::kVector3;
            p = Put(p, Bits(v->value_.v[0]));
            p = Put(p, Bits(v->value_.v[1]));
            return Put(p, Bits(v->value_.v[2]));
        default:
        {
            const char* text = svalue(v);
            const uint64_t n = strnlen(text, vslen(v));
            // This condition has to match the ones in SimpleSize and WriteSimple, which size and
            // route the string by it.
            if (m_strings && n > 5)
            {
                *p++ = LuaValueSerialiser::kTableString;
                return Put(p, m_strings->AddString(fStringA::FromChars(text, n)));
            }
            *p++ = LuaValueSerialiser::kString;
            if (n < kLongLength)
            {
                p = Put(p, uint16_t(n));
            }
            else
            {
                // 0xFFFF in the short field announces a 32-bit length. A string of 65534
                // characters uses the short field alone, one of 65535 writes both.
                p = Put(p, uint16_t(kLongLength));
                p = Put(p, uint32_t(n));
            }
            std::memcpy(p, text, n);
            return p + n;
        }
        }
    }

    // Whether the value is written; for a full userdata also the object kind it is written as.
    bool Saved(const TValue* v, uint8_t& object)
    {
        // The callers count an entry only after this returns true, so a type accepted here must
        // also be handled by the size and write methods.
        switch (ttype(v))
        {
        case LUA_TNUMFLT:
        case LUA_TNUMINT:
        case LUA_TSHRSTR:
        case LUA_TLNGSTR:
        case LUA_TBOOLEAN:
        case LUA_TVECTOR2:
        case LUA_TVECTOR3:
            return true;
        case LUA_TTABLE:
        {
            // The root is already on the path when its entries are tested, so at most kMaxDepth
            // levels are written, root included.
            if (m_depth >= LuaValueSerialiser::kMaxDepth)
                return false;
            const Table* t = hvalue(v);
            // Comparing with every open table catches indirect cycles as well: if a holds b and b
            // holds a, the inner a is left out.
            for (uint32_t i = 0; i < m_depth; ++i)
                if (m_path[i] == t)
                    return false;
            return true;
        }
        case LUA_TUSERDATA:
            object = ObjectKind(v);
            return object != 0;
        default:
            return false;
        }
    }

    uint8_t ObjectKind(const TValue* v)
    {
        // Without a state or a free stack slot the object is treated as unknown and left out. The
        // slot obtained here also serves the push in WriteObject, as this one is popped first.
        if (!m_L || !lua_checkstack(m_L, 1))
            return 0;
        Push(v);
        uint8_t kind = 0;
        if (LuaScript::IsType<UIStringToken>(m_L, -1))
            kind = LuaValueSerialiser::kObjectToken;
        else if (LuaScript::IsType<fTransformQ>(m_L, -1))
            kind = LuaValueSerialiser::kObjectTransformQ;
        else if (LuaScript::IsType<fQuaternion>(m_L, -1))
            kind = LuaValueSerialiser::kObjectQuaternion;
        lua_pop(m_L, 1);
        return kind;
    }

    // Copies the value's bytes unchanged onto the script stack; the caller has to pop it.
    void Push(const TValue* v)
    {
        lua_RawValue raw;
        std::memcpy(raw.bytes, v, sizeof(TValue));
        lua_pushrawvalue(m_L, &raw);
    }

    // A simple value (or key) where the stream has no room to take it in place: through a
    // small buffer, a long string's characters on their own.
    void WriteSimple(const TValue* v)
    {
        // Large enough for anything sent through it: a vector of three takes 13 bytes and a string
        // header at most 7.
        uint8_t buffer[32];
        if (ttisstring(v))
        {
            const char* text = svalue(v);
            const uint64_t n = strnlen(text, vslen(v));
            // Inline strings must be dealt with here, because PutSimple would copy all their
            // characters into the small buffer.
            if (!m_strings || n <= 5)
            {
                uint8_t* p = buffer;
                *p++ = LuaValueSerialiser::kString;
                if (n < kLongLength)
                {
                    p = Put(p, uint16_t(n));
                }
                else
                {
                    p = Put(p, uint16_t(kLongLength));
                    p = Put(p, uint32_t(n));
                }
                m_s.WriteBytes(buffer, uint64_t(p - buffer));
                m_s.WriteBytes(text, n);
                return;
            }
        }
        m_s.WriteBytes(buffer, uint64_t(PutSimple(buffer, v) - buffer));
    }

    // The object argument matters only for a full userdata and is the kind Saved returned for it.
    void WriteValue(const TValue* v, uint8_t object)
    {
        if (ttistable(v))
        {
            m_s.WriteU8(LuaValueSerialiser::kTable);
            WriteTable(hvalue(v));
        }
        else if (ttisfulluserdata(v))
        {
            WriteObject(v, object);
        }
        else
        {
            WriteSimple(v);
        }
    }

    void WriteObject(const TValue* v, uint8_t kind)
    {
        Push(v);
        // A null pointer still produces a full payload of zeros and empty text, so the fields that
        // follow a kind byte do not depend on it.
        void* object = LuaScript::ToObjectPointer(m_L, -1);
        m_s.WriteU8(LuaValueSerialiser::kEngineObject);
        m_s.WriteU8(kind);
        if (kind == LuaValueSerialiser::kObjectToken)
        {
            const UIStringToken* token = static_cast<const UIStringToken*>(object);
            m_s.WriteU64(token ? token->GetId() : 0);
            m_s.WriteWString(token ? token->GetText() : fStringW());
            m_s.WriteU32(token ? token->GetParameter() : 0);
        }
        else
        {
            // Stands in for a null transform or quaternion. Its rotation is all zeros, not the
            // identity.
            const fTransformQ zero{fQuaternion(0.0f, 0.0f, 0.0f, 0.0f), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
            if (kind == LuaValueSerialiser::kObjectTransformQ)
            {
                const fTransformQ* t = object ? static_cast<const fTransformQ*>(object) : &zero;
                for (int i = 0; i < 4; ++i)
                    m_s.WriteU32(Bits(t->orientation[i]));
                // Only three components of the position are written, making 28 bytes of floats for
                // a transform against 16 for a quaternion.
                for (int i = 0; i < 3; ++i)
                    m_s.WriteU32(Bits(t->position[i]));
            }
            else
            {
                const fQuaternion& q = object ? *static_cast<const fQuaternion*>(object) : zero.orientation;
                for (int i = 0; i < 4; ++i)
                    m_s.WriteU32(Bits(q[i]));
            }
        }
        lua_pop(m_L, 1);
    }

    fBinaryStream& m_s;
    // May be null, in which case strings of every length are written inline.
    Serialisation::StringTable* m_strings;
    lua_State* m_L;
    // Plain pointers used for comparison; they hold no reference and mean something only during
    // one write.
    const Table* m_path[LuaValueSerialiser::kMaxDepth];
    uint32_t m_depth = 0;
};

lua_State* StateOf(const LuaRef& table) { return table.Impl() ? table.State() : nullptr; }
} // namespace

void LuaValueSerialiser::Write(const LuaRef& table, fBinaryStream& stream, Serialisation::StringTable* strings)
{
    // Anything but a table becomes a zero count, the same blob an empty table gives.
    if (table.Type() != LUA_TTABLE)
    {
        stream.WriteZeroU32();
        return;
    }
    lua_State* L = StateOf(table);
    lua_checkstack(L, 1);
    // The raw value can be copied only from the stack, so the table is pushed, copied and popped
    // at once, leaving the stack as it was.
    table.Push(L);
    lua_RawValue raw;
    lua_getrawvalue(L, -1, &raw);
    lua_pop(L, 1);
    TValue v;
    std::memcpy(&v, raw.bytes, sizeof v);
    // A fresh writer for each call starts with an empty path.
    BlobWriter(stream, strings, L).WriteTable(hvalue(&v));
}
