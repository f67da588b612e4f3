// The effect pool: chunk streams read level by level (deflate chunks inflated whole, at most
// kMaxNesting deep), effects built from checked definition and load-time blocks, interning and
// shutdown. A chunk is read whole before it is parsed, in pieces, so a size from the file never
// allocates more than the stream delivered.
#include "render/device/f3dxEffectPool.h"

#include "render/device/f3dDevice.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dxEffectFormat.h"

#include "kestro/src/core/files/fFile.h"
#include "render/core/fFileStreamTarget.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/archive/ResourceRelocatableBlock.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <utility>

// Turns streams of tagged chunks into effects and owns what those effects share: a bank of pool
// parameters, an intern table and a linked list of instances. LoadLevel keeps one map of shaders
// per nesting level, so a shader chunk has to come before the effect chunks of the same level that
// name its key. For an effect chunk, f3dxEffectBuilder::Run merges pool parameters, rewrites
// locations to their pool places, checks the block in that final form and only then builds a
// definition with its first instance. InternEffect can later swap an instance for an equal one.
// Shutdown drops the instances before it empties and deletes the bank.
KESTRO_LOG_CHANNEL_EXTERN(g_logKestro3d);

using namespace f3dxFormat;

namespace
{
using ShaderKeyMap = std::map<f3dShaderKey, f3dShader*>;

// A window of at most `limit` bytes of another stream: what a deflate chunk's compressed bytes are
// read through, so that whatever inflation leaves is skipped and the outer stream resumes right
// behind the chunk.
class ChunkWindow final : public fBinaryStream
{
public:
    // The window takes over the inner stream's byte order, so values read through it are swapped
    // in the same way.
    ChunkWindow(fBinaryStream& inner, uint64_t limit) : fBinaryStream(inner.GetSwap()), m_inner(inner), m_left(limit) {}
    uint64_t Write(const void*, uint64_t) override { return 0; }
    uint64_t Read(void* buffer, uint64_t n) override
    {
        // The request is cut to the bytes left, and only bytes really delivered are counted, so a
        // short read of the inner stream leaves m_left exact for Drain.
        const uint64_t got = m_inner.Read(buffer, std::min(n, m_left));
        m_left -= got;
        return got;
    }
    bool AtEnd() override { return m_left == 0 || m_inner.AtEnd(); }
    // Reads and drops what is left; false when the stream ended first.
    bool Drain()
    {
        // A read of 0 while bytes are still owed means the inner stream ended inside the chunk;
        // otherwise this loop could never finish.
        uint8_t sink[1024];
        while (m_left > 0)
            if (Read(sink, std::min<uint64_t>(m_left, sizeof sink)) == 0)
                return false;
        return true;
    }

private:
    fBinaryStream& m_inner;
    uint64_t m_left;
};

bool ReadU32(fBinaryStream& s, uint32_t& out)
{
    uint32_t v;
    // On a short read `out` keeps its old value, so callers have to test the result before they
    // use it.
    if (s.Read(&v, 4) != 4)
        return false;
    out = s.GetSwap() ? __builtin_bswap32(v) : v;
    return true;
}

// Reads exactly n bytes into `out` in pieces; the buffer grows only as data arrives.
bool ReadWhole(fBinaryStream& s, uint64_t n, std::vector<uint8_t>& out, size_t reserveFront = 0)
{
    // The first reserveFront bytes are zeros for the caller to fill. The shader path puts the
    // chunk header it has already consumed back there, so that the chunk is contiguous again.
    out.assign(reserveFront, 0);
    constexpr uint64_t kPiece = 65536;
    while (n > 0)
    {
        // For n = 150000 the pieces are 65536, 65536 and 18928 bytes. If the stream ends during
        // the second one, the buffer has grown to 131072 bytes and not to the claimed size.
        const uint64_t piece = std::min(n, kPiece);
        const size_t at = out.size();
        out.resize(at + piece);
        const uint64_t got = s.Read(out.data() + at, piece);
        if (got != piece)
            return false;
        n -= piece;
    }
    return true;
}


// A loaded block: pointers inside it must point into it, arrays and strings must end inside it.
struct BlockView
{
    // Pointer fields inside a loaded block hold absolute addresses by now, so the methods subtract
    // this base to get offsets and compare those with `size`.
    uint8_t* base;
    uint64_t size;

    // The offset of the array a pointer field names, for count records of `bytes` each; a null
    // pointer is valid only for an empty array (answered as offset 0). The field itself is read
    // unaligned.
    bool Array(uint64_t field, uint64_t count, uint64_t bytes, uint64_t* offset) const
    {
        // The pointer field itself has to lie in the block before its eight bytes are read.
        if (field + 8 > size)
            return false;
        const uint64_t p = ReadField<uint64_t>(base, field);
        if (p == 0)
        {
            *offset = 0;
            return count == 0;
        }
        const uint64_t b = uint64_t(reinterpret_cast<uintptr_t>(base));
        // Records are read in place: aligned for their widest field (the block is 16-aligned).
        const uint64_t align = bytes % 8 == 0 ? 8 : bytes % 4 == 0 ? 4 : bytes % 2 == 0 ? 2 : 1;
        // The test p < b comes first because p - b would wrap for a lower address. The count is
        // compared by division, as count * bytes could overflow: in a 200-byte block, an array of
        // 16-byte records at offset 184 has room for (200 - 184) / 16 = 1 record, so a count of 2
        // fails. A pointer that is not null must lie in the block even when the count is 0.
        if (p < b || p - b > size || (p - b) % align != 0 || (bytes && count > (size - (p - b)) / bytes))
            return false;
        *offset = p - b;
        return true;
    }
    bool String(uint64_t field, bool nullable) const
    {
        if (field + 8 > size)
            return false;
        const uint64_t p = ReadField<uint64_t>(base, field);
        if (p == 0)
            return nullable;
        const uint64_t b = uint64_t(reinterpret_cast<uintptr_t>(base));
        // Finding a zero byte before the end of the block lets later code treat the text as a C
        // string without knowing its length.
        return p >= b && p - b < size && std::memchr(base + (p - b), 0, size - (p - b)) != nullptr;
    }
};

// The kind of every 4-byte word of a bank: plain data, or the first or second word of an object.
// Objects never overlap plain values or other objects.
struct KindMap
{
    // Flag bits above the kind number. A texture (kind 10) marks its two words 0x8A and 0x4A,
    // while plain words are just 1 and words nobody has claimed are 0.
    static constexpr uint8_t kFirst = 0x80, kSecond = 0x40;
    // Points at marks kept elsewhere: the builder's own for instance and definition banks, the
    // pool's for the pool bank. Pool marks therefore outlive one effect and make later effects
    // agree with earlier ones.
    std::vector<uint8_t>* words;
    uint32_t size;

