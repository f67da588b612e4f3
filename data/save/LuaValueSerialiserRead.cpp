// Reading script table blobs: one reader template over two byte sources, memory in place or any
// stream through Read. In memory the blob is scanned first, so that every table is made at its
// final size.
#include "data/save/LuaValueSerialiser.h"

#include "data/save/LuaBlobDetail.h"
#include "data/save/UIStringToken.h"
#include "data/serialisation/SaveOwner.h"
#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaBinding.h"
#include "script/vm/LuaObject.h"
#include "script/vm/LuaTable.h"

#include <cstring>
#include <type_traits>

using namespace Kestro::Lua;
using namespace LuaBlobDetail;

namespace
{
// Long fields of a stream without memory arrive in pieces of this size.
constexpr uint64_t kChunk = 65536;


// Bytes in memory, read in place.
class MemorySource
{
public:
    // The range runs from p up to, but not including, end. Neither is copied or owned, so the
    // memory must outlive the source.
    MemorySource(const uint8_t* p, const uint8_t* end, bool swap) : m_p(p), m_end(end), m_swap(swap) {}

    // Fails without moving the cursor or touching `out` when fewer than sizeof(T) bytes are left.
    // The value is copied out with memcpy because a field can start at any address, aligned or
    // not.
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
        // Halving what is left, rather than doubling n, keeps the test from overflowing: with 7
        // bytes left, at most 3 units pass.
        if (uint64_t(m_end - m_p) / 2 < n)
            return false;
        // m_p goes in twice, by value as the start of the units and by reference as the place for
        // their end. A failed Resize therefore leaves the cursor where it was.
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
    bool SkipBytes(uint64_t n)
    {
        if (uint64_t(m_end - m_p) < n)
            return false;
        m_p += n;
        return true;
    }
    const uint8_t* Cursor() const { return m_p; }
    uint64_t Left() const { return uint64_t(m_end - m_p); }
    template <typename T>
    T At(uint64_t offset) const
    {
        // There is no range check here: the caller must first compare the offset plus the size of
        // T with Left.
        T v;
        std::memcpy(&v, m_p + offset, sizeof(T));
        return m_swap ? Swap(v) : v;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_swap;
};

// A string field's length: 16 bits, or 0xFFFF and 32 bits.
template <typename Source>
bool TakeLength(Source& source, uint64_t& n)
{
    // A length of 5 takes two bytes; 70000 takes six, the marker and then the 32-bit value. A
    // length of exactly 65535 needs the long form too, because its short form is the marker
    // itself.
    uint16_t shortLength;
    if (!source.Take(shortLength))
        return false;
    n = shortLength;
    if (n != kLongLength)
        return true;
    uint32_t longLength;
    if (!source.Take(longLength))
        return false;
    n = longLength;
    return true;
}

// The sizes each table of a blob will need, in the order the reader makes the tables (a table
// before the tables nested in it), found by one pass over the bytes: the reader then makes every
// table at its final size instead of growing it entry by entry. Keys 1 to the entry count
// belong to the array part.
struct TableShape
{
    uint32_t arrayEntries = 0;
    uint32_t hashEntries = 0;
};

// Walks the blob by the same layout rules as BlobReader, but only steps over the payloads. The two
// must change together: a type known only to the reader makes the scan fail, and the tables then
// grow as they fill. The shapes are only size hints, as the reader checks every field again
// itself.
class ShapeScanner
{
public:
    ShapeScanner(const uint8_t* p, const uint8_t* end, bool swap, fArray<TableShape>& shapes)
        : m_src(p, end, swap), m_shapes(shapes)
    {
    }
    bool ScanTable(uint32_t depth)
    {
        uint32_t count;
        if (!m_src.Take(count))
            return false;
        // The slot is taken before the entries are scanned, which puts a table ahead of the tables
        // nested in it. It is kept as an index, not a reference, because nested scans push to the
        // same array and may move its storage.
        const uint64_t at = m_shapes.Count();
        m_shapes.PushBack(TableShape());
        uint32_t array = 0;
        // The count is not believed until that many entries have been stepped over. The shortest
        // entry, a boolean key with a boolean value, takes four bytes, so a huge count in a short
        // blob fails here before any table is sized from it.
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t type;
            if (!m_src.Take(type))
                return false;
            // Zero stands for a key that is no integer; it lies outside 1 to count, so the entry
            // goes to the hash part.
            uint64_t key = 0;
            switch (type)
            {
            case LuaValueSerialiser::kArrayPosition:
            {
                uint16_t position;
                if (!m_src.Take(position))
                    return false;
                key = position;
                break;
            }
            case LuaValueSerialiser::kInteger:
                if (!m_src.Take(key))
                    return false;
                break;
            case LuaValueSerialiser::kFloat:
            case LuaValueSerialiser::kTableString:
                if (!Skip(4))
                    return false;
                break;
            case LuaValueSerialiser::kString:
                if (!SkipString())
                    return false;
                break;
            case LuaValueSerialiser::kBoolean:
                if (!Skip(1))
                    return false;
                break;
            default:
                return false;
            }
            // With three entries under the keys 1, 2 and 10, the array part gets 2 and the hash
            // part 1, since 10 is above the count. A negative integer key reads as a huge unsigned
            // number here and falls to the hash part too.
            if (key >= 1 && key <= count)
                ++array;
            if (!SkipValue(depth))
                return false;
        }
        m_shapes[at].arrayEntries = array;
        m_shapes[at].hashEntries = count - array;
        return true;
    }

private:
    bool Skip(uint64_t n) { return m_src.SkipBytes(n); }
    bool SkipLength(uint64_t& n) { return TakeLength(m_src, n); }
    bool SkipString()
    {
        uint64_t n;
        return SkipLength(n) && m_src.SkipBytes(n);
    }
    bool SkipValue(uint32_t depth)
    {
        uint8_t type;
        if (!m_src.Take(type))
            return false;
        switch (type)
        {
        case LuaValueSerialiser::kFloat:
        case LuaValueSerialiser::kTableString:
            return Skip(4);
        case LuaValueSerialiser::kInteger:
            return Skip(8);
        case LuaValueSerialiser::kTable:
            // The root is scanned at depth 1 and the limit is the one PushValue applies, so the
            // scan gives up on nesting that the reader would refuse. It also bounds the recursion.
            return depth < LuaValueSerialiser::kMaxDepth && ScanTable(depth + 1);
        case LuaValueSerialiser::kString:
            return SkipString();
        case LuaValueSerialiser::kBoolean:
            return Skip(1);
        case LuaValueSerialiser::kVector2:
            return Skip(8);
        case LuaValueSerialiser::kVector3:
            return Skip(12);
        case LuaValueSerialiser::kEngineObject:
        {
            uint8_t kind;
            if (!m_src.Take(kind))
                return false;
            if (kind == LuaValueSerialiser::kObjectTransformQ)
                return Skip(28);
            if (kind == LuaValueSerialiser::kObjectQuaternion)
                return Skip(16);
            if (kind != LuaValueSerialiser::kObjectToken && kind != LuaValueSerialiser::kObjectTokenOld)
                return false;
            uint64_t units;
            // A token is an 8-byte id, a length in 16-bit units and the text, followed by a 4-byte
            // parameter in the newer kind only. The units are checked before they are doubled into
            // bytes, so the product cannot wrap.
            if (!Skip(8) || !SkipLength(units) || units > UINT64_MAX / 2 || !m_src.SkipBytes(units * 2))
                return false;
            return kind == LuaValueSerialiser::kObjectTokenOld || Skip(4);
        }
        default:
            return false;
        }
    }

