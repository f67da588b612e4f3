// The GPU platform interface: factory, adapters, outputs, device and immediate context, shaped by
// what the graphics device layer calls. Result codes, formats and enumerations keep the numbers
// the layer was written against, so descriptions and recorded failures read the same everywhere.
// Objects are counted: every Create/Enum/Get hands out one reference that the caller releases.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

using GpuResult = int32_t;

constexpr GpuResult kGpuOk = 0;
constexpr GpuResult kGpuFalse = 1;
constexpr GpuResult kGpuFail = int32_t(0x80004005u);
constexpr GpuResult kGpuInvalidArg = int32_t(0x80070057u);
constexpr GpuResult kGpuOutOfMemory = int32_t(0x8007000Eu);
constexpr GpuResult kGpuNotFound = int32_t(0x887A0002u);
constexpr GpuResult kGpuMoreData = int32_t(0x887A0003u);
constexpr GpuResult kGpuUnsupported = int32_t(0x887A0004u);
constexpr GpuResult kGpuDeviceRemoved = int32_t(0x887A0005u);
constexpr GpuResult kGpuDeviceHung = int32_t(0x887A0006u);
constexpr GpuResult kGpuDeviceReset = int32_t(0x887A0007u);
constexpr GpuResult kGpuWasStillDrawing = int32_t(0x887A000Au);

inline bool GpuSucceeded(GpuResult r) { return r >= 0; }

enum GpuFormat : uint32_t
{
    kGpuFormat_UNKNOWN = 0,
    kGpuFormat_R32G32B32A32_TYPELESS = 1,
    kGpuFormat_R32G32B32A32_FLOAT = 2,
    kGpuFormat_R32G32B32A32_UINT = 3,
    kGpuFormat_R32G32B32A32_SINT = 4,
    kGpuFormat_R32G32B32_TYPELESS = 5,
    kGpuFormat_R32G32B32_FLOAT = 6,
    kGpuFormat_R32G32B32_UINT = 7,
    kGpuFormat_R32G32B32_SINT = 8,
    kGpuFormat_R16G16B16A16_TYPELESS = 9,
    kGpuFormat_R16G16B16A16_FLOAT = 10,
    kGpuFormat_R16G16B16A16_UNORM = 11,
    kGpuFormat_R16G16B16A16_UINT = 12,
    kGpuFormat_R16G16B16A16_SNORM = 13,
    kGpuFormat_R16G16B16A16_SINT = 14,
    kGpuFormat_R32G32_TYPELESS = 15,
    kGpuFormat_R32G32_FLOAT = 16,
    kGpuFormat_R32G32_UINT = 17,
    kGpuFormat_R32G32_SINT = 18,
    kGpuFormat_R32G8X24_TYPELESS = 19,
    kGpuFormat_D32_FLOAT_S8X24_UINT = 20,
    kGpuFormat_R32_FLOAT_X8X24_TYPELESS = 21,
    kGpuFormat_R10G10B10A2_TYPELESS = 23,
    kGpuFormat_R10G10B10A2_UNORM = 24,
    kGpuFormat_R11G11B10_FLOAT = 26,
    kGpuFormat_R8G8B8A8_TYPELESS = 27,
    kGpuFormat_R8G8B8A8_UNORM = 28,
    kGpuFormat_R8G8B8A8_UNORM_SRGB = 29,
    kGpuFormat_R8G8B8A8_UINT = 30,
    kGpuFormat_R8G8B8A8_SNORM = 31,
    kGpuFormat_R8G8B8A8_SINT = 32,
    kGpuFormat_R16G16_TYPELESS = 33,
    kGpuFormat_R16G16_FLOAT = 34,
    kGpuFormat_R16G16_UNORM = 35,
    kGpuFormat_R16G16_UINT = 36,
    kGpuFormat_R16G16_SNORM = 37,
    kGpuFormat_R16G16_SINT = 38,
    kGpuFormat_R32_TYPELESS = 39,
    kGpuFormat_D32_FLOAT = 40,
    kGpuFormat_R32_FLOAT = 41,
    kGpuFormat_R32_UINT = 42,
    kGpuFormat_R32_SINT = 43,
    kGpuFormat_R24G8_TYPELESS = 44,
    kGpuFormat_D24_UNORM_S8_UINT = 45,
    kGpuFormat_R24_UNORM_X8_TYPELESS = 46,
    kGpuFormat_R8G8_TYPELESS = 48,
    kGpuFormat_R8G8_UNORM = 49,
    kGpuFormat_R8G8_UINT = 50,
    kGpuFormat_R8G8_SNORM = 51,
    kGpuFormat_R8G8_SINT = 52,
    kGpuFormat_R16_TYPELESS = 53,
    kGpuFormat_R16_FLOAT = 54,
    kGpuFormat_D16_UNORM = 55,
    kGpuFormat_R16_UNORM = 56,
    kGpuFormat_R16_UINT = 57,
    kGpuFormat_R16_SNORM = 58,
    kGpuFormat_R16_SINT = 59,
    kGpuFormat_R8_TYPELESS = 60,
    kGpuFormat_R8_UNORM = 61,
    kGpuFormat_R8_UINT = 62,
    kGpuFormat_R8_SNORM = 63,
    kGpuFormat_R8_SINT = 64,
    kGpuFormat_A8_UNORM = 65,
    kGpuFormat_G8R8_G8B8_UNORM = 69,
    kGpuFormat_BC1_TYPELESS = 70,
    kGpuFormat_BC1_UNORM = 71,
    kGpuFormat_BC1_UNORM_SRGB = 72,
    kGpuFormat_BC2_TYPELESS = 73,
    kGpuFormat_BC2_UNORM = 74,
    kGpuFormat_BC2_UNORM_SRGB = 75,
    kGpuFormat_BC3_TYPELESS = 76,
    kGpuFormat_BC3_UNORM = 77,
    kGpuFormat_BC3_UNORM_SRGB = 78,
    kGpuFormat_BC4_UNORM = 80,
    kGpuFormat_BC4_SNORM = 81,
    kGpuFormat_BC5_TYPELESS = 82,
    kGpuFormat_BC5_UNORM = 83,
    kGpuFormat_BC5_SNORM = 84,
    kGpuFormat_B5G6R5_UNORM = 85,
    kGpuFormat_B5G5R5A1_UNORM = 86,
    kGpuFormat_B8G8R8A8_UNORM = 87,
    kGpuFormat_B8G8R8X8_UNORM = 88,
    kGpuFormat_B8G8R8A8_TYPELESS = 90,
    kGpuFormat_B8G8R8A8_UNORM_SRGB = 91,
    kGpuFormat_B8G8R8X8_TYPELESS = 92,
    kGpuFormat_BC6H_UF16 = 95,
    kGpuFormat_BC6H_SF16 = 96,
    kGpuFormat_BC7_UNORM = 98,
    kGpuFormat_BC7_UNORM_SRGB = 99,
};