    bool Mark(uint32_t offset, uint32_t bytes, uint8_t kind)
    {
        // Written as a subtraction so that offset + bytes cannot overflow in the comparison.
        if (offset > size || bytes > size - offset)
            return false;
        // The range is widened to whole words: offset 4 with 6 bytes gives words 1 and 2, since (4
        // + 6 + 3) / 4 = 3 is the exclusive end.
        const uint32_t first = offset / 4, last = (offset + bytes + 3) / 4;
        for (uint32_t w = first; w < last; ++w)
        {
            uint8_t want = kind;
            if (kind != kKindPlain)
                want = uint8_t(kind | (w == first ? kFirst : kSecond));
            uint8_t& have = (*words)[w];
            // Marking the same words again in the same way is allowed, because several records may
            // name one object. An object shifted by a word is not: with a texture at offset 8,
            // word 3 is a second half, so another texture at offset 12 would need it as a first
            // half and fails. Words marked before the clash keep their marks.
            if (have != 0 && have != want)
                return false;
            have = want;
        }
        return true;
    }
    // An object of `kind` at the offset (8 bytes).
    bool Object(uint32_t offset, uint8_t kind) { return Mark(offset, 8, kind); }
    // Tests the range only and leaves no mark, unlike Mark and Object.
    bool Inside(uint32_t offset, uint32_t bytes) const { return offset <= size && bytes <= size - offset; }
};

void CollectObjects(const std::vector<uint8_t>& words, std::vector<f3dxObjectSlot>& out)
{
    out.clear();
    // Only first halves are taken, so each object gives one slot, in ascending offset order. Word
    // 2 holding 0x8A becomes offset 8, kind 10.
    for (size_t w = 0; w < words.size(); ++w)
        if (words[w] & KindMap::kFirst)
            out.push_back({uint16_t(w * 4), uint8_t(words[w] & 0x3F)});
}

// Parameter types and object kinds are numbered differently: type 10 gives kind 10, type 11 gives
// kind 9 and type 12 gives kind 11. A sampler parameter holds a texture and sampler pair, not a
// bare sampler state. Other types count as plain data.
uint8_t KindOfParamType(uint32_t type)
{
    return type == kTypeTexture ? kKindTexture : type == kTypeSampler ? kKindSamplerPair
                                           : type == kTypeBufferView ? kKindBufferView
                                                                     : kKindPlain;
}
} // namespace

// Checks and builds one effect from its two blocks; the pool's state changes only where noted.
struct f3dxEffectBuilder
{
    f3dxEffectPool& pool;
    // The definition block and the load-time block. Build moves def.base into the definition and
    // sets it to null here, which is how LoadLevel knows whether it still has to free the block.
    BlockView def, ld;
    // The shaders of the current nesting level by key. The references belong to LoadLevel; Build
    // adds its own for the definition.
    ShaderKeyMap& shaders;
    const char* failure = nullptr;
    uint32_t instanceSize = 0, definitionSize = 0;
    // Word marks of the instance bank (0) and the definition bank (1), indexed by bank number.
    // CheckLocations fills them and Build turns them into the object lists.
    std::vector<uint8_t> kinds[2];
    // The fill programs to check once locations are final: {program offset, target bytes}.
    std::vector<std::pair<uint64_t, uint32_t>> programs;
    // The byte offset of the fill-op pool in the definition block, and its length in 4-byte
    // operations.
    uint64_t fillBase = 0, fillCount = 0;
    std::vector<std::pair<uint16_t, uint16_t>> remap;  // file location -> pool location

    // Keeps the first reason and drops later ones, since the first is closest to the cause. It
    // returns false so that checks can end in `return Fail(...)` or `... || Fail(...)`.
    bool Fail(const char* why)
    {
        if (!failure)
            failure = why;
        return false;
    }

    bool Program(uint64_t field, uint32_t target, bool required)
    {
        // Checks only where a program starts and queues it; its operations are walked later by
        // CheckPrograms. `target` is the number of bytes the program may write.
        if (field + 8 > def.size)
            return Fail("program pointer outside the block");
        const uint64_t p = ReadField<uint64_t>(def.base, field);
        if (p == 0)
            return !required || Fail("missing program");
        const uint64_t b = uint64_t(reinterpret_cast<uintptr_t>(def.base));
        // The start must fall on a whole operation of the pool. With fillBase 400 and fillCount
        // 10, offset 436 is operation 9 and passes, while 440 would be operation 10 and fails.
        if (p < b || (p - b) < fillBase || (p - b - fillBase) % 4 != 0 || (p - b - fillBase) / 4 >= fillCount)
            return Fail("program outside the fill-op pool");
        programs.push_back({p - b, target});
        return true;
    }

    // Structure of the definition block: every pointer, array, string, index and slot.
    bool CheckDefinition()
    {
        if (def.size < kDefHeaderBytes)
            return Fail("definition block shorter than its header");
        // Run has read these sizes already, but Relocate may have written over the header since,
        // so they are taken afresh before anything is measured against them.
        instanceSize = ReadField<uint32_t>(def.base, kDefInstanceSize);
        definitionSize = ReadField<uint32_t>(def.base, kDefDefinitionSize);
        // A location carries a 16-bit byte offset, so bytes beyond this limit could not be
        // addressed.
        if (instanceSize > f3dxEffectPool::kPoolBankBytes || definitionSize > f3dxEffectPool::kPoolBankBytes)
            return Fail("bank size above 65536 bytes");
        fillCount = ReadField<uint64_t>(def.base, kDefFillOpCount);
        // The fill-op pool has to be found before the loops below, because Program compares each
        // start against fillBase and fillCount.
        if (!def.Array(kDefFillOps, fillCount, 4, &fillBase) || !def.String(kDefName, true) ||
            !def.String(kDefSourcePath, true))
            return Fail("header pointer outside the block");
        const uint64_t shaderCount = ReadField<uint64_t>(def.base, kDefShaderCount);
        uint64_t at = 0;
        if (!def.Array(kDefShaderTable, shaderCount, 8, &at))
            return Fail("shader table outside the block");
        uint64_t techniques = 0;
        const uint64_t techniqueCount = ReadField<uint64_t>(def.base, kDefTechniqueCount);
        if (!def.Array(kDefTechniques, techniqueCount, kTechniqueBytes, &techniques))
            return Fail("techniques outside the block");
        for (uint64_t t = 0; t < techniqueCount; ++t)
        {
            const uint64_t tech = techniques + t * kTechniqueBytes;
            if (!def.String(tech + kTechName, true))
                return Fail("technique name outside the block");
            const uint64_t selectorCount = ReadField<uint64_t>(def.base, tech + kTechSelectorCount);
            uint64_t selectors = 0;
            if (!def.Array(tech + kTechSelectors, selectorCount, kSelectorBytes, &selectors))
                return Fail("selectors outside the block");
            // The variant table has one entry for each combination of selector values. Selectors
            // ranging over 0..1 and -1..1 need 2 * 3 = 6 entries; a technique without selectors
            // needs exactly one.
            uint64_t product = 1;
            const uint64_t variantCount = ReadField<uint64_t>(def.base, tech + kTechVariantCount);
            for (uint64_t s = 0; s < selectorCount; ++s)
            {
                const uint64_t sel = selectors + s * kSelectorBytes;
                // The limits are signed bytes, so 0xFF means -1. Both ends belong to the range,
                // which is why its size is hi - lo + 1.
                const int32_t lo = int8_t(def.base[sel + kSelMin]), hi = int8_t(def.base[sel + kSelMax]);
                if (!def.String(sel + kSelName, true) || hi < lo)
                    return Fail("damaged selector");
                product *= uint64_t(hi - lo + 1);
                if (product > variantCount)
                    return Fail("selectors beyond the variant table");
            }
            // Catches the opposite case too: a table with more entries than the selectors can
            // reach.
            if (product != variantCount)
                return Fail("variant count is not the selectors' product");
            uint64_t table = 0;
            if (!def.Array(tech + kTechVariants, variantCount, 8, &table))
                return Fail("variant table outside the block");
            for (uint64_t v = 0; v < variantCount; ++v)
            {
                uint64_t variant = 0;
                // A null entry stands for a combination that was not built. It is accepted here,
                // and ForEachVariant skips it as well.
                if (ReadField<uint64_t>(def.base, table + v * 8) == 0)
                    continue;
                if (!def.Array(table + v * 8, 1, kVariantBytes, &variant))
                    return Fail("variant outside the block");
                for (uint32_t stage = 0; stage < 2; ++stage)
                {
                    const uint64_t sb = variant + stage * kStageBytes;
                    const uint32_t shader = ReadField<uint32_t>(def.base, sb + kStageShader);
                    // kNoShader is the one index allowed outside the table; Build skips the stage
                    // test for it.
                    if (shader != kNoShader && shader >= shaderCount)
                        return Fail("shader index outside the shader table");
                    const uint32_t offset = ReadField<uint16_t>(def.base, sb + kStageConstantOffset);
                    const uint32_t bytes = ReadField<uint16_t>(def.base, sb + kStageConstantBytes);
                    // Offset and size together must fit the 4096-byte buffer: at offset 4000, 96
                    // bytes pass and 97 fail.
                    if (offset > kConstantBufferBytes || bytes > kConstantBufferBytes - offset)
                        return Fail("constants outside the constant buffer");
                    // A stage without constants may leave its program null. A program that is
                    // present is still checked, and with bytes = 0 it may not write anything.
                    if (!Program(sb + kStageProgram, bytes, bytes > 0))
                        return false;
                    for (uint32_t list = 0; list < 2; ++list)
                    {
                        const uint64_t field = list == 0 ? kStagePairBinds : kStageBufferBinds;
                        // Both lists store their count in the eight bytes right after the pointer,
                        // which lets one loop serve pair binds and buffer binds.
                        const uint64_t n = ReadField<uint64_t>(def.base, sb + field + 8);
                        uint64_t binds = 0;
                        if (!def.Array(sb + field, n, kBindBytes, &binds))
                            return Fail("binds outside the block");
                        for (uint64_t i = 0; i < n; ++i)
                        {
                            const uint64_t b = binds + i * kBindBytes;
                            if (!def.String(b + kBindName, true))
                                return Fail("bind name outside the block");
                            // Offset 10 is a slot in both kinds of bind. Offset 12 is the texture
                            // slot of a pair bind but the flags word of a buffer bind, so it is
                            // range-checked for pairs only.
                            const uint32_t s0 = ReadField<uint16_t>(def.base, b + 10);
                            const uint32_t s1 = list == 0 ? ReadField<uint16_t>(def.base, b + 12) : 0;
                            if (s0 >= 64 || s1 >= 64)
                                return Fail("bind slot outside the stage's slots");
                        }
                    }
                }
            }
        }
        uint64_t n = ReadField<uint64_t>(def.base, kDefStateCount);
        if (!def.Array(kDefStates, n, kStateBytes, &at))
            return Fail("state records outside the block");
        for (uint64_t i = 0; i < n; ++i)
        {
            const uint16_t kind = ReadField<uint16_t>(def.base, at + i * kStateBytes + kStateKind);
            // This range also keeps the index into kStateDescBytes valid below: kind 7 becomes
            // index 2, which gives its program a 20-byte target.
            if (kind < kKindBlend || kind > kKindSampler)
                return Fail("state record of an unknown kind");
            if (!Program(at + i * kStateBytes + kStateProgram, kStateDescBytes[kind - kKindBlend], true))
                return false;
        }
        n = ReadField<uint64_t>(def.base, kDefResourceSlotCount);
        if (!def.Array(kDefResourceSlots, n, kResourceSlotBytes, &at))
            return Fail("resource slots outside the block");
        for (uint64_t i = 0; i < n; ++i)
        {
            // Resource slots may also name sampler pairs, textures and buffer views, so the upper
            // limit is higher than for state records.
            const uint16_t kind = ReadField<uint16_t>(def.base, at + i * 4 + 2);
            if (kind < kKindBlend || kind > kKindBufferView)
                return Fail("resource slot of an unknown kind");
        }
        // Only the extent of the records is tested here; the three locations in each are checked
        // by CheckLocations.
        if (!def.Array(kDefSamplerPairs, ReadField<uint64_t>(def.base, kDefSamplerPairCount), kSamplerPairBytes, &at))
            return Fail("sampler pairs outside the block");
        n = ReadField<uint64_t>(def.base, kDefRelocationCount);
        if (!def.Array(kDefRelocations, n, 8, &at))
            return Fail("relocation list outside the block");
        for (uint64_t i = 0; i < n; ++i)
        {
            // Each list entry is itself a pointer to a 16-bit location somewhere in the block. The
            // entries are tested again here because Relocate could have changed the list while
            // working through it.
            uint64_t word = 0;
            if (!def.Array(at + i * 8, 1, 2, &word) || word % 2)
                return Fail("relocated word outside the block");
        }
        return true;
    }

