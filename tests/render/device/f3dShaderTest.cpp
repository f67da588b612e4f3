/*
 * Feeds hand-made shader chunks to a recording device and checks which ones become shaders and
 * which vertex layouts those shaders build. A chunk goes through the device's shader lookup, which
 * shares one object per key and gives null for damaged input. A shader then joins a
 * null-terminated list of stream declarations to its signature and caches the result per list.
 * References decide lifetimes throughout, so the tests pair lookups with releases and read the
 * cache counts to see what remains.
 */
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"

#include "DeviceTestSupport.h"

#include <string>

using f3dShaderCache = RecordingDeviceFixture;

namespace
{
ShaderChunkSpec VertexShader(std::vector<ShaderChunkSpec::Entry> signature)
{
    ShaderChunkSpec s;
    s.signature = std::move(signature);
    return s;
}

// The input elements a layout was made with, as "SEMANTICindex/format/slot/offset/class".
std::vector<std::string> Elements(const f3dShaderInputLayout* l)
{
    std::vector<std::string> out;
    // The cast relies on the device running on the recording back end, whose layout object lets
    // its elements be read back.
    auto* p = static_cast<GpuInputLayout*>(l->platform);
    for (uint32_t i = 0; i < p->ElementCount(); ++i)
    {
        const GpuInputElementDesc& e = p->Element(i);
        out.push_back(std::string(e.semanticName) + std::to_string(e.semanticIndex) + "/" + std::to_string(e.format) + "/" +
                      std::to_string(e.inputSlot) + "/" + std::to_string(e.alignedByteOffset) + "/" +
                      std::to_string(e.inputSlotClass));
    }
    return out;
}
} // namespace

TEST_F(f3dShaderCache, EqualKeysShareOneShader)
{
    auto chunk = MakeShaderChunk(VertexShader({{"POSITION0", 1, 0, 3}}));
    // The copy has the same bytes at another address, so a match can only come from the contents.
    auto copy = chunk;  // another effect file with the same compiled shader
    f3dShader* a = device->GetShader(chunk.data(), chunk.size());
    f3dShader* b = device->GetShader(copy.data(), copy.size());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->SignatureCount(), 1u);
    EXPECT_EQ(a->ByteCodeSize(), 4u);
    EXPECT_EQ(device->ShaderCount(), 1u);
    ShaderChunkSpec pixel;
    pixel.stage = 1;
    pixel.key[4] = 6;
    auto pchunk = MakeShaderChunk(pixel);
    f3dShader* p = device->GetShader(pchunk.data(), pchunk.size());
    EXPECT_NE(p, a);
    EXPECT_EQ(p->Signature(), nullptr);
    // Both lookups returned the same object but each took a reference, so it needs two releases
    // before the count can reach 0.
    a->Release();
    b->Release();
    p->Release();
    EXPECT_EQ(device->ShaderCount(), 0u);
    EXPECT_EQ(f3dShader::LiveCount(), 0u);
}

TEST_F(f3dShaderCache, ChunksWhoseEntriesLeaveThemAreRefused)
{
    auto good = MakeShaderChunk(VertexShader({{"POSITION0", 1, 0, 3}, {"TEXCOORD0", 6, 0, 3}}));
    struct Damage
    {
        const char* what;
        size_t at;
        uint64_t value;
        size_t bytes;
    };
    const Damage damages[] = {
        {"byte-code offset past the end", 80, 1u << 20, 8},
        {"byte-code size past the end", 88, 0xFFFFFFFFu, 4},
        {"signature offset past the end", 72, 1u << 30, 8},
        {"more entries than the chunk holds", 36, 40, 2},
        {"chunk size beyond the bytes", 8, 1u << 16, 4},
        {"chunk size below the header", 8, 20, 4},
    };
    for (const Damage& d : damages)
    {
        auto bad = good;
        // Copies only the low `bytes` bytes of the value, which relies on little-endian order: 40
        // with a size of 2 overwrites just a 16-bit field at offset 36.
        std::memcpy(bad.data() + d.at, &d.value, d.bytes);
        EXPECT_EQ(device->GetShader(bad.data(), bad.size()), nullptr) << d.what;
    }
    // An offset that wraps around the address space.
    auto wrap = good;
    // This is 2^64 - 41, so base plus offset lands 41 bytes before the chunk. A test of the end
    // address alone would accept it.
    uint64_t huge = ~uint64_t(0) - 40;
    std::memcpy(wrap.data() + 80, &huge, 8);
    EXPECT_EQ(device->GetShader(wrap.data(), wrap.size()), nullptr);
    EXPECT_EQ(device->GetShader(good.data(), 60), nullptr);
    EXPECT_EQ(device->ShaderCount(), 0u);
}