// Feature levels.
constexpr uint32_t kGpuFeatureLevel_9_1 = 0x9100;
constexpr uint32_t kGpuFeatureLevel_9_2 = 0x9200;
constexpr uint32_t kGpuFeatureLevel_9_3 = 0x9300;
constexpr uint32_t kGpuFeatureLevel_10_0 = 0xA000;
constexpr uint32_t kGpuFeatureLevel_10_1 = 0xA100;
constexpr uint32_t kGpuFeatureLevel_11_0 = 0xB000;
constexpr uint32_t kGpuFeatureLevel_11_1 = 0xB100;

// Format support bits.
constexpr uint32_t kGpuFormatSupport_Buffer = 0x1;
constexpr uint32_t kGpuFormatSupport_VertexBuffer = 0x2;
constexpr uint32_t kGpuFormatSupport_IndexBuffer = 0x4;
constexpr uint32_t kGpuFormatSupport_Texture2D = 0x20;
constexpr uint32_t kGpuFormatSupport_Texture3D = 0x40;
constexpr uint32_t kGpuFormatSupport_TextureCube = 0x80;
constexpr uint32_t kGpuFormatSupport_ShaderLoad = 0x100;
constexpr uint32_t kGpuFormatSupport_ShaderSample = 0x200;
constexpr uint32_t kGpuFormatSupport_Mip = 0x1000;
constexpr uint32_t kGpuFormatSupport_RenderTarget = 0x4000;
constexpr uint32_t kGpuFormatSupport_Blendable = 0x8000;
constexpr uint32_t kGpuFormatSupport_DepthStencil = 0x10000;
constexpr uint32_t kGpuFormatSupport_MultisampleResolve = 0x40000;
constexpr uint32_t kGpuFormatSupport_Display = 0x80000;
constexpr uint32_t kGpuFormatSupport_MultisampleRenderTarget = 0x200000;
constexpr uint32_t kGpuFormatSupport_MultisampleLoad = 0x400000;
constexpr uint32_t kGpuFormatSupport_TypedUnorderedAccess = 0x4000000;

