// Shader objects: one per 20-byte shader key, sharing a private copy of the byte code and, for
// vertex shaders, the input signature with its cache of platform input layouts (one per list of
// stream declarations, sorted by the list's pointers). Shader blocks come from a process-wide
// lock-free pool.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dObject.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class f3dInputLayout;

// Semantic names of the signature's semantic kinds 0..14.
extern const char* const kf3dSemanticNames[15];

struct f3dSignatureEntry
{
    uint32_t semanticKind;
    uint8_t semanticIndex;
    uint8_t componentType;  // 1 unsigned integer, 2 signed integer, 3 float
    uint16_t symbol;        // the entry name's interned symbol, one reference
};
static_assert(sizeof(f3dSignatureEntry) == 8);

struct f3dShaderInputLayout
{
    GpuInputLayout* platform = nullptr;  // one reference
    f3dInputLayout** streams = nullptr;  // the declaration list, ended by null (no references)
    uint16_t slotCount = 0;
    uint16_t vertexSlotCount = 0;
    uint8_t slotStream[18] = {};  // the stream feeding each input slot; 16 = the dummy buffer
};

class f3dShader final : public f3dObject
{
public:
    static constexpr uint8_t kDummyStream = 16;

    // The input layout of a list of stream declarations ending in null; null when none can be
    // made. Any rendering thread; under the device's state lock.
    const f3dShaderInputLayout* GetInputLayout(f3dInputLayout* const* streams);
    // Drops every cached layout whose list holds the declaration (declaration destruction).
    void RemoveInputLayouts(f3dInputLayout* declaration);

    f3dDevice* Device() const { return m_device; }
    uint16_t Stage() const { return m_stage; }
    uint16_t SignatureCount() const { return m_signatureCount; }
    const f3dSignatureEntry* Signature() const { return m_signature; }
    uint64_t TextureSlotMask() const { return m_textureMask; }
    uint64_t CombinedSlotMask() const { return m_combinedMask; }
    const void* ByteCode() const { return m_byteCode; }
    uint32_t ByteCodeSize() const { return m_byteCodeSize; }
    const f3dShaderKey& Key() const { return m_key; }
    uint16_t InputLayoutCount() const { return m_layoutCount; }
    // The platform shader, made by the device context on first bind; a losing creator releases
    // its own.
    GpuShader* PlatformShader() const { return m_platform.load(std::memory_order_acquire); }
    bool SetPlatformShader(GpuShader* shader);

    // Blocks in use by live shaders (tests).
    static uint64_t LiveCount();
    // Gives the shader pool's chunks back when no shader lives (a device's end).
    static void ReleaseUnusedBlocks();

private:
    friend class f3dDevice;
    f3dShader(f3dDevice* device, const uint8_t* description);
    ~f3dShader() override;
    bool Retire() override;
    void Destroy() override;
    f3dShaderInputLayout* BuildInputLayout(f3dInputLayout* const* streams, uint32_t streamCount);

    f3dDevice* m_device;
    uint16_t m_stage = 0;
    uint16_t m_signatureCount = 0;
    uint16_t m_values38[3] = {};
    uint64_t m_textureMask = 0;
    uint64_t m_combinedMask = 0;
    uint64_t m_value64 = 0;
    uint16_t m_layoutCount = 0;
    f3dSignatureEntry* m_signature = nullptr;
    f3dShaderInputLayout** m_layouts = nullptr;
    f3dShaderKey m_key = {};
    uint16_t m_keyTail[2] = {};  // bytes 32 to 35 kept with the key
    std::atomic<GpuShader*> m_platform{nullptr};
    uint64_t m_reserved = 0;
    uint8_t* m_byteCode = nullptr;
    uint32_t m_byteCodeSize = 0;
    uint16_t m_values94[3] = {};
};

// Reads a shader chunk's description safely: false when the chunk is too short for its fixed
// fields, or its signature entries or byte code leave the chunk.
struct f3dShaderChunkView
{
    uint16_t stage;
    uint16_t signatureCount;
    const uint8_t* signature;  // the packed entries
    size_t signatureBytes;
    const uint8_t* byteCode;
    uint32_t byteCodeSize;
};
bool f3dReadShaderChunk(const void* chunk, size_t chunkBytes, f3dShaderChunkView* view);