    // Runs twice. MergePoolParameters needs the names and data ranges it has checked, and after
    // Relocate the bank sizes and shader count it compares with may be different, as they come
    // from the definition block.
    bool CheckLoadBlock()
    {
        if (ld.size < kLoadBytes)
            return Fail("load-time block shorter than its header");
        uint64_t at = 0;
        const uint64_t paramCount = ReadField<uint64_t>(ld.base, kLoadParamCount);
        if (!ld.Array(kLoadParams, paramCount, kParamBytes, &at))
            return Fail("parameters outside the block");
        // Both blocks state the bank sizes and they must agree, because Build copies instanceSize
        // and definitionSize bytes out of this block.
        if (ReadField<uint64_t>(ld.base, kLoadInstanceSize) != instanceSize ||
            ReadField<uint64_t>(ld.base, kLoadDefinitionSize) != definitionSize ||
            !ld.Array(kLoadInstanceData, instanceSize, 1, &at) || !ld.Array(kLoadDefinitionData, definitionSize, 1, &at))
            return Fail("bank data outside the block");
        const uint64_t keyCount = ReadField<uint64_t>(ld.base, kLoadShaderKeyCount);
        // There is one key per shader-table entry in the same order, since a stage's shader index
        // is used directly on the table Build makes from the keys.
        if (keyCount != ReadField<uint64_t>(def.base, kDefShaderCount) || !ld.Array(kLoadShaderKeys, keyCount, kShaderKeyBytes, &at))
            return Fail("shader keys do not match the shader table");
        uint64_t params = 0;
        ld.Array(kLoadParams, paramCount, kParamBytes, &params);
        for (uint64_t i = 0; i < paramCount; ++i)
        {
            const uint64_t p = params + i * kParamBytes;
            const uint16_t location = ReadField<uint16_t>(ld.base, p + kParamLocation);
            // The product of two single bytes is at most 255 * 255 = 65025, so it cannot overflow.
            const uint32_t bytes = uint32_t(ld.base[p + kParamCount]) * ld.base[p + kParamElementSize];
            const uint32_t type = ReadField<uint16_t>(ld.base, p + kParamFlags) & kFlagTypeMask;
            if (!ld.String(p + kParamName, false))
                return Fail("parameter name outside the block");
            // Later steps move from element to element of an object parameter in 8-byte steps, so
            // no other element size can be accepted.
            if (type >= kTypeTexture && type <= kTypeBufferView && ld.base[p + kParamElementSize] != 8)
                return Fail("object parameter whose elements are not 8 bytes");
            // A pool parameter's offset also says where its initial bytes lie in the load block's
            // pool data. Testing for offset 0 turns away a null data pointer, which Array accepts
            // for an empty range.
            if (BankOf(location) == kBankPool &&
                (!ld.Array(kLoadPoolData, OffsetOf(location) + uint64_t(bytes), 1, &at) || at == 0))
                return Fail("pool parameter data outside the block");
        }
        return true;
    }