// Blend factors, operations, write masks.
enum GpuBlend : uint32_t
{
    kGpuBlend_ZERO = 1,
    kGpuBlend_ONE = 2,
    kGpuBlend_SRC_COLOR = 3,
    kGpuBlend_INV_SRC_COLOR = 4,
    kGpuBlend_SRC_ALPHA = 5,
    kGpuBlend_INV_SRC_ALPHA = 6,
    kGpuBlend_DEST_ALPHA = 7,
    kGpuBlend_INV_DEST_ALPHA = 8,
    kGpuBlend_DEST_COLOR = 9,
    kGpuBlend_INV_DEST_COLOR = 10,
    kGpuBlend_SRC_ALPHA_SAT = 11,
    kGpuBlend_BLEND_FACTOR = 14,
    kGpuBlend_INV_BLEND_FACTOR = 15,
};
enum GpuBlendOp : uint32_t
{
    kGpuBlendOp_ADD = 1,
    kGpuBlendOp_SUBTRACT = 2,
    kGpuBlendOp_REV_SUBTRACT = 3,
    kGpuBlendOp_MIN = 4,
    kGpuBlendOp_MAX = 5,
};
enum GpuComparison : uint32_t
{
    kGpuComparison_NEVER = 1,
    kGpuComparison_LESS = 2,
    kGpuComparison_EQUAL = 3,
    kGpuComparison_LESS_EQUAL = 4,
    kGpuComparison_GREATER = 5,
    kGpuComparison_NOT_EQUAL = 6,
    kGpuComparison_GREATER_EQUAL = 7,
    kGpuComparison_ALWAYS = 8,
};
enum GpuStencilOp : uint32_t
{
    kGpuStencilOp_KEEP = 1,
    kGpuStencilOp_ZERO = 2,
    kGpuStencilOp_REPLACE = 3,
    kGpuStencilOp_INCR_SAT = 4,
    kGpuStencilOp_DECR_SAT = 5,
    kGpuStencilOp_INVERT = 6,
    kGpuStencilOp_INCR = 7,
    kGpuStencilOp_DECR = 8,
};
enum GpuFillMode : uint32_t
{
    kGpuFill_WIREFRAME = 2,
    kGpuFill_SOLID = 3,
};
enum GpuCullMode : uint32_t
{
    kGpuCull_NONE = 1,
    kGpuCull_FRONT = 2,
    kGpuCull_BACK = 3,
};
enum GpuFilter : uint32_t
{
    kGpuFilter_MIN_MAG_MIP_POINT = 0,
    kGpuFilter_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    kGpuFilter_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    kGpuFilter_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    kGpuFilter_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    kGpuFilter_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    kGpuFilter_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    kGpuFilter_MIN_MAG_MIP_LINEAR = 0x15,
    kGpuFilter_ANISOTROPIC = 0x55,
    kGpuFilter_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    kGpuFilter_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
    kGpuFilter_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
    kGpuFilter_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
    kGpuFilter_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
    kGpuFilter_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
    kGpuFilter_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
    kGpuFilter_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
    kGpuFilter_COMPARISON_ANISOTROPIC = 0xD5,
};
enum GpuAddressMode : uint32_t
{
    kGpuAddress_WRAP = 1,
    kGpuAddress_MIRROR = 2,
    kGpuAddress_CLAMP = 3,
    kGpuAddress_BORDER = 4,
    kGpuAddress_MIRROR_ONCE = 5,
};
enum GpuQueryType : uint32_t
{
    kGpuQuery_EVENT = 0,
    kGpuQuery_OCCLUSION = 1,
    kGpuQuery_TIMESTAMP = 2,
    kGpuQuery_TIMESTAMP_DISJOINT = 3,
};
enum GpuInputClass : uint32_t
{
    kGpuInput_PER_VERTEX_DATA = 0,
    kGpuInput_PER_INSTANCE_DATA = 1,
};
enum GpuUsage : uint32_t
{
    kGpuUsage_DEFAULT = 0,
    kGpuUsage_IMMUTABLE = 1,
    kGpuUsage_DYNAMIC = 2,
    kGpuUsage_STAGING = 3,
};
enum GpuMap : uint32_t
{
    kGpuMap_READ = 1,
    kGpuMap_WRITE = 2,
    kGpuMap_READ_WRITE = 3,
    kGpuMap_WRITE_DISCARD = 4,
    kGpuMap_WRITE_NO_OVERWRITE = 5,
};
constexpr uint32_t kGpuBind_VertexBuffer = 0x1;
constexpr uint32_t kGpuBind_IndexBuffer = 0x2;
constexpr uint32_t kGpuBind_ConstantBuffer = 0x4;
constexpr uint32_t kGpuBind_ShaderResource = 0x8;
constexpr uint32_t kGpuBind_RenderTarget = 0x20;
constexpr uint32_t kGpuBind_DepthStencil = 0x40;
constexpr uint32_t kGpuBind_UnorderedAccess = 0x80;
// Texture miscFlags: a 2D texture of 6 (or 6n) slices that can be viewed as a cube.
constexpr uint32_t kGpuMisc_TextureCube = 0x4;
constexpr uint32_t kGpuCpuAccess_Write = 0x10000;
constexpr uint32_t kGpuCpuAccess_Read = 0x20000;
constexpr uint32_t kGpuAsyncGetData_DoNotFlush = 0x1;
constexpr uint32_t kGpuEnumModes_Interlaced = 0x1;
// Removal reasons a removed device answers with.
constexpr GpuResult kGpuDeviceRemovedReasonNone = kGpuOk;

