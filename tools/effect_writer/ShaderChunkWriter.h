// Shader chunks of the project's effect files: the fixed description (key, stage, slot masks,
// offsets) followed by the vertex input signature and the byte code, which is SPIR-V. Signature
// entry k is the vertex input at location k; its name ("TEXCOORD1") is the input variable's name
// in the GLSL source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace EffectWriter
{
struct SignatureEntry
{
    std::string name;           // semantic and index, "POSITION0"
    uint8_t semanticKind = 0;   // index into the semantic name table
    uint8_t semanticIndex = 0;
    uint8_t componentType = 3;  // 1 unsigned integer, 2 signed integer, 3 float
};

struct ShaderChunk
{
    uint32_t key[5] = {};
    uint16_t stage = 0;  // 0 vertex shader (with signature), else without
    uint64_t textureSlots = 0;
    uint64_t combinedSlots = 0;
    std::vector<SignatureEntry> signature;
    std::vector<uint32_t> spirv;
};

// The semantic kind of a name's semantic part ("TEXCOORD" -> 6); 0 ("NONE") when unknown.
uint8_t SemanticKind(const std::string& semantic);

// Reads the vertex inputs of a SPIR-V module's entry point in location order: names from the
// module's debug names, component types from their scalar types. False when the words are not a
// SPIR-V module or an input lacks a location or a name of the form SEMANTICn.
bool ReadInputSignature(const std::vector<uint32_t>& spirv, std::vector<SignatureEntry>& out, std::string* error);

// The chunk's bytes, ready to be a shader chunk of an effect file.
std::vector<uint8_t> WriteShaderChunk(const ShaderChunk& chunk);

// Reads a .spv file into words; false when it cannot be read or is not whole words.
bool LoadSpirv(const std::string& path, std::vector<uint32_t>& out);
// The chunk of a .spv file's shader: key word 0, the stage, the texture slots and buffer-view
// slots it reads and, for a vertex shader (stage 0), the signature read from the module. False
// when the file cannot be read or, for a vertex shader, its inputs give no signature.
bool ShaderChunkFromSpirvFile(const std::string& path, uint32_t key0, uint16_t stage, uint64_t textureSlots,
                              std::vector<uint8_t>& chunk, std::string* error, uint64_t combinedSlots = 0);
} // namespace EffectWriter
