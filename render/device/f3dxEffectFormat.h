// The effect file's layout: chunk identifiers, the offsets of the definition and load-time blocks
// and their records, value locations and the default state descriptions that state programs fill.
// Shared by the effect pool's reader and the project's effect writer; everything is little-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace f3dxFormat
{
// A field of a loaded block at a byte offset, whatever its alignment.
template <typename T>
T ReadField(const void* base, uint64_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}
template <typename T>
void WriteField(void* base, uint64_t offset, T v)
{
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

// A chunk identifier: six letters in bits 63..16 (first letter highest), a version in 15..0.
constexpr uint64_t Tag(const char (&t)[7])
{
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | uint8_t(t[i]);
    return v;
}
constexpr uint64_t kTagDeflate = Tag("deflat");
constexpr uint64_t kTagShader = Tag("f3dsha");
constexpr uint64_t kTagEffect = Tag("f3dxfx");
constexpr uint64_t kTagBlock = Tag("PtrMov");
constexpr uint16_t kVersionDeflate = 0x0100;
constexpr uint16_t kVersionEffect = 0x0205;
constexpr uint16_t kVersionBlock = 0x0100;
constexpr uint32_t kChunkHeaderBytes = 12;
constexpr uint32_t kDeflateHeaderBytes = 16;

// Value locations: bank in bits 1..0, byte offset in bits 15..2.
constexpr uint16_t kNoLocation = 3;
constexpr uint32_t kBankInstance = 0, kBankDefinition = 1, kBankPool = 2, kBankNone = 3;
constexpr uint16_t Location(uint32_t bank, uint32_t offset) { return uint16_t((offset & 0xFFFCu) | bank); }
constexpr uint32_t BankOf(uint16_t location) { return location & 3u; }
constexpr uint32_t OffsetOf(uint16_t location) { return location & 0xFFFCu; }

// Definition block header.
constexpr uint32_t kDefHeaderBytes = 184;
constexpr uint32_t kDefName = 0x00, kDefSourcePath = 0x08, kDefTechniques = 0x10, kDefTechniqueCount = 0x18,
                   kDefRelocations = 0x20, kDefRelocationCount = 0x28, kDefResourceSlots = 0x30,
                   kDefResourceSlotCount = 0x38, kDefStates = 0x40, kDefStateCount = 0x48, kDefSamplerPairs = 0x50,
                   kDefSamplerPairCount = 0x58, kDefShaderTable = 0x60, kDefShaderCount = 0x68, kDefFillOps = 0x70,
                   kDefFillOpCount = 0x78, kDefInstanceSize = 0x80, kDefDefinitionSize = 0x84, kDefRefCount = 0x88,
                   kDefMarker = 0x8C;

// Technique record (64 bytes).
constexpr uint32_t kTechniqueBytes = 64;
constexpr uint32_t kTechName = 0x00, kTechStageFlags = 0x08, kTechEnable = 0x0C, kTechReserved0 = 0x0E,
                   kTechStencilRef = 0x10, kTechReserved1 = 0x12, kTechBlendFactor = 0x14, kTechBlend = 0x16,
                   kTechDepthStencil = 0x18, kTechRasterizer = 0x1A, kTechSelectors = 0x20, kTechSelectorCount = 0x28,
                   kTechVariants = 0x30, kTechVariantCount = 0x38;

// Selector record (16 bytes): name pointer, location, signed minimum and maximum.
constexpr uint32_t kSelectorBytes = 16;
constexpr uint32_t kSelName = 0, kSelLocation = 8, kSelMin = 10, kSelMax = 11;

// Variant record: the vertex stage block at 0, the pixel stage block at 88.
constexpr uint32_t kVariantBytes = 176;
constexpr uint32_t kStageBytes = 88;
constexpr uint32_t kStageShader = 0x00, kStageProgram = 0x08, kStageConstantOffset = 0x10,
                   kStageConstantBytes = 0x12, kStagePairBinds = 0x38, kStagePairBindCount = 0x40,
                   kStageBufferBinds = 0x48, kStageBufferBindCount = 0x50;
constexpr uint32_t kNoShader = 0xFFFFFFFFu;

// Pair bind and buffer bind (16 bytes each). A buffer bind's flags word: kBufferOptional lets the
// stage draw while its parameter holds no buffer, reading the device's empty buffer there.
constexpr uint32_t kBindBytes = 16;
constexpr uint32_t kBindName = 0, kBindLocation = 8, kPairSamplerSlot = 10, kPairTextureSlot = 12, kBufferSlot = 10,
                   kBufferFlags = 12;
constexpr uint16_t kBufferOptional = 1;

// State record (16 bytes): program pointer, location of the object, kind.
constexpr uint32_t kStateBytes = 16;
constexpr uint32_t kStateProgram = 0, kStateLocation = 8, kStateKind = 10;
// Sampler-pair record (6 bytes): pair, texture and sampler-state locations.
constexpr uint32_t kSamplerPairBytes = 6;
// Resource-slot record (4 bytes): location, kind.
constexpr uint32_t kResourceSlotBytes = 4;

// Resource kinds of the objects values may hold.
enum Kind : uint8_t
{
    kKindNone = 0,
    kKindPlain = 1,  // plain constant data (not an object)
    kKindBlend = 5,
    kKindDepthStencil = 6,
    kKindRasterizer = 7,
    kKindSampler = 8,
    kKindSamplerPair = 9,
    kKindTexture = 10,
    kKindBufferView = 11,
};

// Load-time block.
constexpr uint32_t kLoadBytes = 0x50;
constexpr uint32_t kLoadParams = 0x00, kLoadParamCount = 0x08, kLoadInstanceData = 0x10, kLoadInstanceSize = 0x18,
                   kLoadDefinitionData = 0x20, kLoadDefinitionSize = 0x28, kLoadPoolData = 0x30, kLoadPoolZero = 0x38,
                   kLoadShaderKeys = 0x40, kLoadShaderKeyCount = 0x48;
constexpr uint32_t kShaderKeyBytes = 20;

// Parameter record (16 bytes).
constexpr uint32_t kParamBytes = 16;
constexpr uint32_t kParamName = 0, kParamSymbol = 8, kParamLocation = 10, kParamCount = 12, kParamElementSize = 13,
                   kParamFlags = 14;
// Parameter flag bits.
constexpr uint16_t kFlagTypeMask = 0x000F;
constexpr uint16_t kFlagAllInstances = 1u << 9;
constexpr uint16_t kFlagUsed = 1u << 10;
constexpr uint16_t kFlagFeedsState = 1u << 11;
constexpr uint16_t kFlagFeedsSamplerPair = 1u << 12;
constexpr uint16_t kFlagFromFile = 1u << 13;
constexpr uint16_t FlagsOf(uint32_t type, uint32_t rows, uint32_t columns)
{
    return uint16_t((type & 15u) | ((rows - 1u) & 3u) << 4 | ((columns - 1u) & 3u) << 6 | kFlagFromFile);
}
// Parameter types.
constexpr uint32_t kTypeBool = 1, kTypeInt = 4, kTypeFloat = 7, kTypeVector = 8, kTypeMatrix = 9, kTypeTexture = 10,
                   kTypeSampler = 11, kTypeBufferView = 12;

// Fill operations: {opcode, argument, source location}.
constexpr uint32_t FillOp(uint32_t opcode, uint32_t argument, uint16_t location)
{
    return (opcode & 0xFFu) | (argument & 0xFFu) << 8 | uint32_t(location) << 16;
}
constexpr uint32_t kFillEnd = 0, kFillSkip = 1, kFillCopy = 2, kFillCopy16 = 3, kFillGreaterInt = 4,
                   kFillGreaterFloat = 5, kFillNarrow = 6, kFillIntToFloat = 7, kFillFloatToInt = 8;

// The state descriptions' sizes by kind (5..8).
constexpr uint32_t kStateDescBytes[4] = {48, 52, 20, 48};
// The local lights a scene draw's constants hold at most (SceneLighting.glsl's SCENE_LOCAL_LIGHTS).
constexpr uint32_t kSceneLocalLights = 8;
// The bytes of the dynamic constant buffer a stage's program fills.
constexpr uint32_t kConstantBufferBytes = 4096;
} // namespace f3dxFormat