struct GpuRenderTargetBlendDesc
{
    uint32_t blendEnable;
    uint32_t srcBlend;
    uint32_t destBlend;
    uint32_t blendOp;
    uint32_t srcBlendAlpha;
    uint32_t destBlendAlpha;
    uint32_t blendOpAlpha;
    uint8_t renderTargetWriteMask;
};
struct GpuBlendDesc
{
    uint32_t alphaToCoverageEnable;
    uint32_t independentBlendEnable;
    GpuRenderTargetBlendDesc renderTarget[8];
};
struct GpuStencilFaceDesc
{
    uint32_t stencilFailOp;
    uint32_t stencilDepthFailOp;
    uint32_t stencilPassOp;
    uint32_t stencilFunc;
};
struct GpuDepthStencilDesc
{
    uint32_t depthEnable;
    uint32_t depthWriteMask;  // 0 none, 1 all
    uint32_t depthFunc;
    uint32_t stencilEnable;
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    GpuStencilFaceDesc frontFace;
    GpuStencilFaceDesc backFace;
};
struct GpuRasterizerDesc
{
    uint32_t fillMode;
    uint32_t cullMode;
    uint32_t frontCounterClockwise;
    int32_t depthBias;
    float depthBiasClamp;
    float slopeScaledDepthBias;
    uint32_t depthClipEnable;
    uint32_t scissorEnable;
    uint32_t multisampleEnable;
    uint32_t antialiasedLineEnable;
};
struct GpuSamplerDesc
{
    uint32_t filter;
    uint32_t addressU;
    uint32_t addressV;
    uint32_t addressW;
    float mipLODBias;
    uint32_t maxAnisotropy;
    uint32_t comparisonFunc;
    float borderColor[4];
    float minLOD;
    float maxLOD;
};
struct GpuInputElementDesc
{
    const char* semanticName;
    uint32_t semanticIndex;
    uint32_t format;
    uint32_t inputSlot;
    uint32_t alignedByteOffset;
    uint32_t inputSlotClass;
    uint32_t instanceDataStepRate;
};
struct GpuQueryDesc
{
    uint32_t query;
    uint32_t miscFlags;
};
struct GpuRational
{
    uint32_t numerator;
    uint32_t denominator;
};
// 28 bytes, as outputs list them.
struct GpuModeDesc
{
    uint32_t width;
    uint32_t height;
    GpuRational refreshRate;
    uint32_t format;
    uint32_t scanlineOrdering;
    uint32_t scaling;
};
static_assert(sizeof(GpuModeDesc) == 28);

struct GpuAdapterDesc
{
    char description[1024];  // UTF-8
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subSysId;
    uint32_t revision;
    uint64_t dedicatedVideoMemory;
    uint64_t dedicatedSystemMemory;
    uint64_t sharedSystemMemory;
    uint32_t luidLow;
    int32_t luidHigh;
};
struct GpuOutputDesc
{
    char deviceName[64];     // the output's own name, UTF-8
    char friendlyName[256];  // the monitor's name; empty when the system has none
    int64_t monitor;
    int32_t desktopLeft, desktopTop, desktopRight, desktopBottom;
    uint32_t attachedToDesktop;
};

struct GpuBufferDesc
{
    uint32_t byteWidth;
    uint32_t usage;
    uint32_t bindFlags;
    uint32_t cpuAccessFlags;
    uint32_t miscFlags;
    uint32_t structureByteStride;
};
struct GpuTexture2DDesc
{
    uint32_t width;
    uint32_t height;
    uint32_t mipLevels;
    uint32_t arraySize;
    uint32_t format;
    uint32_t sampleCount;
    uint32_t sampleQuality;
    uint32_t usage;
    uint32_t bindFlags;
    uint32_t cpuAccessFlags;
    uint32_t miscFlags;
};
// Volume textures: no arrays and one sample.
struct GpuTexture3DDesc
{
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t mipLevels;
    uint32_t format;
    uint32_t usage;
    uint32_t bindFlags;
    uint32_t cpuAccessFlags;
    uint32_t miscFlags;
};
struct GpuSubresourceData
{
    const void* sysMem;
    uint32_t sysMemPitch;
    uint32_t sysMemSlicePitch;
};
struct GpuMappedSubresource
{
    void* data;
    uint32_t rowPitch;
    uint32_t depthPitch;
};

