// The shader chunk layout and a small SPIR-V reader for vertex input signatures.
#include "tools/effect_writer/ShaderChunkWriter.h"

#include "render/device/f3dxEffectFormat.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace EffectWriter
{
namespace
{
// Builds the bytes of a shader chunk from a file of SPIR-V words. ShaderChunkFromSpirvFile drives
// the steps: LoadSpirv reads the words, ReadInputSignature collects the vertex inputs when the
// stage is 0, and WriteShaderChunk lays out description, signature and code. Offsets and sizes in
// the description are filled in as the parts behind it are appended, so the order of the writes
// matters. A failed step returns before the caller's chunk is assigned.
constexpr uint32_t kSpirvMagic = 0x07230203u;
constexpr uint16_t kOpName = 5;
constexpr uint16_t kOpTypeInt = 21;
constexpr uint16_t kOpTypeFloat = 22;
constexpr uint16_t kOpTypeVector = 23;
constexpr uint16_t kOpTypePointer = 32;
constexpr uint16_t kOpVariable = 59;
constexpr uint16_t kOpDecorate = 71;
constexpr uint32_t kDecorationLocation = 30;
constexpr uint32_t kDecorationBuiltIn = 11;
constexpr uint32_t kStorageInput = 1;

// The position in this table is the kind byte written to the chunk, so reordering entries changes
// the format. The length 15 is repeated in SemanticKind's loop.
const char* const kSemantics[15] = {"NONE",   "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",
                                    "PSIZE",  "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR",
                                    "COLOR",  "FOG",      "DEPTH",       "SAMPLE",       "INDEX"};

// Overwrites in place in the host's byte order; at + sizeof v must not exceed b.size().
template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}
} // namespace

// The match is exact and case-sensitive. An unknown name gives the same 0 as "NONE", and
// ReadInputSignature accepts it rather than failing.
uint8_t SemanticKind(const std::string& semantic)
{
    for (uint8_t k = 0; k < 15; ++k)
        if (semantic == kSemantics[k])
            return k;
    return 0;
}

// Works in two passes: the first gathers names, decorations, types and input variables by id, the
// second resolves each input through those maps. Most failures leave out untouched, but a gap in
// the locations is found after it has been cleared and partly filled.
bool ReadInputSignature(const std::vector<uint32_t>& w, std::vector<SignatureEntry>& out, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (w.size() < 5 || w[0] != kSpirvMagic)
        return fail("not a SPIR-V module");
    std::map<uint32_t, std::string> names;
    std::map<uint32_t, uint32_t> locations;
    std::map<uint32_t, bool> builtIns;
    std::map<uint32_t, uint8_t> scalarType;    // type id -> component type
    std::map<uint32_t, uint32_t> vectorOf;     // vector type -> component type id
    std::map<uint32_t, uint32_t> pointee;      // pointer type -> pointee
    std::vector<std::pair<uint32_t, uint32_t>> inputs;  // {variable, pointer type}
    for (size_t at = 5; at < w.size();)
    {
        // The low half of an instruction's first word is the opcode, the high half its length in
        // words including that one: 0x00040047 is opcode 71 with 4 words.
        uint16_t op = uint16_t(w[at] & 0xFFFF), count = uint16_t(w[at] >> 16);
        // A zero count would keep the loop from advancing, and an overlong one would let the
        // operand reads below pass the end of the module.
        if (count == 0 || at + count > w.size())
            return fail("damaged instruction stream");
        const uint32_t* i = &w[at];
        switch (op)
        {
        case kOpName:
            // The name is packed into the remaining words; strnlen keeps the read inside the
            // instruction even if the terminator is absent.
            if (count >= 3)
                names[i[1]] = std::string(reinterpret_cast<const char*>(&i[2]), strnlen(reinterpret_cast<const char*>(&i[2]), (count - 2) * 4));
            break;
        case kOpDecorate:
            if (count >= 4 && i[2] == kDecorationLocation)
                locations[i[1]] = i[3];
            if (count >= 3 && i[2] == kDecorationBuiltIn)
                builtIns[i[1]] = true;
            break;
        case kOpTypeInt:
            if (count >= 4)
                scalarType[i[1]] = i[3] ? 2 : 1;
            break;
        case kOpTypeFloat:
            scalarType[i[1]] = 3;
            break;
        case kOpTypeVector:
            if (count >= 3)
                vectorOf[i[1]] = i[2];
            break;
        case kOpTypePointer:
            if (count >= 4)
                pointee[i[1]] = i[3];
            break;
        case kOpVariable:
            // Word 1 is the variable's pointer type and word 2 its id, so the pair is stored in
            // swapped order.
            if (count >= 4 && i[3] == kStorageInput)
                inputs.emplace_back(i[2], i[1]);
            break;
        default:
            break;
        }
        at += count;
    }
    std::map<uint32_t, SignatureEntry> byLocation;
    for (auto [variable, pointer] : inputs)
    {
        if (builtIns.count(variable))
            continue;  // gl_VertexIndex and the like feed from no stream
        auto loc = locations.find(variable);
        auto name = names.find(variable);
        if (loc == locations.end() || name == names.end())
            return fail("a vertex input without a location or a name");
        // Follows pointer to pointee, then vector to component: a vec3 input ends at its float
        // type and gives 3. Types that lead to no known scalar also give 3.
        uint32_t type = pointee.count(pointer) ? pointee[pointer] : 0;
        if (vectorOf.count(type))
            type = vectorOf[type];
        SignatureEntry e;
        e.name = name->second;
        // With no non-digit, npos + 1 wraps to 0; with no trailing digit the result equals the
        // length. Both are refused. "TEXCOORD1" gives 8, hence kind 6 and index 1.
        size_t digits = e.name.find_last_not_of("0123456789") + 1;
        if (digits == 0 || digits == e.name.size())
            return fail("a vertex input name that is not SEMANTICn");
        e.semanticKind = SemanticKind(e.name.substr(0, digits));
        e.semanticIndex = uint8_t(std::atoi(e.name.c_str() + digits));
        e.componentType = scalarType.count(type) ? scalarType[type] : 3;
        byLocation[loc->second] = e;
    }
    out.clear();
    uint32_t expected = 0;
    for (auto& [location, entry] : byLocation)
    {
        // The map iterates in ascending location order, so 0, 1, 3 fails at 3. A shader without
        // inputs passes with an empty signature.
        if (location != expected++)
            return fail("vertex input locations are not 0, 1, 2, ...");
        out.push_back(entry);
    }
    return true;
}

