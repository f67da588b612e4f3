// The blob writer walks a table's array and hash parts directly, keeping the tables on the path
// being written so that a table holding itself is left out instead of written for ever. The
// reader is one template over two byte sources: memory in place, or any stream through Read.
#include "data/save/LuaValueSerialiser.h"

#include "data/save/UIStringToken.h"
#include "data/serialisation/SaveOwner.h"
#include "data/serialisation/SaveStringTable.h"
#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/LuaObject.h"

#include <cstring>

using namespace Kestro::Lua;

namespace
{
constexpr uint32_t kLastShortPosition = 0xFFFF;
constexpr uint64_t kLongLength = 0xFFFF;
constexpr uint64_t kChunk = 65536;

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float FloatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// ---- writing ---------------------------------------------------------------------------------

class BlobWriter
{
public:
    BlobWriter(fBinaryStream& stream, Serialisation::StringTable* strings, lua_State* L)
        : m_s(stream), m_strings(strings), m_L(L)
    {
    }

    void WriteTable(const Table* t)
    {
        m_path[m_depth++] = t;
        const uint64_t countAt = m_s.GetPosition();
        m_s.WriteZeroU32();
        uint32_t count = 0;
        for (uint32_t i = 0; i < t->sizearray; ++i)
        {
            const TValue* v = &t->array[i];
            uint8_t object = 0;
            if (!Saved(v, object))
                continue;
            if (i + 1 <= kLastShortPosition)
            {
                m_s.WriteU8(LuaValueSerialiser::kArrayPosition);
                m_s.WriteU16(uint16_t(i + 1));
            }
            else
            {
                // Positions past 16 bits travel as integer keys, which read back to the same slot.
                m_s.WriteU8(LuaValueSerialiser::kInteger);
                m_s.WriteU64(uint64_t(i) + 1);
            }
            WriteValue(v, object);
            ++count;
        }
        const int nodes = sizenode(t);
        for (int n = 0; n < nodes; ++n)
        {
            const Node* node = &t->node[n];
            const TValue* v = &node->i_val;
            const TValue* k = gkey(node);
            uint8_t object = 0;
            if (!SavedKey(k) || !Saved(v, object))
                continue;
            WriteKey(k);
            WriteValue(v, object);
            ++count;
        }
        const uint64_t end = m_s.GetPosition();
        m_s.SetPosition(countAt);
        m_s.WriteU32(count);
        m_s.SetPosition(end);
        --m_depth;
    }

private:
    static bool SavedKey(const TValue* k) { return ttisboolean(k) || ttisnumber(k) || ttisstring(k); }