// Counted platform object. Release on the last reference frees it; any thread.
class GpuObject
{
public:
    GpuObject() = default;
    GpuObject(const GpuObject&) = delete;
    GpuObject& operator=(const GpuObject&) = delete;
    uint32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release()
    {
        uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~GpuObject() = default;

private:
    std::atomic<uint32_t> m_refs{1};
};

// Releases and clears a platform pointer.
template <typename T>
inline void GpuSafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

class GpuBlendState : public GpuObject
{
public:
    virtual void GetDesc(GpuBlendDesc* desc) const = 0;
};
class GpuDepthStencilState : public GpuObject
{
public:
    virtual void GetDesc(GpuDepthStencilDesc* desc) const = 0;
};
class GpuRasterizerState : public GpuObject
{
public:
    virtual void GetDesc(GpuRasterizerDesc* desc) const = 0;
};
class GpuSamplerState : public GpuObject
{
public:
    virtual void GetDesc(GpuSamplerDesc* desc) const = 0;
};
// Input layouts answer with the elements they were made from (names copied).
class GpuInputLayout : public GpuObject
{
public:
    virtual uint32_t ElementCount() const = 0;
    virtual const GpuInputElementDesc& Element(uint32_t i) const = 0;
};
class GpuQuery : public GpuObject
{
public:
    virtual void GetDesc(GpuQueryDesc* desc) const = 0;
};
class GpuShader : public GpuObject
{
public:
    virtual size_t ByteCodeSize() const = 0;
};
class GpuResource : public GpuObject
{
public:
    // 0 buffer, 1 two-dimensional texture, 2 volume texture.
    virtual uint32_t Dimension() const = 0;
};
class GpuBuffer : public GpuResource
{
public:
    uint32_t Dimension() const override { return 0; }
    virtual void GetDesc(GpuBufferDesc* desc) const = 0;
};
class GpuTexture2D : public GpuResource
{
public:
    uint32_t Dimension() const override { return 1; }
    virtual void GetDesc(GpuTexture2DDesc* desc) const = 0;
};
// A volume's subresource is one whole mip (all its depth slices); views of a volume name depth
// slices where those of arrays name array slices.
class GpuTexture3D : public GpuResource
{
public:
    uint32_t Dimension() const override { return 2; }
    virtual void GetDesc(GpuTexture3DDesc* desc) const = 0;
};

// Buffers: elements from firstElement, numElements of them (0: to the end). Textures:
// firstElement is the mip and numElements the array or depth slices from firstSlice (0: all).
struct GpuBufferUavDesc
{
    uint32_t format;  // kGpuFormat_UNKNOWN: a raw or structured view in 32-bit words
    uint32_t firstElement;
    uint32_t numElements;
    uint32_t firstSlice = 0;
};
class GpuUnorderedAccessView : public GpuObject
{
public:
    virtual void GetDesc(GpuBufferUavDesc* desc) const = 0;
    virtual GpuResource* Resource() const = 0;  // not counted for the caller
};

// The subresources a texture view covers; zero beyond the format means mip 0 of slice 0 for
// target views, and every mip and slice for shader-resource views.
struct GpuTextureViewDesc
{
    uint32_t format;  // the typed format the view reads or writes a (typeless) texture as
    uint32_t mip;         // target views: the mip; shader-resource views: the most detailed mip
    uint32_t mipLevels;   // shader-resource views: 0 = all from `mip`
    uint32_t firstSlice;  // array slice or cube face
    uint32_t sliceCount;  // 0 = one for target views, all for shader-resource views
};
class GpuShaderResourceView : public GpuObject
{
public:
    virtual GpuResource* Resource() const = 0;  // not counted for the caller
    virtual uint32_t Format() const = 0;
};
class GpuRenderTargetView : public GpuObject
{
public:
    virtual GpuResource* Resource() const = 0;
    virtual uint32_t Format() const = 0;
};
class GpuDepthStencilView : public GpuObject
{
public:
    virtual GpuResource* Resource() const = 0;
    virtual uint32_t Format() const = 0;
};
constexpr uint32_t kGpuClear_Depth = 0x1;
constexpr uint32_t kGpuClear_Stencil = 0x2;
struct GpuRect
{
    int32_t left, top, right, bottom;
};
struct GpuViewport
{
    float topLeftX, topLeftY, width, height, minDepth, maxDepth;
};
constexpr uint32_t kGpuTopology_UNDEFINED = 0;
constexpr uint32_t kGpuTopology_POINTLIST = 1;
constexpr uint32_t kGpuTopology_LINELIST = 2;
constexpr uint32_t kGpuTopology_LINESTRIP = 3;
constexpr uint32_t kGpuTopology_TRIANGLELIST = 4;
constexpr uint32_t kGpuTopology_TRIANGLESTRIP = 5;
constexpr uint32_t kGpuVertexSlots = 17;  // 16 streams and the dummy slot
constexpr uint32_t kGpuConstantBufferSlots = 14;

// The presentation chain of a window: buffer 0 is the back buffer the frame renders into; Present
// shows it. The window is the window system's own (an SDL_Window under KESTRO_WINDOW=sdl).
class GpuOutput;
class GpuDevice;
struct GpuSwapChainDesc
{
    void* window;
    uint32_t width;
    uint32_t height;
    uint32_t format;  // of the back buffer
    uint32_t bufferCount;
    uint32_t windowed;
};
class GpuSwapChain : public GpuObject
{
public:
    // Adds a reference for the caller.
    virtual GpuResult GetBuffer(uint32_t index, GpuTexture2D** buffer) = 0;
    virtual GpuResult Present(uint32_t syncInterval, uint32_t flags) = 0;
    // New back-buffer size; references to the old back buffer keep it alive but unpresented.
    virtual GpuResult ResizeBuffers(uint32_t width, uint32_t height) = 0;
    // Display modes: whether the chain owns its output full screen (and which output), switching
    // in and out of it, and resizing the window or mode to a mode description. A window system
    // without exclusive modes stays windowed and answers kGpuOk.
    virtual GpuResult GetFullscreenState(uint32_t* fullscreen, GpuOutput** output)
    {
        if (fullscreen)
            *fullscreen = 0;
        if (output)
            *output = nullptr;
        return kGpuOk;
    }
    virtual GpuResult SetFullscreenState(uint32_t fullscreen, GpuOutput* output) { return kGpuOk; }
    virtual GpuResult ResizeTarget(const GpuModeDesc* mode) { return kGpuOk; }
};
// The back buffer of a swap chain of desc's size and format, made on device in place of *buffer.
GpuResult GpuMakeSwapChainBuffer(GpuDevice* device, const GpuSwapChainDesc& desc, GpuTexture2D** buffer);
// GpuSwapChain::GetBuffer over a swap chain's one back buffer.
GpuResult GpuGetSwapChainBuffer(GpuTexture2D* buffer, uint32_t index, GpuTexture2D** out);

// A finished recording of a deferred context; the immediate context replays it.
class GpuCommandList : public GpuObject
{
};

// Binding convention of shaders in SPIR-V: constant-buffer slot b is set 0 binding b, shader
// resource slot t set 1 binding t, sampler slot s set 2 binding s, unordered-access slot u set 3
// binding u; vertex-signature entry k is vertex input location k.
constexpr uint32_t kGpuSetConstantBuffers = 0;
constexpr uint32_t kGpuSetShaderResources = 1;
constexpr uint32_t kGpuSetSamplers = 2;
constexpr uint32_t kGpuSetUnorderedAccess = 3;
constexpr uint32_t kGpuUnorderedAccessSlots = 8;

// The device's immediate context: the calls of the device layer's own Parts (queries, maps,
// copies and resolves) and compute dispatches; drawing comes with the context layer.
class GpuContext : public GpuObject
{
public:
    virtual void Begin(GpuQuery* query) = 0;
    virtual void End(GpuQuery* query) = 0;
    // kGpuOk with the data, kGpuFalse when not ready, a failure otherwise.
    virtual GpuResult GetData(GpuQuery* query, void* data, uint32_t size, uint32_t flags) = 0;
    virtual GpuResult Map(GpuResource* resource, uint32_t subresource, uint32_t mapType, uint32_t flags,
                          GpuMappedSubresource* mapped) = 0;
    virtual void Unmap(GpuResource* resource, uint32_t subresource) = 0;
    virtual void CopyResource(GpuResource* destination, GpuResource* source) = 0;
    virtual void ResolveSubresource(GpuResource* destination, uint32_t destinationSubresource, GpuResource* source,
                                    uint32_t sourceSubresource, uint32_t format) = 0;
    virtual void UpdateSubresource(GpuResource* destination, uint32_t subresource, const void* data, uint32_t rowPitch,
                                   uint32_t depthPitch) = 0;
    // Writes the texels [left, right) x [top, bottom) of a single-sampled 2D texture's
    // subresource from rows rowPitch apart; every other texel keeps its bytes. A region outside
    // the subresource, a block-compressed format or another kind of resource writes nothing.
    virtual void UpdateSubresourceRegion(GpuResource* destination, uint32_t subresource, const GpuRect& region,
                                         const void* data, uint32_t rowPitch) = 0;
    // Clears every sample of the first subresource of a render-target texture (the whole-texture
    // form of clearing its render-target view).
    virtual void ClearRenderTarget(GpuResource* texture, const float colour[4]) = 0;
    // Compute: the shader and the unordered-access views of slots [start, start + count) stay
    // bound until changed; Dispatch runs thread groups. A dispatch that cannot run (no shader, or
    // its pipeline or descriptor sets could not be made) records nothing and answers the failure;
    // a deferred context answers kGpuOk for what it records, and its replay's failures stay with
    // the immediate context.
    virtual void CSSetShader(GpuShader* shader) = 0;
    virtual void CSSetUnorderedAccessViews(uint32_t start, uint32_t count, GpuUnorderedAccessView* const* views) = 0;
    virtual GpuResult Dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;