std::vector<uint8_t> WriteShaderChunk(const ShaderChunk& c)
{
    std::vector<uint8_t> b(100, 0);
    Put<uint64_t>(b, 0, f3dxFormat::kTagShader << 16 | f3dxFormat::kVersionEffect);
    std::memcpy(b.data() + 12, c.key, sizeof c.key);
    Put<uint16_t>(b, 34, c.stage);
    const bool vertex = c.stage == 0;
    Put<uint16_t>(b, 36, uint16_t(vertex ? c.signature.size() : 0));
    Put<uint64_t>(b, 48, c.textureSlots);
    Put<uint64_t>(b, 56, c.combinedSlots);
    // Offsets count from their own field, not from the chunk's start: the signature begins at byte
    // 100, so 28 is stored here.
    Put<uint64_t>(b, 72, uint64_t(b.size() - 72));
    if (vertex)
        for (const SignatureEntry& e : c.signature)
        {
            b.insert(b.end(), e.name.begin(), e.name.end());
            b.push_back(0);
            b.push_back(e.semanticKind);
            b.push_back(e.semanticIndex);
            b.push_back(e.componentType);
        }
    // Pads so that the code starts on a 4-byte boundary. One entry "POSITION0" takes 13 bytes,
    // ending at 113; padding brings it to 116 and the offset at byte 80 becomes 36.
    while (b.size() % 4)
        b.push_back(0);
    Put<uint64_t>(b, 80, uint64_t(b.size() - 80));
    Put<uint32_t>(b, 88, uint32_t(c.spirv.size() * 4));
    const auto* code = reinterpret_cast<const uint8_t*>(c.spirv.data());
    b.insert(b.end(), code, code + c.spirv.size() * 4);
    // Written last because the total includes the code just appended.
    Put<uint32_t>(b, 8, uint32_t(b.size()));
    return b;
}

bool LoadSpirv(const std::string& path, std::vector<uint32_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    // SPIR-V is a stream of 32-bit words, so an empty file or a partial word is refused before out
    // is changed.
    if (bytes.empty() || bytes.size() % 4)
        return false;
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

bool ShaderChunkFromSpirvFile(const std::string& path, uint32_t key0, uint16_t stage, uint64_t textureSlots,
                              std::vector<uint8_t>& chunk, std::string* error, uint64_t combinedSlots)
{
    ShaderChunk c;
    c.key[0] = key0;
    c.stage = stage;
    c.textureSlots = textureSlots;
    c.combinedSlots = combinedSlots;
    if (!LoadSpirv(path, c.spirv))
    {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    // Pixel shaders skip this step; on failure ReadInputSignature has already set the error text.
    if (stage == 0 && !ReadInputSignature(c.spirv, c.signature, error))
        return false;
    chunk = WriteShaderChunk(c);
    return true;
}
} // namespace EffectWriter