    // Pool parameters enter the pool's map and bank (they stay there even when a later check of
    // this effect fails); the remap of their file locations is built.
    bool MergePoolParameters()
    {
        SymbolTable* symbols = SymbolTable::Global();
        uint64_t params = 0, poolData = 0;
        const uint64_t count = ReadField<uint64_t>(ld.base, kLoadParamCount);
        ld.Array(kLoadParams, count, kParamBytes, &params);
        for (uint64_t i = 0; i < count; ++i)
        {
            auto* file = reinterpret_cast<f3dxEffectParam*>(ld.base + params + i * kParamBytes);
            if (BankOf(file->location) != kBankPool)
                continue;
            if (!symbols)
                return Fail("no symbol table");
            // Intern hands out a reference to the symbol. It is given back when the pool already
            // has the parameter or when adding it fails; otherwise the new record keeps it until
            // Shutdown.
            uint16_t symbol = symbols->Intern(file->name, symbols->Hash(file->name), false);
            f3dxEffectParam* have = pool.FindPoolParameter(symbol);
            const uint32_t size = uint32_t(file->count) * file->elementSize;
            if (have)
            {
                symbols->Release(&symbol);
                // Only total size and type are compared, so 4 elements of 16 bytes match 2
                // elements of 32.
                if (uint32_t(have->count) * have->elementSize != size || have->Type() != file->Type())
                    return Fail("pool parameter merged with another shape");
                // The pool's record collects these bits from every effect that shares it, so a
                // flag set by one stays set for all. The other flag bits remain those of the first
                // effect.
                have->flags |= file->flags & (kFlagUsed | kFlagFeedsState | kFlagFeedsSamplerPair);
            }
            else
            {
                const uint32_t align = size > 8 ? 16 : size > 4 ? 8 : 4;
                // Rounds the fill mark up to the alignment chosen by size. With 20 bytes used, a
                // 12-byte parameter gets alignment 16 and offset (20 + 15) / 16 * 16 = 32.
                const uint32_t offset = (pool.m_used + align - 1) / align * align;
                if (offset + size > pool.m_capacity || size == 0)
                {
                    symbols->Release(&symbol);
                    return Fail("the pool bank is full");
                }
                KindMap map{&pool.m_kinds, f3dxEffectPool::kPoolBankBytes};
                const uint8_t kind = KindOfParamType(file->Type());
                bool marked = true;
                // Objects are marked one by one so that each has its own first word; a single mark
                // over the whole range would make CollectObjects see one object.
                for (uint32_t e = 0; kind != kKindPlain && e < file->count; ++e)
                    marked = marked && map.Object(offset + e * 8, kind);
                if (!marked || (kind == kKindPlain && !map.Mark(offset, size, kKindPlain)))
                {
                    symbols->Release(&symbol);
                    return Fail("pool parameter overlaps objects");
                }
                auto* record = static_cast<f3dxEffectParam*>(MemAllocAligned(16, sizeof(f3dxEffectParam)));
                if (!record)
                {
                    symbols->Release(&symbol);
                    return Fail("out of memory");
                }
                *record = *file;
                record->symbol = symbol;
                // The file's name pointer leads into the load-time block, which LoadLevel frees
                // after the build, so the record must use the symbol table's text instead.
                record->name = symbols->Text(symbol);
                record->location = Location(kBankPool, offset);
                // Inserting at the lower bound keeps the list sorted by symbol, which
                // FindPoolParameter's binary search relies on.
                pool.m_params.insert(std::lower_bound(pool.m_params.begin(), pool.m_params.end(), symbol,
                                                      [](const f3dxEffectParam* p, uint16_t s) { return p->symbol < s; }),
                                     record);
                ld.Array(kLoadPoolData, 0, 1, &poolData);
                // The initial value goes into each slot the pool bank has data for, so those
                // threads start from the same bytes. This happens only when the parameter is new:
                // a later effect does not reset a value already in use.
                for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
                    if (uint8_t* data = pool.m_bank->Data(s))
                        std::memcpy(data + offset, ld.base + poolData + OffsetOf(file->location), size);
                // Objects never come from the file.
                for (uint32_t e = 0; kind != kKindPlain && e < file->count; ++e)
                    for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
                        if (uint8_t* data = pool.m_bank->Data(s))
                            std::memset(data + offset + e * 8, 0, 8);
                pool.m_used = offset + size;
                have = record;
            }
            // One entry per start that code may name, at most 16 bytes apart. A 64-byte matrix
            // moved from file offset 32 to pool offset 128 gives 32, 48, 64 and 80 mapped to 128,
            // 144, 160 and 176. Without kFlagUsed nothing is listed, so references to the
            // parameter become kNoLocation.
            if (file->flags & kFlagUsed)
                for (uint32_t step = 0; step < size; step += std::min<uint32_t>(file->elementSize ? file->elementSize : 4, 16))
                    remap.push_back({uint16_t(file->location + step), uint16_t(have->location + step)});
        }
        // Remapped searches this list by file location and needs it sorted.
        std::sort(remap.begin(), remap.end());
        return true;
    }

    // Calls f(offset of the variant record) for every built variant of every technique, once
    // CheckDefinition found them all inside the block.
    template <typename F>
    void ForEachVariant(F f) const
    {
        uint64_t techniques = 0;
        const uint64_t techniqueCount = ReadField<uint64_t>(def.base, kDefTechniqueCount);
        def.Array(kDefTechniques, techniqueCount, kTechniqueBytes, &techniques);
        for (uint64_t t = 0; t < techniqueCount; ++t)
        {
            uint64_t table = 0;
            const uint64_t vc = ReadField<uint64_t>(def.base, techniques + t * kTechniqueBytes + kTechVariantCount);
            def.Array(techniques + t * kTechniqueBytes + kTechVariants, vc, 8, &table);
            for (uint64_t v = 0; v < vc; ++v)
            {
                uint64_t variant = 0;
                // Array is called here for the offset it produces from the absolute pointer, not
                // only for its test.
                if (ReadField<uint64_t>(def.base, table + v * 8) != 0 && def.Array(table + v * 8, 1, kVariantBytes, &variant))
                    f(variant);
            }
        }
    }

    uint16_t Remapped(uint16_t location) const
    {
        if (BankOf(location) != kBankPool)
            return location;
        // Pairing the location with 0, the lowest second value, makes the search stop at the first
        // entry for that location.
        auto it = std::lower_bound(remap.begin(), remap.end(), std::make_pair(location, uint16_t(0)));
        // A pool location that is not listed becomes kNoLocation, which the later checks accept as
        // a value that is not there.
        return it != remap.end() && it->first == location ? it->second : kNoLocation;
    }

    // Rewrites the pool-bank locations of the fill ops and of the listed words before anything
    // else of the block is checked: relocation may write anywhere in the block, so the checks
    // see the block as it will be used.
    bool Relocate()
    {
        // CheckDefinition has not run at this point, so the two arrays this method touches are
        // checked on their own first.
        fillCount = ReadField<uint64_t>(def.base, kDefFillOpCount);
        uint64_t list = 0;
        if (!def.Array(kDefFillOps, fillCount, 4, &fillBase) ||
            !def.Array(kDefRelocations, ReadField<uint64_t>(def.base, kDefRelocationCount), 8, &list))
            return Fail("fill-op pool or relocation list outside the block");
        uint32_t* ops = reinterpret_cast<uint32_t*>(def.base + fillBase);
        for (uint64_t i = 0; i < fillCount; ++i)
        {
            uint32_t op;
            std::memcpy(&op, ops + i, 4);
            const uint16_t location = uint16_t(op >> 16);
            if (BankOf(location) == kBankPool)
            {
                // Only the upper half of the word is the source location; opcode and argument
                // stay. A 16-byte copy from file offset 32, 0x00221002, becomes 0x00821002 when
                // the parameter sits at pool offset 128, because the low two bits still name the
                // pool bank.
                op = (op & 0xFFFFu) | uint32_t(Remapped(location)) << 16;
                std::memcpy(ops + i, &op, 4);
            }
        }
        // The count is read once before the loop, so a relocated word that happens to hit the
        // header cannot change how many entries are processed.
        const uint64_t n = ReadField<uint64_t>(def.base, kDefRelocationCount);
        for (uint64_t i = 0; i < n; ++i)
        {
            // An earlier word of the list may have been one of its own entries.
            uint64_t word = 0;
            if (def.Array(list + i * 8, 1, 2, &word))
                WriteField<uint16_t>(def.base, word, Remapped(ReadField<uint16_t>(def.base, word)));
        }
        return true;
    }