    // Drawing: the bound state stays until changed; Draw uses the input layout, the vertex
    // buffers of its slots, the two shaders, the pixel stage's views and samplers, the render
    // targets, the viewport and the three states (null: the platform's defaults).
    virtual void IASetInputLayout(GpuInputLayout* layout) = 0;
    virtual void IASetVertexBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers, const uint32_t* strides,
                                    const uint32_t* offsets) = 0;
    virtual void IASetPrimitiveTopology(uint32_t topology) = 0;
    virtual void VSSetShader(GpuShader* shader) = 0;
    // Constant buffers; both stages see slot b at set 0 binding b (the pixel stage's buffer when
    // both bind one there).
    virtual void VSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) = 0;
    virtual void PSSetShader(GpuShader* shader) = 0;
    virtual void PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) = 0;
    virtual void PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) = 0;
    virtual void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views,
                                    GpuDepthStencilView* depth = nullptr) = 0;
    virtual void RSSetViewports(uint32_t count, const GpuViewport* viewports) = 0;
    virtual void RSSetState(GpuRasterizerState* state) = 0;
    // Blend factor null: all ones.
    virtual void OMSetBlendState(GpuBlendState* state, const float* blendFactor = nullptr,
                                 uint32_t sampleMask = 0xffffffffu) = 0;
    virtual void OMSetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef = 0) = 0;
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    // Index format kGpuFormat_R16_UINT or kGpuFormat_R32_UINT; null unbinds.
    virtual void IASetIndexBuffer(GpuBuffer* buffer, uint32_t format, uint32_t offset) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) = 0;
    virtual void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                      int32_t baseVertex, uint32_t startInstance) = 0;
    // Used while the rasteriser state enables the scissor.
    virtual void RSSetScissorRects(uint32_t count, const GpuRect* rects) = 0;
    virtual void VSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) = 0;
    virtual void VSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) = 0;
    virtual void CSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) = 0;
    virtual void CSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) = 0;
    virtual void CSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) = 0;
    virtual void ClearRenderTargetView(GpuRenderTargetView* view, const float colour[4]) = 0;
    // flags: kGpuClear_Depth, kGpuClear_Stencil.
    virtual void ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) = 0;
    // Copies a whole source subresource to (x, y, z) of a destination subresource.
    virtual void CopySubresourceRegion(GpuResource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                       uint32_t z, GpuResource* source, uint32_t sourceSubresource) = 0;
    // Copies the texels [left, right) x [top, bottom) of a single-sampled 2D texture's
    // subresource to (x, y) of another's of the same format (depth formats included: the bits
    // move unchanged). A region outside either subresource copies nothing.
    virtual void CopyTextureRegion(GpuResource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                   GpuResource* source, uint32_t sourceSubresource, const GpuRect& region) = 0;
    // Unbinds everything the context holds (the defaults of every stage).
    virtual void ClearState() = 0;
    // Hands what was recorded to the processor.
    virtual void Flush() = 0;

    // Deferred contexts record; FinishCommandList hands the recording over (and starts a new one).
    // The immediate context replays a list in order; a deferred context answers kGpuFail to
    // FinishCommandList's counterpart calls it cannot serve (reads, query data).
    virtual GpuResult FinishCommandList(GpuCommandList** list) = 0;
    virtual void ExecuteCommandList(GpuCommandList* list) = 0;
};