    MemorySource m_src;
    fArray<TableShape>& m_shapes;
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
        // The length counts 16-bit units and Chunked takes bytes; the first test keeps the
        // doubling from wrapping round to a small number.
        if (n > UINT64_MAX / 2 || !Chunked(n * 2))
            return false;
        const uint8_t* end;
        return MemorySource::Units(out, m_bytes.Data(), n, end);
    }

private:
    bool Chunked(uint64_t n)
    {
        // The buffer is shared by all long fields, so its content lasts only until the next one.
        // For n = 150000 the steps are 65536, 65536 and 18928 bytes; for n = 0 nothing is read and
        // the result is true.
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

// Turns blob bytes into Lua values on the stack. ReadTable drives it: PushKey and PushValue each
// push one value or, on failure, none, and PushValue calls back into ReadTable for a nested table.
// Context, source, strings and shapes are held by reference or pointer and must outlive the
// reader.
template <typename Source>
class BlobReader
{
public:
    BlobReader(LuaValueSerialiser::Context& context, lua_State* L, Source& source, const fArray<fStringA>* strings,
               const fArray<TableShape>* shapes = nullptr)
        : m_context(context), m_L(L), m_src(source), m_strings(strings), m_shapes(shapes)
    {
    }

    // The sizes of the next table the reader makes; none when the blob was not scanned.
    TableShape NextShape()
    {
        if (!m_shapes || m_nextShape >= m_shapes->Count())
            return TableShape();
        // Each call moves on by one, so there must be exactly one call per table, the root
        // included, in the order the scanner met them. A missed or extra call would give every
        // later table the sizes of another.
        return (*m_shapes)[m_nextShape++];
    }

    // Fills the table at the absolute stack index; the stack is as it was afterwards.
    bool ReadTable(int table, uint32_t depth)
    {
        uint32_t count;
        if (!m_src.Take(count))
            return false;
        // Each nesting level reserves its own slots, because the outer keys and the unfinished
        // tables stay on the stack while the inner levels run.
        if (!lua_checkstack(m_L, 3))
            return false;
        Table* raw = nullptr;
        if constexpr (std::is_same_v<Source, MemorySource>)
            raw = RawTable(table);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Only MemorySource has the Cursor and At that the short cut needs to look ahead. When
            // it declines, it has consumed nothing, and the general path below reads the same
            // entry from its first byte.
            if constexpr (std::is_same_v<Source, MemorySource>)
                if (raw && StoreArrayScalar(raw))
                    continue;
            if (!PushKey())
                return false;
            if (!PushValue(depth))
            {
                // PushValue has pushed nothing on failure, so only the key is left to remove.
                // Entries stored before the failure stay in the table.
                lua_pop(m_L, 1);
                return false;
            }
            // Pops the key and the value. If a key occurs twice in the blob, the later entry
            // replaces the earlier one.
            lua_settable(m_L, table);
        }
        return true;
    }

    // Starts at the kind byte, after any type byte, which lets ReadUserData call it directly. It
    // pushes one value on success and nothing on failure.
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
            // The first four floats are the quaternion and the next three the vector, 28 bytes in
            // all, as the scanner skips them.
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
    // A table without a metatable: no metamethod can see its assignments.
    Table* RawTable(int index)
    {
        // The index must hold a table, since hvalue is applied without a type check. Read tests
        // the root's type, and nested tables come fresh from lua_createtable.
        lua_RawValue rawValue;
        lua_getrawvalue(m_L, index, &rawValue);
        TValue v;
        std::memcpy(&v, rawValue.bytes, sizeof v);
        Table* t = hvalue(&v);
        return t->metatable ? nullptr : t;
    }

    // An array-position entry with a number, boolean or vector value whose slot the table's
    // array part already has: stored in place, as the assignment would store it.
    bool StoreArrayScalar(Table* t)
    {
        // The entry is examined in place: byte 0 is the key type, bytes 1 and 2 the position, byte
        // 3 the value type, and the payload starts at byte 4. Four bytes must be there before any
        // of these is looked at.
        const uint64_t left = m_src.Left();
        if (left < 4 || m_src.Cursor()[0] != LuaValueSerialiser::kArrayPosition)
            return false;
        const uint16_t position = m_src.template At<uint16_t>(1);
        if (position == 0 || position > t->sizearray)
            return false;
        // The slot is looked up anew for each entry, because an assignment on the general path can
        // make the table move its array. Position 3 is array[2].
        TValue* slot = &t->array[position - 1];
        uint64_t size;
        switch (m_src.Cursor()[3])
        {
        case LuaValueSerialiser::kInteger:
            // Each size is the four leading bytes plus the payload, here 4 + 8 = 12, and is tested
            // before the payload is read. A cut-off entry returns false, and the general path then
            // fails on it.
            if ((size = 12) > left)
                return false;
            setivalue(slot, lua_Integer(m_src.template At<uint64_t>(4)));
            break;
        case LuaValueSerialiser::kFloat:
            if ((size = 8) > left)
                return false;
            setfltvalue(slot, FloatOf(m_src.template At<uint32_t>(4)));
            break;
        case LuaValueSerialiser::kBoolean:
            if ((size = 5) > left)
                return false;
            setbvalue(slot, m_src.Cursor()[4] != 0);
            break;
        case LuaValueSerialiser::kVector2:
            if ((size = 12) > left)
                return false;
            setvec2value(slot, FloatOf(m_src.template At<uint32_t>(4)), FloatOf(m_src.template At<uint32_t>(8)));
            break;
        case LuaValueSerialiser::kVector3:
            if ((size = 16) > left)
                return false;
            setvec3value(slot, FloatOf(m_src.template At<uint32_t>(4)), FloatOf(m_src.template At<uint32_t>(8)),
                         FloatOf(m_src.template At<uint32_t>(12)));
            break;
        // Strings, tables and engine objects go through lua_settable, which also tells the garbage
        // collector about the new reference; a plain store into the slot would not.
        default:
            return false;
        }
        // The cursor moves only now, once the value is stored.
        m_src.SkipBytes(size);
        return true;
    }

    bool TakeFloats(float* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The bits are taken as an integer so that any byte swap is done before they are
            // treated as a float.
            uint32_t b;
            if (!m_src.Take(b))
                return false;
            out[i] = FloatOf(b);
        }
        return true;
    }