    uint32_t BankSize(uint32_t bank) const
    {
        return bank == kBankInstance ? instanceSize : bank == kBankDefinition ? definitionSize : f3dxEffectPool::kPoolBankBytes;
    }
    KindMap Map(uint32_t bank)
    {
        // Valid only for banks 0 to 2: `kinds` has two entries, so kBankNone would index past it.
        // Value and Object test for that bank before they call this.
        return KindMap{bank == kBankPool ? &pool.m_kinds : &kinds[bank], BankSize(bank)};
    }
    // A value read at a location: inside its bank.
    bool Value(uint16_t location, uint32_t bytes)
    {
        // No location at all counts as valid. The order of the terms matters, as Fail may run only
        // after the range test has failed.
        return BankOf(location) == kBankNone || Map(BankOf(location)).Inside(OffsetOf(location), bytes) ||
               Fail("location outside its bank");
    }
    // An object of `kind` held at a location.
    bool Object(uint16_t location, uint8_t kind)
    {
        return BankOf(location) == kBankNone || Map(BankOf(location)).Object(OffsetOf(location), kind) ||
               Fail("object location outside its bank or over other values");
    }

    // Every location of the definition and its parameters, once relocated.
    bool CheckLocations()
    {
        // One byte per 4-byte word, rounded up, so a 7-byte bank has 2. The pool's marks are not
        // cleared here because they also describe parameters of other effects.
        kinds[0].assign((instanceSize + 3) / 4, 0);
        kinds[1].assign((definitionSize + 3) / 4, 0);
        uint64_t params = 0;
        const uint64_t count = ReadField<uint64_t>(ld.base, kLoadParamCount);
        ld.Array(kLoadParams, count, kParamBytes, &params);
        for (uint64_t i = 0; i < count; ++i)
        {
            const auto* p = reinterpret_cast<const f3dxEffectParam*>(ld.base + params + i * kParamBytes);
            const uint32_t bank = BankOf(p->location);
            // Pool parameters were marked at their final offsets during the merge, and their
            // location in this record is still the file's, so marking it here would claim the
            // wrong words.
            if (bank == kBankPool || bank == kBankNone)
                continue;
            const uint8_t kind = KindOfParamType(p->Type());
            if (kind == kKindPlain)
            {
                if (!Map(bank).Mark(OffsetOf(p->location), uint32_t(p->count) * p->elementSize, kKindPlain))
                    return Fail("parameter outside its bank or over objects");
            }
            else
                for (uint32_t e = 0; e < p->count; ++e)
                    if (!Object(uint16_t(p->location + 8 * e), kind))
                        return false;
        }
        uint64_t at = 0;
        uint64_t n = ReadField<uint64_t>(def.base, kDefStateCount);
        def.Array(kDefStates, n, kStateBytes, &at);
        // States, sampler pairs, resource slots and binds may name the same object again. Mark
        // accepts that as long as kind and position agree, so these passes double as a consistency
        // check between the tables.
        for (uint64_t i = 0; i < n; ++i)
            if (!Object(ReadField<uint16_t>(def.base, at + i * kStateBytes + kStateLocation),
                        uint8_t(ReadField<uint16_t>(def.base, at + i * kStateBytes + kStateKind))))
                return false;
        n = ReadField<uint64_t>(def.base, kDefSamplerPairCount);
        def.Array(kDefSamplerPairs, n, kSamplerPairBytes, &at);
        for (uint64_t i = 0; i < n; ++i)
        {
            // Bytes 0, 2 and 4 of the record locate the pair, its texture and its sampler state,
            // each held as a different kind.
            const uint64_t r = at + i * kSamplerPairBytes;
            if (!Object(ReadField<uint16_t>(def.base, r), kKindSamplerPair) || !Object(ReadField<uint16_t>(def.base, r + 2), kKindTexture) ||
                !Object(ReadField<uint16_t>(def.base, r + 4), kKindSampler))
                return false;
        }
        n = ReadField<uint64_t>(def.base, kDefResourceSlotCount);
        def.Array(kDefResourceSlots, n, kResourceSlotBytes, &at);
        for (uint64_t i = 0; i < n; ++i)
            if (!Object(ReadField<uint16_t>(def.base, at + i * 4), uint8_t(ReadField<uint16_t>(def.base, at + i * 4 + 2))))
                return false;
        uint64_t techniques = 0;
        const uint64_t techniqueCount = ReadField<uint64_t>(def.base, kDefTechniqueCount);
        def.Array(kDefTechniques, techniqueCount, kTechniqueBytes, &techniques);
        for (uint64_t t = 0; t < techniqueCount; ++t)
        {
            const uint64_t tech = techniques + t * kTechniqueBytes;
            // Enable, stencil reference and blend factor are checked as 4-byte plain reads, the
            // three pipeline states as 8-byte objects of their own kind.
            if (!Value(ReadField<uint16_t>(def.base, tech + kTechEnable), 4) || !Value(ReadField<uint16_t>(def.base, tech + kTechStencilRef), 4) ||
                !Value(ReadField<uint16_t>(def.base, tech + kTechBlendFactor), 4) ||
                !Object(ReadField<uint16_t>(def.base, tech + kTechBlend), kKindBlend) ||
                !Object(ReadField<uint16_t>(def.base, tech + kTechDepthStencil), kKindDepthStencil) ||
                !Object(ReadField<uint16_t>(def.base, tech + kTechRasterizer), kKindRasterizer))
                return false;
            uint64_t selectors = 0;
            const uint64_t sc = ReadField<uint64_t>(def.base, tech + kTechSelectorCount);
            def.Array(tech + kTechSelectors, sc, kSelectorBytes, &selectors);
            for (uint64_t s = 0; s < sc; ++s)
                if (!Value(ReadField<uint16_t>(def.base, selectors + s * kSelectorBytes + kSelLocation), 4))
                    return false;
        }
        // The callback cannot stop ForEachVariant, so after the first failure this flag makes the
        // remaining variants skip their bind loops.
        bool bindsHold = true;
        ForEachVariant([&](uint64_t variant) {
            for (uint32_t stage = 0; stage < 2; ++stage)
                for (uint32_t list = 0; list < 2; ++list)
                {
                    const uint64_t field = variant + stage * kStageBytes + (list == 0 ? kStagePairBinds : kStageBufferBinds);
                    const uint64_t bn = ReadField<uint64_t>(def.base, field + 8);
                    uint64_t binds = 0;
                    def.Array(field, bn, kBindBytes, &binds);
                    for (uint64_t i = 0; i < bn && bindsHold; ++i)
                        bindsHold = Object(ReadField<uint16_t>(def.base, binds + i * kBindBytes + kBindLocation),
                                           list == 0 ? kKindSamplerPair : kKindBufferView);
                }
        });
        return bindsHold;
    }