class GpuDevice : public GpuObject
{
public:
    virtual uint32_t GetFeatureLevel() const = 0;
    virtual GpuResult GetDeviceRemovedReason() = 0;
    // Adds a reference for the caller.
    virtual void GetImmediateContext(GpuContext** context) = 0;

    virtual GpuResult CreateBlendState(const GpuBlendDesc* desc, GpuBlendState** state) = 0;
    virtual GpuResult CreateDepthStencilState(const GpuDepthStencilDesc* desc, GpuDepthStencilState** state) = 0;
    virtual GpuResult CreateRasterizerState(const GpuRasterizerDesc* desc, GpuRasterizerState** state) = 0;
    virtual GpuResult CreateSamplerState(const GpuSamplerDesc* desc, GpuSamplerState** state) = 0;
    virtual GpuResult CreateInputLayout(const GpuInputElementDesc* elements, uint32_t count, const void* byteCode,
                                        size_t byteCodeSize, GpuInputLayout** layout) = 0;
    virtual GpuResult CreateQuery(const GpuQueryDesc* desc, GpuQuery** query) = 0;
    virtual GpuResult CreateVertexShader(const void* byteCode, size_t size, GpuShader** shader) = 0;
    virtual GpuResult CreatePixelShader(const void* byteCode, size_t size, GpuShader** shader) = 0;
    virtual GpuResult CreateComputeShader(const void* byteCode, size_t size, GpuShader** shader) = 0;
    virtual GpuResult CreateBuffer(const GpuBufferDesc* desc, const GpuSubresourceData* initial, GpuBuffer** buffer) = 0;
    virtual GpuResult CreateTexture2D(const GpuTexture2DDesc* desc, const GpuSubresourceData* initial,
                                      GpuTexture2D** texture) = 0;
    // initial: one entry per mip, with its row and depth-slice pitches.
    virtual GpuResult CreateTexture3D(const GpuTexture3DDesc* desc, const GpuSubresourceData* initial,
                                      GpuTexture3D** texture) = 0;
    virtual GpuResult CreateUnorderedAccessView(GpuResource* resource, const GpuBufferUavDesc* desc,
                                                GpuUnorderedAccessView** view) = 0;
    virtual GpuResult CreateShaderResourceView(GpuResource* texture, const GpuTextureViewDesc* desc,
                                               GpuShaderResourceView** view) = 0;
    virtual GpuResult CreateRenderTargetView(GpuResource* texture, const GpuTextureViewDesc* desc,
                                             GpuRenderTargetView** view) = 0;
    // kGpuUnsupported where the back end has no depth targets.
    virtual GpuResult CreateDepthStencilView(GpuResource* texture, const GpuTextureViewDesc* desc,
                                             GpuDepthStencilView** view) = 0;
    // A context that records for the immediate one; any thread may record into its own.
    virtual GpuResult CreateDeferredContext(GpuContext** context) = 0;
    virtual GpuResult CreateSwapChain(const GpuSwapChainDesc* desc, GpuSwapChain** swapChain) = 0;