TEST_F(f3dShaderCache, InputLayoutsJoinStreamsToTheSignature)
{
    auto chunk = MakeShaderChunk(VertexShader({{"POSITION0", 1, 0, 3},
                                               {"TEXCOORD0", 6, 0, 3},
                                               {"TEXCOORD1", 6, 1, 3},
                                               {"BLENDINDICES0", 3, 0, 1},
                                               {"COLOR0", 10, 0, 3}}));
    f3dShader* vs = device->GetShader(chunk.data(), chunk.size());
    f3dVertexElementDesc s0[3] = {{6, "POSITION", 0}, {23, "NORMAL", 0}, {11, "TEXCOORD", 0}};
    f3dVertexElementDesc s1[1] = {{11, "TEXCOORD", 0}};   // a second TEXCOORD0 feeds TEXCOORD1
    // The name does match COLOR0 despite its spelling. Were it unmatched, COLOR0 would fall to the
    // dummy slot and the build would succeed, as it does below.
    f3dVertexElementDesc inst[1] = {{57, "Colour", 0}};  // uint R8G8B8A8 per instance...
    f3dInputLayout* d0 = device->GetInputLayout(s0, 3, 1);
    f3dInputLayout* d1 = device->GetInputLayout(s1, 1, 1);
    f3dInputLayout* di = device->GetInputLayout(inst, 1, 2);

    // ...where the signature reads COLOR0 as float: the build fails.
    f3dInputLayout* bad[4] = {d0, d1, di, nullptr};
    EXPECT_EQ(vs->GetInputLayout(bad), nullptr);

    f3dInputLayout* streams[3] = {d0, d1, nullptr};
    const f3dShaderInputLayout* l = vs->GetInputLayout(streams);
    ASSERT_NE(l, nullptr);
    const std::vector<std::string> expected = {
        "POSITION0/6/0/0/0",   // stream 0, offset 0
        "TEXCOORD0/16/0/16/0", // after the unnamed NORMAL (4 bytes) and POSITION (12)
        "TEXCOORD1/16/1/0/0",  // stream 1's TEXCOORD0 renamed
        "BLENDINDICES0/30/2/0/0", // nobody provides it: the dummy slot, uint of four bytes
        "COLOR0/28/2/0/0",
    };
    EXPECT_EQ(Elements(l), expected);
    // Two real streams plus the dummy slot make 3, while vertexSlotCount leaves the dummy out.
    EXPECT_EQ(l->slotCount, 3u);
    EXPECT_EQ(l->vertexSlotCount, 2u);
    EXPECT_EQ(l->slotStream[0], 0);
    EXPECT_EQ(l->slotStream[1], 1);
    EXPECT_EQ(l->slotStream[2], f3dShader::kDummyStream);
    EXPECT_EQ(vs->GetInputLayout(streams), l);  // cached

    f3dInputLayout* only0[2] = {d0, nullptr};
    f3dInputLayout* only1[2] = {d1, nullptr};
    ASSERT_NE(vs->GetInputLayout(only0), nullptr);
    ASSERT_NE(vs->GetInputLayout(only1), nullptr);
    // One entry each for {d0, d1}, {d0} and {d1}; the repeated lookup and the failed build added
    // none.
    EXPECT_EQ(vs->InputLayoutCount(), 3u);
    // A dying declaration takes exactly the layouts whose lists hold it.
    d0->Release();
    EXPECT_EQ(vs->InputLayoutCount(), 1u);
    EXPECT_NE(vs->GetInputLayout(only1), nullptr);
    EXPECT_EQ(vs->InputLayoutCount(), 1u);

    // A failed platform creation is recorded and gives no layout.
    platform.FailCall("CreateInputLayout", kGpuInvalidArg);
    // Format 35 suits the float COLOR0, so the join succeeds and the failure comes from the
    // platform call.
    f3dVertexElementDesc floatColour[1] = {{35, "COLOR", 0}};
    f3dInputLayout* df = device->GetInputLayout(floatColour, 1, 2);
    f3dInputLayout* both[3] = {d1, df, nullptr};
    uint32_t before = device->RecordedFailures();
    EXPECT_EQ(vs->GetInputLayout(both), nullptr);
    EXPECT_EQ(device->RecordedFailures(), before + 1);
    df->Release();
    d1->Release();
    di->Release();
    vs->Release();
}