    // A fill program stays inside the fill-op pool, reads inside its banks and writes inside its
    // target; it ends with an end op or an unknown opcode.
    bool CheckPrograms()
    {
        for (const auto& [offset, target] : programs)
        {
            // Counts the bytes the program has produced so far, skipped ones included, and is
            // compared with the target after each step.
            uint64_t out = 0;
            for (uint64_t op = (offset - fillBase) / 4;; ++op)
            {
                // The loop has no other upper limit: a program that meets neither an end op nor an
                // unknown opcode is stopped here.
                if (op >= fillCount)
                    return Fail("program runs past the fill-op pool");
                const uint32_t word = ReadField<uint32_t>(def.base, fillBase + op * 4);
                const uint32_t opcode = word & 0xFF, argument = (word >> 8) & 0xFF, n = argument / 4;
                const uint16_t location = uint16_t(word >> 16);
                if (opcode == kFillEnd)
                {
                    // An end op may still claim `argument` bytes. It leaves the loop before the
                    // test inside, so the test after the loop covers it.
                    out += argument;
                    break;
                }
                if (opcode > kFillFloatToInt)
                    break;
                uint32_t reads = 0, writes = 0;
                switch (opcode)
                {
                case kFillSkip: writes = argument; break;
                case kFillCopy16: reads = writes = 16; break;
                case kFillGreaterInt:
                case kFillGreaterFloat: reads = writes = 4; break;
                // Narrowing turns each 4-byte word into one byte: argument 8 gives n = 2, reading
                // 8 bytes and writing 2.
                case kFillNarrow: reads = 4 * n, writes = n; break;
                // Plain copies and the two number conversions work on whole words, so an argument
                // of 10 counts as 8 bytes.
                default: reads = writes = 4 * n; break;
                }
                if (opcode != kFillSkip && !Value(location, reads))
                    return false;
                out += writes;
                // For a 20-byte target, a 16-byte copy and one comparison reach exactly 20 and
                // pass; one more 4-byte copy makes 24 and fails.
                if (out > target)
                    return Fail("program writes past its target");
            }
            if (out > target)
                return Fail("program writes past its target");
        }
        return true;
    }

    f3dxEffect* Build()
    {
        uint64_t keys = 0;
        const uint64_t keyCount = ReadField<uint64_t>(ld.base, kLoadShaderKeyCount);
        ld.Array(kLoadShaderKeys, keyCount, kShaderKeyBytes, &keys);
        // Plain pointers without references until all keys are found and all stages match, so the
        // early returns below have nothing to release.
        std::vector<f3dShader*> table(keyCount);
        for (uint64_t i = 0; i < keyCount; ++i)
        {
            f3dShaderKey key;
            std::memcpy(key.words, ld.base + keys + i * kShaderKeyBytes, sizeof key.words);
            auto it = shaders.find(key);
            if (it == shaders.end())
                return Fail("shader key without a shader chunk"), nullptr;
            table[i] = it->second;
        }
        // A variant's stage draws only with a shader of its own stage.
        bool stagesMatch = true;
        ForEachVariant([&](uint64_t variant) {
            for (uint32_t stage = 0; stage < 2; ++stage)
            {
                const uint32_t index = ReadField<uint32_t>(def.base, variant + stage * kStageBytes + kStageShader);
                // Stage 0 of a variant requires a shader whose Stage() is 0 and stage 1 requires
                // any other. The index was checked against the shader count, which equals the
                // table's size.
                stagesMatch = stagesMatch && (index == kNoShader || (table[index]->Stage() == 0) == (stage == 0));
            }
        });
        if (!stagesMatch)
            return Fail("a stage's shader is of another stage"), nullptr;
        auto* d = new (std::nothrow) f3dxEffectDef();
        if (!d)
            return Fail("out of memory"), nullptr;
        // The shaders are kept beside the block: nothing is written into a checked block.
        for (f3dShader* shader : table)
            shader->AddRef();
        d->m_shaders = std::move(table);
        // From here the definition owns the block, and clearing def.base keeps LoadLevel from
        // freeing it as well.
        d->m_block = def.base;
        def.base = nullptr;
        d->m_pool = &pool;
        for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
        {
            // One behind the pool's counter, so the two differ at first use in every slot and the
            // state objects and sampler pairs get built. With the pool at 7, the definition starts
            // at 6.
            d->m_stateGeneration[s] = pool.m_slots[s].stateGeneration - 1;
            d->m_samplerGeneration[s] = pool.m_slots[s].samplerGeneration - 1;
        }
        for (uint32_t b = 0; b < 2; ++b)
            CollectObjects(kinds[b], d->m_objects[b]);
        uint64_t data = 0;
        ld.Array(kLoadInstanceData, instanceSize, 1, &data);
        d->m_instanceData.assign(ld.base + data, ld.base + data + instanceSize);
        // Object words are cleared because bytes from a file are not pointers; new instances start
        // with nothing bound.
        for (const f3dxObjectSlot& o : d->m_objects[0])
            std::memset(d->m_instanceData.data() + o.offset, 0, 8);
        if (definitionSize > 0)
        {
            d->m_bank = new (std::nothrow) ShaderGlobalParams(pool.m_ownerSlot, pool.m_ownerSlot, definitionSize);
            ld.Array(kLoadDefinitionData, definitionSize, 1, &data);
            if (d->m_bank)
                for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
                    if (pool.m_bank->Data(s) && d->m_bank->AddSlot(s))
                    {
                        std::memcpy(d->m_bank->Data(s), ld.base + data, definitionSize);
                        for (const f3dxObjectSlot& o : d->m_objects[1])
                            std::memset(d->m_bank->Data(s) + o.offset, 0, 8);
                    }
        }
        SymbolTable* symbols = SymbolTable::Global();
        uint64_t params = 0;
        const uint64_t count = ReadField<uint64_t>(ld.base, kLoadParamCount);
        ld.Array(kLoadParams, count, kParamBytes, &params);
        for (uint64_t i = 0; i < count && symbols; ++i)
        {
            const auto* file = reinterpret_cast<const f3dxEffectParam*>(ld.base + params + i * kParamBytes);
            // Pool parameters already have their shared record in the pool, so the definition
            // lists only its own.
            if (BankOf(file->location) == kBankPool)
                continue;
            auto* record = static_cast<f3dxEffectParam*>(MemAllocAligned(16, sizeof(f3dxEffectParam)));
            if (!record)
                continue;
            *record = *file;
            record->symbol = symbols->Intern(file->name, symbols->Hash(file->name), false);
            record->name = symbols->Text(record->symbol);
            // Sorted by symbol like the pool's list, so a lookup can use binary search.
            d->m_params.insert(std::lower_bound(d->m_params.begin(), d->m_params.end(), record->symbol,
                                                [](const f3dxEffectParam* p, uint16_t s) { return p->symbol < s; }),
                               record);
        }
        auto* effect = new (std::nothrow) f3dxEffect(d, d->m_instanceData.data());
        if (!effect)
        {
            // The count starts at 0 and no instance exists to hold the definition, so it is raised
            // to 1 first; the Release that follows then drops the last reference.
            d->m_refs.store(1);
            d->Release();
            return Fail("out of memory"), nullptr;
        }
        return effect;
    }

    f3dxEffect* Run()
    {
        if (def.size < kDefHeaderBytes)
            return Fail("definition block shorter than its header"), nullptr;
        // A first reading, just for CheckLoadBlock, which compares the load block's sizes with
        // these.
        instanceSize = ReadField<uint32_t>(def.base, kDefInstanceSize);
        definitionSize = ReadField<uint32_t>(def.base, kDefDefinitionSize);
        // The order is fixed: the merge needs a checked load block, and relocation needs the remap
        // that the merge builds.
        if (!CheckLoadBlock() || !MergePoolParameters() || !Relocate())
            return nullptr;
        // Everything again as relocated, the bank sizes included.
        programs.clear();
        // CheckLocations walks arrays that CheckDefinition has bounded, and CheckPrograms walks
        // the list it queued. `programs` is cleared beforehand so that the list holds this pass
        // only.
        if (!CheckDefinition() || !CheckLoadBlock() || !CheckLocations() || !CheckPrograms())
            return nullptr;
        // The merge may have added objects to the pool bank. Shutdown releases what the bank holds
        // by this list, so it is rebuilt from the marks before the effect exists.
        CollectObjects(pool.m_kinds, pool.m_objects);
        return Build();
    }
};

// ---- Pool ------------------------------------------------------------------------------------