    // Whether the value is written; for a full userdata also the object kind it is written as.
    bool Saved(const TValue* v, uint8_t& object)
    {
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
            if (m_depth >= LuaValueSerialiser::kMaxDepth)
                return false;
            const Table* t = hvalue(v);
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

    void Push(const TValue* v)
    {
        lua_RawValue raw;
        std::memcpy(raw.bytes, v, sizeof(TValue));
        lua_pushrawvalue(m_L, &raw);
    }

    void WriteString(const TValue* v)
    {
        const char* text = svalue(v);
        const uint64_t n = strnlen(text, vslen(v));
        if (m_strings && n > 5)
        {
            m_s.WriteU8(LuaValueSerialiser::kTableString);
            m_s.WriteU32(m_strings->AddString(fStringA::FromChars(text, n)));
            return;
        }
        m_s.WriteU8(LuaValueSerialiser::kString);
        m_s.WriteString(text, n);
    }

    void WriteKey(const TValue* k)
    {
        if (ttisstring(k))
            WriteString(k);
        else if (ttisfloat(k))
        {
            m_s.WriteU8(LuaValueSerialiser::kFloat);
            m_s.WriteU32(Bits(k->value_.n));
        }
        else if (ttisinteger(k))
        {
            m_s.WriteU8(LuaValueSerialiser::kInteger);
            m_s.WriteU64(uint64_t(k->value_.i));
        }
        else
        {
            m_s.WriteU8(LuaValueSerialiser::kBoolean);
            m_s.WriteU8(k->value_.b ? 1 : 0);
        }
    }

    void WriteValue(const TValue* v, uint8_t object)
    {
        switch (ttype(v))
        {
        case LUA_TNUMFLT:
            m_s.WriteU8(LuaValueSerialiser::kFloat);
            m_s.WriteU32(Bits(v->value_.n));
            return;
        case LUA_TNUMINT:
            m_s.WriteU8(LuaValueSerialiser::kInteger);
            m_s.WriteU64(uint64_t(v->value_.i));
            return;
        case LUA_TBOOLEAN:
            m_s.WriteU8(LuaValueSerialiser::kBoolean);
            m_s.WriteU8(v->value_.b ? 1 : 0);
            return;
        case LUA_TVECTOR2:
            m_s.WriteU8(LuaValueSerialiser::kVector2);
            m_s.WriteU32(Bits(v->value_.v[0]));
            m_s.WriteU32(Bits(v->value_.v[1]));
            return;
        case LUA_TVECTOR3:
            m_s.WriteU8(LuaValueSerialiser::kVector3);
            for (int i = 0; i < 3; ++i)
                m_s.WriteU32(Bits(v->value_.v[i]));
            return;
        case LUA_TTABLE:
            m_s.WriteU8(LuaValueSerialiser::kTable);
            WriteTable(hvalue(v));
            return;
        case LUA_TUSERDATA:
            WriteObject(v, object);
            return;
        default:
            WriteString(v);
            return;
        }
    }

    void WriteObject(const TValue* v, uint8_t kind)
    {
        Push(v);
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
            const fTransformQ zero{fQuaternion(0.0f, 0.0f, 0.0f, 0.0f), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
            if (kind == LuaValueSerialiser::kObjectTransformQ)
            {
                const fTransformQ* t = object ? static_cast<const fTransformQ*>(object) : &zero;
                for (int i = 0; i < 4; ++i)
                    m_s.WriteU32(Bits(t->orientation[i]));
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
    Serialisation::StringTable* m_strings;
    lua_State* m_L;
    const Table* m_path[LuaValueSerialiser::kMaxDepth];
    uint32_t m_depth = 0;
};

// ---- reading ---------------------------------------------------------------------------------

template <typename T>
T Swap(T v)
{
    if constexpr (sizeof(T) == 2)
        return T(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4)
        return T(__builtin_bswap32(v));
    else if constexpr (sizeof(T) == 8)
        return T(__builtin_bswap64(v));
    else
        return v;
}

// Bytes in memory, read in place.
class MemorySource
{
public:
    MemorySource(const uint8_t* p, const uint8_t* end, bool swap) : m_p(p), m_end(end), m_swap(swap) {}

    template <typename T>
    bool Take(T& out)
    {
        if (uint64_t(m_end - m_p) < sizeof(T))
            return false;
        T v;
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        out = m_swap ? Swap(v) : v;
        return true;
    }
    bool PushString(lua_State* L, uint64_t n)
    {
        if (uint64_t(m_end - m_p) < n)
            return false;
        lua_pushlstring(L, reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        return true;
    }
    bool TakeUnits(fStringW& out, uint64_t n)
    {
        if (uint64_t(m_end - m_p) / 2 < n)
            return false;
        return Units(out, m_p, n, m_p);
    }
    static bool Units(fStringW& out, const uint8_t* from, uint64_t n, const uint8_t*& advanced)
    {
        fStringW text;
        if (n && !text.Resize(n))
            return false;
        // A fresh block from Resize belongs to this string alone.
        if (n)
            std::memcpy(const_cast<char16_t*>(text.CStr()), from, n * 2);
        advanced = from + n * 2;
        out = static_cast<fStringW&&>(text);
        return true;
    }
    const uint8_t* Cursor() const { return m_p; }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_swap;
};

// Any stream through its Read; long fields arrive in chunks, so a length that claims more than
// the stream holds costs no more memory than the bytes that are there.
class StreamSource
{
public:
    explicit StreamSource(fBinaryStream& s) : m_s(s), m_swap(s.GetSwap()) {}

    template <typename T>
    bool Take(T& out)
    {
        T v;
        if (m_s.Read(&v, sizeof(T)) != sizeof(T))
            return false;
        out = m_swap ? Swap(v) : v;
        return true;
    }
    bool PushString(lua_State* L, uint64_t n)
    {
        if (!Chunked(n))
            return false;
        lua_pushlstring(L, reinterpret_cast<const char*>(m_bytes.Data()), n);
        return true;
    }
    bool TakeUnits(fStringW& out, uint64_t n)
    {
        if (n > UINT64_MAX / 2 || !Chunked(n * 2))
            return false;
        const uint8_t* end;
        return MemorySource::Units(out, m_bytes.Data(), n, end);
    }

private:
    bool Chunked(uint64_t n)
    {
        m_bytes.Clear();
        uint64_t got = 0;
        while (got < n)
        {
            const uint64_t step = n - got < kChunk ? n - got : kChunk;
            if (!m_bytes.Reserve(got + step))
                return false;
            m_bytes.Resize(got + step);
            if (m_s.Read(m_bytes.Data() + got, step) != step)
                return false;
            got += step;
        }
        return true;
    }

    fBinaryStream& m_s;
    bool m_swap;
    fArray<uint8_t> m_bytes;
};

template <typename Source>
class BlobReader
{
public:
    BlobReader(LuaValueSerialiser::Context& context, lua_State* L, Source& source, const fArray<fStringA>* strings)
        : m_context(context), m_L(L), m_src(source), m_strings(strings)
    {
    }

    // Fills the table at the absolute stack index; the stack is as it was afterwards.
    bool ReadTable(int table, uint32_t depth)
    {
        uint32_t count;
        if (!m_src.Take(count))
            return false;
        if (!lua_checkstack(m_L, 3))
            return false;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!PushKey())
                return false;
            if (!PushValue(depth))
            {
                lua_pop(m_L, 1);
                return false;
            }
            lua_settable(m_L, table);
        }
        return true;
    }

    bool PushObject()
    {
        uint8_t kind;
        if (!m_src.Take(kind))
            return false;
        switch (kind)
        {
        case LuaValueSerialiser::kObjectTokenOld:
        case LuaValueSerialiser::kObjectToken:
            return PushToken(kind);
        case LuaValueSerialiser::kObjectTransformQ:
        {
            float f[7];
            if (!TakeFloats(f, 7))
                return false;
            LuaScript::PushTransformQ(m_L, fTransformQ{fQuaternion(f[0], f[1], f[2], f[3]), fVector3(f[4], f[5], f[6], 0.0f)});
            return true;
        }
        case LuaValueSerialiser::kObjectQuaternion:
        {
            float f[4];
            if (!TakeFloats(f, 4))
                return false;
            LuaScript::PushQuaternion(m_L, fQuaternion(f[0], f[1], f[2], f[3]));
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool TakeFloats(float* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            uint32_t b;
            if (!m_src.Take(b))
                return false;
            out[i] = FloatOf(b);
        }
        return true;
    }

    bool TakeLength(uint64_t& n)
    {
        uint16_t shortLength;
        if (!m_src.Take(shortLength))
            return false;
        n = shortLength;
        if (n != kLongLength)
            return true;
        uint32_t longLength;
        if (!m_src.Take(longLength))
            return false;
        n = longLength;
        return true;
    }

    bool PushString()
    {
        uint64_t n;
        return TakeLength(n) && m_src.PushString(m_L, n);
    }

    bool PushTableString()
    {
        uint32_t index;
        if (!m_src.Take(index))
            return false;
        if (m_strings && index < m_strings->Count())
        {
            const fStringA& s = (*m_strings)[index];
            lua_pushlstring(m_L, s.CStr(), s.Length());
        }
        else
        {
            lua_pushlstring(m_L, "", 0);
        }
        return true;
    }

    bool PushKey()
    {
        uint8_t type;
        if (!m_src.Take(type))
            return false;
        switch (type)
        {
        case LuaValueSerialiser::kFloat:
        {
            uint32_t b;
            if (!m_src.Take(b))
                return false;
            const float f = FloatOf(b);
            // A NaN key cannot be stored; setting one would raise a script error.
            if (f != f)
                return false;
            lua_pushnumber(m_L, f);
            return true;
        }
        case LuaValueSerialiser::kInteger:
        {
            uint64_t v;
            if (!m_src.Take(v))
                return false;
            lua_pushinteger(m_L, int64_t(v));
            return true;
        }
        case LuaValueSerialiser::kString:
            return PushString();
        case LuaValueSerialiser::kTableString:
            return PushTableString();
        case LuaValueSerialiser::kBoolean:
        {
            uint8_t b;
            if (!m_src.Take(b))
                return false;
            lua_pushboolean(m_L, b != 0);
            return true;
        }
        case LuaValueSerialiser::kArrayPosition:
        {
            uint16_t position;
            if (!m_src.Take(position))
                return false;
            lua_pushinteger(m_L, position);
            return true;
        }
        default:
            return false;
        }
    }

    bool PushValue(uint32_t depth)
    {
        uint8_t type;
        if (!m_src.Take(type))
            return false;
        switch (type)
        {
        case LuaValueSerialiser::kFloat:
        {
            uint32_t b;
            if (!m_src.Take(b))
                return false;
            lua_pushnumber(m_L, FloatOf(b));
            return true;
        }
        case LuaValueSerialiser::kInteger:
        {
            uint64_t v;
            if (!m_src.Take(v))
                return false;
            lua_pushinteger(m_L, int64_t(v));
            return true;
        }
        case LuaValueSerialiser::kTable:
        {
            if (depth >= LuaValueSerialiser::kMaxDepth)
                return false;
            lua_createtable(m_L, 0, 0);
            if (!ReadTable(lua_gettop(m_L), depth + 1))
            {
                lua_pop(m_L, 1);
                return false;
            }
            return true;
        }
        case LuaValueSerialiser::kString:
            return PushString();
        case LuaValueSerialiser::kTableString:
            return PushTableString();
        case LuaValueSerialiser::kBoolean:
        {
            uint8_t b;
            if (!m_src.Take(b))
                return false;
            lua_pushboolean(m_L, b != 0);
            return true;
        }
        case LuaValueSerialiser::kVector2:
        {
            float f[2];
            if (!TakeFloats(f, 2))
                return false;
            lua_pushvector2(m_L, f[0], f[1]);
            return true;
        }
        case LuaValueSerialiser::kVector3:
        {
            float f[3];
            if (!TakeFloats(f, 3))
                return false;
            lua_pushvector3(m_L, f[0], f[1], f[2]);
            return true;
        }
        case LuaValueSerialiser::kEngineObject:
            return PushObject();
        default:
            return false;
        }
    }

    bool PushToken(uint8_t kind)
    {
        uint64_t id;
        uint64_t units;
        fStringW text;
        if (!m_src.Take(id) || !TakeLength(units) || !m_src.TakeUnits(text, units))
            return false;
        uint32_t parameter = 0;
        if (kind == LuaValueSerialiser::kObjectToken)
        {
            if (!m_src.Take(parameter))
                return false;
        }
        else if (m_context.owner)
        {
            parameter = m_context.owner->GetStringTokenParameter();
        }
        fRefHandle<UIStringToken>* found = m_context.tokens.FindValue(id);
        UIStringToken* token = found ? found->Get() : nullptr;
        if (!token)
        {
            if (!m_context.tokenManager)
                return false;
            token = new UIStringToken(m_context.tokenManager, text, parameter);
            // One saved token restores as one token however often the save names it.
            m_context.tokens.Insert(id, fRefHandle<UIStringToken>(token));
        }
        LuaScript::PushObject(m_L, token);
        return true;
    }

    LuaValueSerialiser::Context& m_context;
    lua_State* m_L;
    Source& m_src;
    const fArray<fStringA>* m_strings;
};

lua_State* StateOf(const LuaRef& table) { return table.Impl() ? table.State() : nullptr; }
} // namespace

void LuaValueSerialiser::Write(const LuaRef& table, fBinaryStream& stream, Serialisation::StringTable* strings)
{
    if (table.Type() != LUA_TTABLE)
    {
        stream.WriteZeroU32();
        return;
    }
    lua_State* L = StateOf(table);
    lua_checkstack(L, 1);
    table.Push(L);
    lua_RawValue raw;
    lua_getrawvalue(L, -1, &raw);
    lua_pop(L, 1);
    TValue v;
    std::memcpy(&v, raw.bytes, sizeof v);
    BlobWriter(stream, strings, L).WriteTable(hvalue(&v));
}

bool LuaValueSerialiser::Read(Context& context, lua_State* L, const LuaRef& table, fBinaryStream& stream,
                              const fArray<fStringA>* strings)
{
    if (!L || table.Type() != LUA_TTABLE || !lua_checkstack(L, 1))
        return false;
    const int top = lua_gettop(L);
    table.Push(L);
    bool ok;
    if (const uint8_t* data = stream.GetConstData(); data && stream.HasSize() && stream.HasPosition())
    {
        // In place; the stream's cursor then moves past what was read.
        const uint64_t size = stream.GetSize();
        const uint64_t at = stream.GetPosition() < size ? stream.GetPosition() : size;
        MemorySource source(data + at, data + size, stream.GetSwap());
        ok = BlobReader<MemorySource>(context, L, source, strings).ReadTable(top + 1, 1);
        stream.SetPosition(uint64_t(source.Cursor() - data));
    }
    else
    {
        StreamSource source(stream);
        ok = BlobReader<StreamSource>(context, L, source, strings).ReadTable(top + 1, 1);
    }
    lua_settop(L, top);
    return ok;
}

bool LuaValueSerialiser::ReadUserData(Context& context, fBinaryStream& stream, lua_State* L)
{
    if (!L || !lua_checkstack(L, 3))
        return false;
    StreamSource source(stream);
    return BlobReader<StreamSource>(context, L, source, nullptr).PushObject();
}