    // kGpuFail when the device does not know the format at all.
    virtual GpuResult CheckFormatSupport(uint32_t format, uint32_t* support) = 0;
    virtual GpuResult CheckMultisampleQualityLevels(uint32_t format, uint32_t sampleCount, uint32_t* levels) = 0;
    // Compute shaders with raw and structured buffers on 4.x shader models.
    virtual GpuResult CheckComputeOn10xHardware(uint32_t* supported) = 0;
};

class GpuOutput : public GpuObject
{
public:
    virtual GpuResult GetDesc(GpuOutputDesc* desc) = 0;
    // With modes null: the count. Otherwise fills at most *count modes and answers kGpuMoreData
    // when more exist than fitted (the count then tells how many were written).
    virtual GpuResult GetDisplayModeList(uint32_t format, uint32_t flags, uint32_t* count, GpuModeDesc* modes) = 0;
};

class GpuAdapter : public GpuObject
{
public:
    virtual GpuResult GetDesc(GpuAdapterDesc* desc) = 0;
    // kGpuNotFound past the last output.
    virtual GpuResult EnumOutputs(uint32_t index, GpuOutput** output) = 0;
};

class GpuFactory : public GpuObject
{
public:
    // kGpuNotFound past the last adapter.
    virtual GpuResult EnumAdapters(uint32_t index, GpuAdapter** adapter) = 0;
};

// A back end: where factories and devices come from.
class GpuPlatform
{
public:
    virtual ~GpuPlatform() = default;
    virtual const char* Name() const = 0;
    virtual GpuResult CreateFactory(GpuFactory** factory) = 0;
    // With device null only the adapter's highest level is answered; with levels given the
    // device is made at the first level of the list the adapter can run.
    virtual GpuResult CreateDevice(GpuAdapter* adapter, const uint32_t* levels, uint32_t levelCount,
                                   GpuDevice** device, uint32_t* level, GpuContext** context) = 0;

    // The process's back end, chosen once by KESTRO_GRAPHICS: unset or "recording" gives the
    // recording one. A name that cannot be served answers null with the reason in `error`.
    static GpuPlatform* Get(const char** error = nullptr);
    // Replaces the back end (tests); returns the previous one.
    static GpuPlatform* Set(GpuPlatform* platform);

    // Entered and left around the calls that may load a driver or build its process-wide state
    // (instance and device creation). Drivers free such state only at exit, so the engine points
    // the scope at a heap that outlives its own. Both null: nothing happens.
    static void SetDriverScope(void (*enter)(), void (*leave)());
    static void EnterDriverScope();
    static void LeaveDriverScope();
};