f3dxEffectPool::f3dxEffectPool(f3dDevice* device) : m_device(device)
{
    // Paired with the release at the end of Shutdown, so the device outlives the bank and the
    // objects held in it.
    m_device->AddRef();
    const int64_t slot = ThreadSlot::GetIndex();
    // A thread without a slot gives a negative index; slot 0 then stands in as the owner.
    m_ownerSlot = slot < 0 ? 0 : uint32_t(slot);
    m_bank = new (std::nothrow) ShaderGlobalParams(m_ownerSlot, m_ownerSlot, kPoolBankBytes);
    m_buckets.assign(4099, nullptr);
    m_kinds.assign(kPoolBankBytes / 4, 0);
}

f3dxEffectPool::~f3dxEffectPool() = default;

void f3dxEffectPool::Release()
{
    // Only the caller that takes the count from 1 to 0 goes on. The acquire-release order makes
    // the other threads' earlier writes visible before the pool is torn down.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Shutdown();
    delete this;
}

void f3dxEffectPool::SetTechnique(int32_t index)
{
    const int64_t slot = ThreadSlot::GetIndex();
    // Each thread changes only its own slot's choice; a call from a thread without a slot has no
    // effect.
    if (slot >= 0)
        m_slots[slot].technique = index;
}

uint32_t f3dxEffectPool::InstanceCount() const
{
    // Walks the whole list, so the cost grows with the number of instances.
    uint32_t n = 0;
    for (const f3dxEffect* e = m_first; e; e = e->m_next)
        ++n;
    return n;
}

f3dxEffectParam* f3dxEffectPool::FindPoolParameter(uint16_t symbol) const
{
    auto it = std::lower_bound(m_params.begin(), m_params.end(), symbol,
                               [](const f3dxEffectParam* p, uint16_t s) { return p->symbol < s; });
    return it != m_params.end() && (*it)->symbol == symbol ? *it : nullptr;
}

void f3dxEffectPool::LinkInstance(f3dxEffect* e)
{
    // Appends at the tail. In an empty list m_last is null, and the conditional below then writes
    // m_first instead of a neighbour's link.
    e->m_prev = m_last;
    e->m_next = nullptr;
    (m_last ? m_last->m_next : m_first) = e;
    m_last = e;
}

void f3dxEffectPool::UnlinkInstance(f3dxEffect* e)
{
    (e->m_prev ? e->m_prev->m_next : m_first) = e->m_next;
    (e->m_next ? e->m_next->m_prev : m_last) = e->m_prev;
    // Cleared only after both neighbours have been joined, since the two lines above still read
    // these links.
    e->m_prev = e->m_next = nullptr;
}

void f3dxEffectPool::Unintern(f3dxEffect* e)
{
    // The stored hash is reduced by the current bucket count, so the right chain is found even
    // after the table has been rehashed.
    f3dxEffect** at = &m_buckets[e->m_hash % m_buckets.size()];
    while (*at && *at != e)
        at = &(*at)->m_internNext;
    // The count drops only if the instance was really in the chain.
    if (*at)
    {
        *at = e->m_internNext;
        --m_internCount;
    }
    e->m_internNext = nullptr;
    e->m_interned = 0;
}

// Consumes the caller's reference to `e` and returns one to the instance to use from then on,
// which may be a different one. Null and instances already interned come back unchanged.
f3dxEffect* f3dxEffectPool::InternEffect(f3dxEffect* e)
{
    if (!e || e->m_interned)
        return e;
    const uint32_t size = e->m_def->InstanceSize();
    const uint8_t* data = e->m_banks[0] ? e->m_banks[0]->Data(e->m_banks[0]->SharedSlot()) : nullptr;
    uint32_t h = 0;
    for (uint32_t i = 0; data && i + 4 <= size; i += 4)
    {
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        // Mixes whole words only: the words 1, 2, 3 give 1, then 1 * 33 + 2 = 35, then 35 * 33 + 3
        // = 1158. The comparison below leaves out the same trailing bytes, so equal keys always
        // have equal hashes.
        h = h * 33 + w;
    }
    // The definition's address is scrambled into the hash because only instances of the same
    // definition can match.
    uint32_t x = uint32_t(uint64_t(reinterpret_cast<uintptr_t>(e->m_def)) * 4097u);
    x ^= x >> 22;
    x *= 17;
    x ^= x >> 9;
    x *= 1025;
    x ^= x >> 2;
    x *= 129;
    x ^= x >> 12;
    const uint32_t hash = x ^ h;
    for (f3dxEffect* m = m_buckets[hash % m_buckets.size()]; m; m = m->m_internNext)
    {
        if (m->m_def != e->m_def)
            continue;
        const uint8_t* other = m->m_banks[0] ? m->m_banks[0]->Data(m->m_banks[0]->SharedSlot()) : nullptr;
        // With less than one word of data the definition alone decides. Otherwise both banks must
        // exist and agree, so an instance without bank data is never merged.
        if (size < 4 || (data && other && std::memcmp(data, other, size / 4 * 4) == 0))
        {
            // The match gains the reference the caller will hold before the duplicate is given up.
            m->AddRef();
            e->Release();
            return m;
        }
    }
    e->m_hash = hash;
    f3dxEffect*& head = m_buckets[hash % m_buckets.size()];
    e->m_internNext = head;
    head = e;
    e->m_interned = 1;
    // Growth starts when there are as many entries as buckets. At 4099 entries the search begins
    // at 4099 + 2049 + 1 = 6149, which is 11 * 13 * 43, and ends at the prime 6151.
    if (++m_internCount >= m_buckets.size())
    {
        // Rehash into the smallest prime not below max(16, count + count / 2) + 1.
        auto prime = [](uint32_t n) {
            for (;; ++n)
            {
                bool isPrime = n > 1;
                for (uint32_t d = 2; isPrime && d * d <= n; ++d)
                    isPrime = n % d != 0;
                if (isPrime)
                    return n;
            }
        };
        std::vector<f3dxEffect*> buckets(prime(std::max<uint32_t>(16, m_internCount + m_internCount / 2) + 1), nullptr);
        for (f3dxEffect* chain : m_buckets)
            while (chain)
            {
                // The next link is saved first, because moving the entry to its new chain
                // overwrites it.
                f3dxEffect* next = chain->m_internNext;
                f3dxEffect*& b = buckets[chain->m_hash % buckets.size()];
                chain->m_internNext = b;
                b = chain;
                chain = next;
            }
        m_buckets.swap(buckets);
    }
    return e;
}

bool f3dxEffectPool::Load(fBinaryStream& stream, fArray<f3dxEffect*>& out, bool firstOnly)
{
    return LoadLevel(stream, out, firstOnly, 0);
}