    bool TakeLength(uint64_t& n) { return ::TakeLength(m_src, n); }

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
        // An index with no string list, or beyond its end, becomes an empty string and the read
        // goes on. Several such keys in one table therefore share one key, and the last value
        // wins.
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

    // The kinds keys and values share. `known` is false for any other type byte; the result is
    // false for a short read (and for a NaN key, which cannot be stored).
    bool PushShared(uint8_t type, bool isKey, bool& known)
    {
        known = true;
        switch (type)
        {
        case LuaValueSerialiser::kFloat:
        {
            uint32_t b;
            if (!m_src.Take(b))
                return false;
            const float f = FloatOf(b);
            // A NaN is the only value unequal to itself. lua_settable raises an error for a NaN
            // key, which would jump out of the reader instead of returning false.
            if (isKey && f != f)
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
        default:
            known = false;
            return false;
        }
    }

    bool PushKey()
    {
        uint8_t type;
        if (!m_src.Take(type))
            return false;
        bool known;
        const bool pushed = PushShared(type, true, known);
        // A known type that failed must end here: its bytes are partly consumed, so the type byte
        // must not be tried as another kind.
        if (known)
            return pushed;
        if (type != LuaValueSerialiser::kArrayPosition)
            return false;
        uint16_t position;
        if (!m_src.Take(position))
            return false;
        lua_pushinteger(m_L, position);
        return true;
    }

    bool PushValue(uint32_t depth)
    {
        uint8_t type;
        if (!m_src.Take(type))
            return false;
        bool known;
        const bool pushed = PushShared(type, false, known);
        if (known)
            return pushed;
        switch (type)
        {
        case LuaValueSerialiser::kTable:
        {
            if (depth >= LuaValueSerialiser::kMaxDepth)
                return false;
            // The shape is fetched before ReadTable recurses, since the nested tables take the
            // shapes that follow.
            const TableShape shape = NextShape();
            lua_createtable(m_L, int(shape.arrayEntries), int(shape.hashEntries));
            // The new table is on top of the stack, so its absolute index is the current top; a
            // relative index would shift as keys and values are pushed.
            if (!ReadTable(lua_gettop(m_L), depth + 1))
            {
                lua_pop(m_L, 1);
                return false;
            }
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
        // The whole token is read even when its id is already known, because the source must end
        // up behind it for the next field.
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
            // The older kind stores no parameter, so the owner supplies it; without an owner it
            // stays 0.
            parameter = m_context.owner->GetStringTokenParameter();
        }
        fRefHandle<UIStringToken>* found = m_context.tokens.FindValue(id);
        UIStringToken* token = found ? found->Get() : nullptr;
        if (!token)
        {
            // A token manager is needed only to make a new token; an id already in the context
            // restores without one.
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
    const fArray<TableShape>* m_shapes;
    uint64_t m_nextShape = 0;
};

// Gives a table that holds nothing yet the sizes its entries will need.
void PresizeEmptyTable(lua_State* L, int index, const TableShape& shape)
{
    if (shape.arrayEntries == 0 && shape.hashEntries == 0)
        return;
    lua_pushnil(L);
    // lua_next replaces the nil with a key and a value if there is an entry, hence the two pops.
    // On an empty table it removes the nil and pushes nothing, so the stack is level both ways.
    if (lua_next(L, index))
    {
        lua_pop(L, 2);
        return;
    }
    lua_RawValue raw;
    lua_getrawvalue(L, index, &raw);
    TValue v;
    std::memcpy(&v, raw.bytes, sizeof v);
    luaH_resize(L, hvalue(&v), shape.arrayEntries, shape.hashEntries);
}
} // namespace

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
        // A position beyond the end is pulled back to it, which leaves an empty range: reading the
        // entry count then fails, and no pointer passes the end of the data.
        const uint64_t at = stream.GetPosition() < size ? stream.GetPosition() : size;
        fArray<TableShape> shapes;
        // A blob that does not scan whole is read without sizes, failing where it fails.
        if (!ShapeScanner(data + at, data + size, stream.GetSwap(), shapes).ScanTable(1))
            shapes.Clear();
        MemorySource source(data + at, data + size, stream.GetSwap());
        BlobReader<MemorySource> reader(context, L, source, strings, &shapes);
        // The root is the first shape in the list, so it must be taken here before ReadTable asks
        // for those of the nested tables.
        PresizeEmptyTable(L, top + 1, reader.NextShape());
        ok = reader.ReadTable(top + 1, 1);
        // Also done after a failure, when the stream is left where the reader stopped. The cursor
        // counts from `data`, so the difference is a position in the whole stream.
        stream.SetPosition(uint64_t(source.Cursor() - data));
    }
    else
    {
        StreamSource source(stream);
        ok = BlobReader<StreamSource>(context, L, source, strings).ReadTable(top + 1, 1);
    }
    // Removes the pushed table, so the caller's stack is as before whether the read worked or not.
    lua_settop(L, top);
    return ok;
}

// On success the object stays on the stack for the caller; on failure nothing is pushed. No string
// list is passed because object payloads hold no indexed strings.
bool LuaValueSerialiser::ReadUserData(Context& context, fBinaryStream& stream, lua_State* L)
{
    if (!L || !lua_checkstack(L, 3))
        return false;
    StreamSource source(stream);
    return BlobReader<StreamSource>(context, L, source, nullptr).PushObject();
}