bool f3dxEffectPool::LoadLevel(fBinaryStream& stream, fArray<f3dxEffect*>& out, bool firstOnly, uint32_t depth)
{
    // Local to this level: an effect inside a deflate chunk cannot use shaders that were read
    // outside it.
    ShaderKeyMap shaders;
    bool ok = true;
    while (ok && !stream.AtEnd())
    {
        uint64_t id = 0;
        const uint64_t got = stream.Read(&id, 8);
        // Reading nothing at the end of the stream is the normal finish; any other count below 8
        // is a broken header.
        if (got == 0 && stream.AtEnd())
            break;
        uint32_t size = 0;
        if (got != 8 || !ReadU32(stream, size))
        {
            ok = false;
            fLogError(g_logKestro3d, "Kestro3d", "effect file: a chunk header is cut short");
            break;
        }
        if (stream.GetSwap())
            id = __builtin_bswap64(id);
        // The low 16 bits hold the version, so the shift leaves the six letters that the tag
        // constants are made of.
        const uint64_t tag = id >> 16;
        if (tag == kTagDeflate)
        {
            uint32_t inflated = 0;
            std::vector<uint8_t> bytes;
            // Deflate expands data at most about 1032 times, so a larger claim cannot be true and
            // is refused before any work: 100 compressed bytes may claim up to 103264. Here `size`
            // counts the compressed bytes alone, while for shader and effect chunks it includes
            // the 12-byte header.
            if (!ReadU32(stream, inflated) || depth + 1 >= kMaxNesting || inflated > kMaxChunkBytes ||
                uint64_t(inflated) > uint64_t(size) * 1032 + 64)
            {
                ok = false;
                fLogError(g_logKestro3d, "Kestro3d", "effect file: a deflate chunk is damaged or nested too deep");
                break;
            }
            ChunkWindow window(stream, size);
            {
                fZlibStream inflate(&window, size, inflated, 0);
                // Draining the window after inflation puts the outer stream right behind the
                // chunk, even if the decompressor did not need every byte.
                ok = ReadWhole(inflate, inflated, bytes) && window.Drain();
            }
            if (!ok)
            {
                fLogError(g_logKestro3d, "Kestro3d", "effect file: a deflate chunk does not inflate to its size");
                break;
            }
            fMemoryStream inner(bytes.data(), bytes.size(), stream.GetSwap());
            // The inner level loads all its effects even when firstOnly is set; that flag is
            // applied to whole chunks of the outer level.
            ok = LoadLevel(inner, out, false, depth + 1);
        }
        else if (tag == kTagShader)
        {
            std::vector<uint8_t> chunk;
            // The smallest shader chunk is a header and a key, 12 + 20 = 32 bytes. This also keeps
            // the subtraction from wrapping and the key copy below inside the chunk.
            if (size < kChunkHeaderBytes + kShaderKeyBytes || size > kMaxChunkBytes ||
                !ReadWhole(stream, size - kChunkHeaderBytes, chunk, kChunkHeaderBytes))
            {
                ok = false;
                fLogError(g_logKestro3d, "Kestro3d", "effect file: a shader chunk is cut short");
                break;
            }
            // The identifier and size were consumed as the header and already swapped if needed,
            // so they go back in native byte order.
            WriteField<uint64_t>(chunk.data(), 0, id);
            WriteField<uint32_t>(chunk.data(), 8, size);
            // 16-aligned and padded to 64 bytes, as the shader cache reads chunks.
            const size_t padded = (chunk.size() + 63) / 64 * 64;
            auto* copy = static_cast<uint8_t*>(MemAllocAligned(16, padded));
            f3dShader* shader = nullptr;
            if (copy)
            {
                // Clears the padding as well: a 100-byte chunk is copied into 128 bytes, of which
                // the last 28 stay zero.
                std::memset(copy, 0, padded);
                std::memcpy(copy, chunk.data(), chunk.size());
                shader = m_device->GetShader(copy, chunk.size());
                MemFree(copy);
            }
            if (!shader)
            {
                ok = false;
                fLogError(g_logKestro3d, "Kestro3d", "effect file: a shader chunk is damaged");
                break;
            }
            f3dShaderKey key;
            std::memcpy(key.words, chunk.data() + kChunkHeaderBytes, sizeof key.words);
            auto [it, fresh] = shaders.emplace(key, shader);
            // When a key appears twice the later shader wins. The map holds one reference per
            // entry, so the replaced shader's is dropped here; effects already built hold their
            // own.
            if (!fresh)
            {
                it->second->Release();
                it->second = shader;
            }
        }
        else if (tag == kTagEffect)
        {
            std::vector<uint8_t> body;
            // The body starts with four bytes that are stepped over below, so a chunk needs room
            // for at least those after its header.
            if (size < kChunkHeaderBytes + 4 || size > kMaxChunkBytes || !ReadWhole(stream, size - kChunkHeaderBytes, body))
            {
                ok = false;
                fLogError(g_logKestro3d, "Kestro3d", "effect file: an effect chunk is cut short");
                break;
            }
            fMemoryStream blocks(body.data() + 4, body.size() - 4, stream.GetSwap());
            // The positions before each block are kept because the block sizes are read from the
            // raw chunk data afterwards.
            const uint64_t defAt = blocks.GetPosition();
            uint8_t* defBlock = static_cast<uint8_t*>(ReadRelocatableBlock(blocks));
            const uint64_t ldAt = blocks.GetPosition();
            uint8_t* ldBlock = defBlock ? static_cast<uint8_t*>(ReadRelocatableBlock(blocks)) : nullptr;
            f3dxEffect* effect = nullptr;
            const char* why = "a relocatable block is damaged";
            if (defBlock && ldBlock)
            {
                auto blockSize = [&](uint64_t at) {
                    // The size is the 32-bit word 8 bytes into each block's data, swapped if the
                    // stream is, and rounded up to a multiple of 8: 189 becomes 192.
                    uint32_t v = ReadField<uint32_t>(body.data() + 4, at + 8);
                    return (uint64_t(stream.GetSwap() ? __builtin_bswap32(v) : v) + 7) & ~uint64_t(7);
                };
                f3dxEffectBuilder builder{*this, {defBlock, blockSize(defAt)}, {ldBlock, blockSize(ldAt)}, shaders};
                effect = builder.Run();
                defBlock = builder.def.base;  // null once the definition took it
                why = builder.failure;
            }
            MemFree(defBlock);
            MemFree(ldBlock);
            if (!effect)
            {
                ok = false;
                fLogError(g_logKestro3d, "Kestro3d", "effect file: an effect chunk is refused: %s", why ? why : "?");
                break;
            }
            // The caller receives the reference the new instance was created with. Effects added
            // before a later chunk fails stay in the array.
            out.PushBack(effect);
        }
        else
        {
            ok = false;
            fLogError(g_logKestro3d, "Kestro3d", "effect file: unknown chunk %012llx", (unsigned long long)tag);
            break;
        }
        // Shader chunks do not end a firstOnly load, because the effect that needs them comes
        // after them.
        if (firstOnly && (tag == kTagDeflate || tag == kTagEffect))
            break;
    }
    // Reached on success and on every failure above, since those leave the loop by `break`;
    // returning early instead would leak the map's references.
    for (auto& entry : shaders)
        entry.second->Release();
    return ok;
}

bool f3dxEffectPool::LoadFile(const char* path, fArray<f3dxEffect*>& out)
{
    // The result tells only whether the file could be opened. Damage is logged and the effects
    // read before it are kept, so callers have to look at `out` to see what was loaded.
    fFile file(path, FileOpenRead, 65536);
    if (!file.Open())
        return false;
    fFileStreamTarget stream(&file, false);
    if (!Load(stream, out, false) || stream.Failed())
        fLogError(g_logKestro3d, "Kestro3d", "effect file %s is damaged; %u effect(s) read before it", path,
                  uint32_t(out.Count()));
    file.Close();
    return true;
}

void f3dxEffectPool::Shutdown()
{
    // Goes on until the list is empty, whatever references others still hold, so no instance
    // pointer may be used after this. Instances go before the pool's bank and records because
    // their definitions point back to this pool.
    while (f3dxEffect* e = m_first)
    {
        // Drops references until the first instance is gone.
        while (m_first == e)
            e->Release();
    }
    // Objects held in the pool bank are released slot by slot, as each slot's data holds its own
    // pointers, and each word is cleared so that the reference cannot be dropped twice.
    for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
        if (uint8_t* data = m_bank ? m_bank->Data(s) : nullptr)
            for (const f3dxObjectSlot& o : m_objects)
            {
                void* held;
                std::memcpy(&held, data + o.offset, sizeof held);
                f3dxReleaseObject(o.kind, held);
                std::memset(data + o.offset, 0, sizeof held);
            }
    SymbolTable* symbols = SymbolTable::Global();
    for (f3dxEffectParam* p : m_params)
    {
        // Gives back the symbol reference the merge kept for this record, while the record still
        // exists to be read.
        if (symbols && p->symbol)
            symbols->Release(&p->symbol);
        MemFree(p);
    }
    m_params.clear();
    delete m_bank;
    m_bank = nullptr;
    // Comes last, after the held objects and the bank are gone, because this may be the device's
    // final reference.
    m_device->Release();
}
