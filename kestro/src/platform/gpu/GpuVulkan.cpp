// The Vulkan back end's objects. Synchronous by design for now: the context's command buffer is
// submitted and waited for at every point where the processor reads results, which keeps the
// resource lifetimes trivially safe (nothing is in flight when a resource is released).
#include "kestro/src/platform/gpu/GpuVulkan.h"

#include "kestro/src/platform/gpu/GpuDeferredContext.h"
#include "kestro/src/platform/gpu/SpirvImageBindings.h"
#include "kestro/src/platform/SdlLibrary.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <mutex>
#include <string>
#include <vector>

// Implements the platform's GPU interfaces over Vulkan. GpuVulkan::Open probes the driver once and
// hands out the platform, which leads through factory and adapter to a device with one immediate
// context. Binding calls store references and mark the draw state dirty; a draw or dispatch turns
// the bound state into a cached pipeline and fresh descriptor sets and records into a single
// command buffer. Submit ends that buffer, waits for it, then releases the objects kept for it and
// resets the descriptor pool. Textures' images stay in the general layout, with full memory
// barriers between different uses.
VkSurfaceKHR KestroCreateVulkanSurface(VkInstance instance, void* window);

namespace
{
// Counts error messages of the validation layer. Relaxed order is enough because the number stands
// alone and no other data is published through it.
std::atomic<uint32_t> g_vkValidationErrors{0};
// Shaders and input layouts carry the id of their content, never given to other content, so a
// cached pipeline cannot alias a later object at the same address.
std::atomic<uint64_t> g_vkObjectIds{0};
// Counts compute pipelines made since the process started, over all devices. A dispatch that the
// cache answers leaves it unchanged, so the difference between two readings is the number of new
// pipelines.
std::atomic<uint64_t> g_vkComputePipelinesMade{0};
std::atomic<uint64_t> g_vkGraphicsPipelinesMade{0};
// Written by the first call of GpuVulkan::Open, before it makes the probe instance, and not
// changed after that; CreateVulkanInstance reads it to decide on the layer and the messenger.
bool g_vkValidation = false;

// Runs inside whichever Vulkan call raised the message, on that call's thread, so the counter has
// to be atomic. The messenger subscribes to warnings too, but they pass through here uncounted and
// unprinted.
VKAPI_ATTR VkBool32 VKAPI_CALL VulkanDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                  VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                  void*)
{
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
    {
        g_vkValidationErrors.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "[Vulkan] %s\n", data && data->pMessage ? data->pMessage : "(no message)");
    }
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make it fail
    // with a validation error.
    return VK_FALSE;
}

// Folds Vulkan's results into the platform's few. Codes without a case, such as VK_SUBOPTIMAL_KHR
// and VK_ERROR_OUT_OF_DATE_KHR, become kGpuFail, which is why Present tests those two before it
// calls this. VK_NOT_READY and VK_TIMEOUT become kGpuFalse, so a caller that must not report
// success for a missing object checks the mapped result as well.
GpuResult FromVk(VkResult r)
{
    switch (r)
    {
    case VK_SUCCESS:
        return kGpuOk;
    case VK_NOT_READY:
    case VK_TIMEOUT:
        return kGpuFalse;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return kGpuOutOfMemory;
    case VK_ERROR_DEVICE_LOST:
        return kGpuDeviceRemoved;
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
    case VK_ERROR_FEATURE_NOT_PRESENT:
    case VK_ERROR_EXTENSION_NOT_PRESENT:
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return kGpuUnsupported;
    default:
        return kGpuFail;
    }
}

// Platform format -> Vulkan format; typeless formats take a typed member of their family (the
// images are made mutable so views may reinterpret them).
VkFormat VulkanFormat(uint32_t f)
{
    // Packed Vulkan formats name their channels from the highest bit down and the platform's from
    // the lowest up, so the names run in opposite orders for the same bits: R10G10B10A2 is
    // A2B10G10R10 and B5G6R5 is R5G6B5. A format without a case gives VK_FORMAT_UNDEFINED, which
    // the texture and view creators refuse.
    switch (f)
    {
    case kGpuFormat_R32G32B32A32_TYPELESS: case kGpuFormat_R32G32B32A32_UINT: return VK_FORMAT_R32G32B32A32_UINT;
    case kGpuFormat_R32G32B32A32_FLOAT: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case kGpuFormat_R32G32B32A32_SINT: return VK_FORMAT_R32G32B32A32_SINT;
    case kGpuFormat_R32G32B32_TYPELESS: case kGpuFormat_R32G32B32_UINT: return VK_FORMAT_R32G32B32_UINT;
    case kGpuFormat_R32G32B32_FLOAT: return VK_FORMAT_R32G32B32_SFLOAT;
    case kGpuFormat_R32G32B32_SINT: return VK_FORMAT_R32G32B32_SINT;
    case kGpuFormat_R16G16B16A16_TYPELESS: case kGpuFormat_R16G16B16A16_UINT: return VK_FORMAT_R16G16B16A16_UINT;
    case kGpuFormat_R16G16B16A16_FLOAT: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case kGpuFormat_R16G16B16A16_UNORM: return VK_FORMAT_R16G16B16A16_UNORM;
    case kGpuFormat_R16G16B16A16_SNORM: return VK_FORMAT_R16G16B16A16_SNORM;
    case kGpuFormat_R16G16B16A16_SINT: return VK_FORMAT_R16G16B16A16_SINT;
    case kGpuFormat_R32G32_TYPELESS: case kGpuFormat_R32G32_UINT: return VK_FORMAT_R32G32_UINT;
    case kGpuFormat_R32G32_FLOAT: return VK_FORMAT_R32G32_SFLOAT;
    case kGpuFormat_R32G32_SINT: return VK_FORMAT_R32G32_SINT;
    // This family becomes a depth-stencil image with or without the depth-stencil bind flag,
    // whereas R32 and R16 typeless are integer colour here and turn into depth in
    // VulkanImageFormat.
    case kGpuFormat_R32G8X24_TYPELESS: case kGpuFormat_D32_FLOAT_S8X24_UINT: return VK_FORMAT_D32_SFLOAT_S8_UINT;
    case kGpuFormat_R10G10B10A2_TYPELESS: case kGpuFormat_R10G10B10A2_UNORM: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case kGpuFormat_R11G11B10_FLOAT: return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
    case kGpuFormat_R8G8B8A8_TYPELESS: case kGpuFormat_R8G8B8A8_UNORM: return VK_FORMAT_R8G8B8A8_UNORM;
    case kGpuFormat_R8G8B8A8_UNORM_SRGB: return VK_FORMAT_R8G8B8A8_SRGB;
    case kGpuFormat_R8G8B8A8_UINT: return VK_FORMAT_R8G8B8A8_UINT;
    case kGpuFormat_R8G8B8A8_SNORM: return VK_FORMAT_R8G8B8A8_SNORM;
    case kGpuFormat_R8G8B8A8_SINT: return VK_FORMAT_R8G8B8A8_SINT;
    case kGpuFormat_R16G16_TYPELESS: case kGpuFormat_R16G16_UINT: return VK_FORMAT_R16G16_UINT;
    case kGpuFormat_R16G16_FLOAT: return VK_FORMAT_R16G16_SFLOAT;
    case kGpuFormat_R16G16_UNORM: return VK_FORMAT_R16G16_UNORM;
    case kGpuFormat_R16G16_SNORM: return VK_FORMAT_R16G16_SNORM;
    case kGpuFormat_R16G16_SINT: return VK_FORMAT_R16G16_SINT;
    case kGpuFormat_R32_TYPELESS: case kGpuFormat_R32_UINT: return VK_FORMAT_R32_UINT;
    case kGpuFormat_D32_FLOAT: return VK_FORMAT_D32_SFLOAT;
    case kGpuFormat_R32_FLOAT: return VK_FORMAT_R32_SFLOAT;
    case kGpuFormat_R32_SINT: return VK_FORMAT_R32_SINT;
    case kGpuFormat_R24G8_TYPELESS: case kGpuFormat_D24_UNORM_S8_UINT: return VK_FORMAT_D24_UNORM_S8_UINT;
    case kGpuFormat_R8G8_TYPELESS: case kGpuFormat_R8G8_UNORM: return VK_FORMAT_R8G8_UNORM;
    case kGpuFormat_R8G8_UINT: return VK_FORMAT_R8G8_UINT;
    case kGpuFormat_R8G8_SNORM: return VK_FORMAT_R8G8_SNORM;
    case kGpuFormat_R8G8_SINT: return VK_FORMAT_R8G8_SINT;
    case kGpuFormat_R16_TYPELESS: case kGpuFormat_R16_UINT: return VK_FORMAT_R16_UINT;
    case kGpuFormat_R16_FLOAT: return VK_FORMAT_R16_SFLOAT;
    case kGpuFormat_D16_UNORM: return VK_FORMAT_D16_UNORM;
    case kGpuFormat_R16_UNORM: return VK_FORMAT_R16_UNORM;
    case kGpuFormat_R16_SNORM: return VK_FORMAT_R16_SNORM;
    case kGpuFormat_R16_SINT: return VK_FORMAT_R16_SINT;
    case kGpuFormat_R8_TYPELESS: case kGpuFormat_R8_UNORM: return VK_FORMAT_R8_UNORM;
    // Alpha-only textures are stored as one red channel; their sampled views read it as alpha.
    case kGpuFormat_A8_UNORM: return VK_FORMAT_R8_UNORM;
    case kGpuFormat_R8_UINT: return VK_FORMAT_R8_UINT;
    case kGpuFormat_R8_SNORM: return VK_FORMAT_R8_SNORM;
    case kGpuFormat_R8_SINT: return VK_FORMAT_R8_SINT;
    case kGpuFormat_G8R8_G8B8_UNORM: return VK_FORMAT_B8G8R8G8_422_UNORM;
    case kGpuFormat_BC1_TYPELESS: case kGpuFormat_BC1_UNORM: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case kGpuFormat_BC1_UNORM_SRGB: return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case kGpuFormat_BC2_TYPELESS: case kGpuFormat_BC2_UNORM: return VK_FORMAT_BC2_UNORM_BLOCK;
    case kGpuFormat_BC2_UNORM_SRGB: return VK_FORMAT_BC2_SRGB_BLOCK;
    case kGpuFormat_BC3_TYPELESS: case kGpuFormat_BC3_UNORM: return VK_FORMAT_BC3_UNORM_BLOCK;
    case kGpuFormat_BC3_UNORM_SRGB: return VK_FORMAT_BC3_SRGB_BLOCK;
    case kGpuFormat_BC4_UNORM: return VK_FORMAT_BC4_UNORM_BLOCK;
    case kGpuFormat_BC4_SNORM: return VK_FORMAT_BC4_SNORM_BLOCK;
    case kGpuFormat_BC5_TYPELESS: case kGpuFormat_BC5_UNORM: return VK_FORMAT_BC5_UNORM_BLOCK;
    case kGpuFormat_BC5_SNORM: return VK_FORMAT_BC5_SNORM_BLOCK;
    case kGpuFormat_B5G6R5_UNORM: return VK_FORMAT_R5G6B5_UNORM_PACK16;
    case kGpuFormat_B5G5R5A1_UNORM: return VK_FORMAT_A1R5G5B5_UNORM_PACK16;
    case kGpuFormat_B8G8R8A8_TYPELESS: case kGpuFormat_B8G8R8A8_UNORM: case kGpuFormat_B8G8R8X8_TYPELESS:
    case kGpuFormat_B8G8R8X8_UNORM: return VK_FORMAT_B8G8R8A8_UNORM;
    case kGpuFormat_B8G8R8A8_UNORM_SRGB: return VK_FORMAT_B8G8R8A8_SRGB;
    case kGpuFormat_BC6H_UF16: return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case kGpuFormat_BC6H_SF16: return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case kGpuFormat_BC7_UNORM: return VK_FORMAT_BC7_UNORM_BLOCK;
    case kGpuFormat_BC7_UNORM_SRGB: return VK_FORMAT_BC7_SRGB_BLOCK;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Must list each depth format that VulkanFormat and VulkanImageFormat can return; one left out
// would get the colour aspect in MakeImage.
bool IsDepthVk(VkFormat f)
{
    return f == VK_FORMAT_D32_SFLOAT || f == VK_FORMAT_D16_UNORM || f == VK_FORMAT_D24_UNORM_S8_UINT ||
           f == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// The image format of a texture: one bound as depth-stencil is made in the depth member of its
// typeless family (a 32- or 16-bit typeless texture would otherwise become an integer colour image).
VkFormat VulkanImageFormat(uint32_t f, uint32_t bindFlags)
{
    // R32_TYPELESS gives D32_SFLOAT with this flag and R32_UINT without it. MakeTextureView later
    // tells a depth image by its aspect and lets shaders read it through the image's own format.
    if (bindFlags & kGpuBind_DepthStencil)
    {
        if (f == kGpuFormat_R32_TYPELESS)
            return VK_FORMAT_D32_SFLOAT;
        if (f == kGpuFormat_R16_TYPELESS)
            return VK_FORMAT_D16_UNORM;
    }
    return VulkanFormat(f);
}

// Bytes per texel (per 4x4 block when compressed), mirroring the recording back end's rule.
uint32_t VulkanTexelBytes(uint32_t format, uint32_t* blockWidth)
{
    *blockWidth = 1;
    // Compressed formats report the bytes of a whole block, so callers divide the width by
    // blockWidth before they multiply: format 71 gives 8 with block width 4, format 28 gives 4
    // with block width 1. The ranges are the platform's format values, so a change to that
    // enumeration has to be followed here.
    if ((format >= 70 && format <= 84) || (format >= 94 && format <= 99))
    {
        *blockWidth = 4;
        return ((format >= 70 && format <= 72) || (format >= 79 && format <= 81)) ? 8 : 16;
    }
    if (format >= 1 && format <= 4) return 16;
    if (format >= 5 && format <= 8) return 12;
    if (format >= 9 && format <= 22) return 8;
    if ((format >= 23 && format <= 47) || (format >= 67 && format <= 69) || (format >= 87 && format <= 93)) return 4;
    if ((format >= 48 && format <= 59) || (format >= 85 && format <= 86)) return 2;
    if (format >= 60 && format <= 65) return 1;
    // 0 means that the format has no size here: CreateTexture2D and CreateTexture3D refuse it, and
    // RowTexels guards its division with it.
    return 0;
}

// The instance lives while a factory, adapter or device uses it: the driver is loaded with it and
// unloaded with it, before the engine's heap ends (drivers keep process-wide state that their
// unloading frees).
struct VulkanShared
{
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
};

VkResult CreateVulkanInstance(VulkanShared* out);
void DestroyVulkanInstance(VulkanShared* shared);

// Guards g_vkShared and the user count together, so that two threads cannot both make the instance
// and none can take it while another is destroying it.
std::mutex g_vkInstanceLock;
VulkanShared g_vkShared;
// Uses held by factories, adapters, devices and the probe in Open; the instance exists while this
// is above 0.
uint32_t g_vkInstanceUsers = 0;

// Takes one use of the shared instance, making it for the first user. Each successful call owes
// one ReleaseVulkanInstance. On failure the count stays 0, so no release is owed and the next call
// tries to make the instance again.
VkInstance AcquireVulkanInstance()
{
    std::lock_guard<std::mutex> hold(g_vkInstanceLock);
    if (g_vkInstanceUsers == 0)
    {
        GpuPlatform::EnterDriverScope();
        VkResult r = CreateVulkanInstance(&g_vkShared);
        // The scope is left before the result is looked at, so a failed creation leaves it as
        // well.
        GpuPlatform::LeaveDriverScope();
        if (r != VK_SUCCESS)
            return VK_NULL_HANDLE;
    }
    ++g_vkInstanceUsers;
    return g_vkShared.instance;
}

// Gives back one use; the last one destroys the instance and its messenger. With a count of 0 it
// does nothing, so the unsigned count cannot wrap.
void ReleaseVulkanInstance()
{
    std::lock_guard<std::mutex> hold(g_vkInstanceLock);
    if (g_vkInstanceUsers && --g_vkInstanceUsers == 0)
        DestroyVulkanInstance(&g_vkShared);
}

class VulkanDevice;

// Keeps a copy of the description and makes no Vulkan object. Blend, depth-stencil and rasterizer
// descriptions are read back when PipelineFor builds its key, and a sampler's when SamplerFor
// looks up the VkSampler that goes with it.
template <typename Base, typename Desc>
class VulkanDescState final : public Base
{
public:
    explicit VulkanDescState(const Desc& d) : m_desc(d) {}
    void GetDesc(Desc* d) const override { *d = m_desc; }

private:
    Desc m_desc;
};

// Owns copies of the elements and of their semantic names, so the caller's array and strings may
// go away after creation. The order of the elements matters: element k becomes vertex input
// location k in PipelineFor.
class VulkanInputLayout final : public GpuInputLayout
{
public:
    VulkanInputLayout(const GpuInputElementDesc* e, uint32_t n, uint64_t contentId)
        : m_elements(e, e + n), m_names(n), id(contentId)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            // m_names has its full size before the loop and is not resized later, so the c_str
            // pointers stored in m_elements stay valid. A null name becomes an empty string.
            m_names[i] = e[i].semanticName ? e[i].semanticName : "";
            m_elements[i].semanticName = m_names[i].c_str();
        }
    }
    uint32_t ElementCount() const override { return uint32_t(m_elements.size()); }
    const GpuInputElementDesc& Element(uint32_t i) const override { return m_elements[i]; }

private:
    std::vector<GpuInputElementDesc> m_elements;
    std::vector<std::string> m_names;

public:
    // The same for every layout of the same elements, as the shaders' ids.
    uint64_t id;
};

// A shader module together with the image and sampler bindings its code declares. PrepareDraw
// reads those lists to choose between an image and a buffer for a slot, to find the view shape the
// shader expects, and to supply an empty image or a sampler where nothing is bound.
class VulkanShader final : public GpuShader
{
public:
    VulkanShader(VkDevice d, VkShaderModule m, const uint32_t* code, size_t n, uint64_t contentId)
        : m_device(d), module(m), m_size(n), id(contentId)
    {
        // n counts bytes and ReadShapes takes words, so a module of 400 bytes passes 100. Sets 1
        // and 2 are the numbers that the pipeline layouts use for images and samplers.
        SpirvImages::ReadShapes(code, n / 4, 1, textures);
        SpirvImages::ReadShapes(code, n / 4, 2, samplers);
    }
    ~VulkanShader() override { vkDestroyShaderModule(m_device, module, nullptr); }
    size_t ByteCodeSize() const override { return m_size; }
    VkDevice m_device;
    VkShaderModule module;
    size_t m_size;
    // The same for every shader of the same code (VulkanDevice::ContentId): the pipelines are
    // cached by it.
    uint64_t id;
    // What the module samples: image shapes by binding of set 1, samplers of set 2.
    uint8_t textures[SpirvImages::kBindings];
    uint8_t samplers[SpirvImages::kBindings];
};

// Event queries complete with their submission; occlusion queries count the samples that
// passed between Begin and End in a query pool of one query.
class VulkanQuery final : public GpuQuery
{
public:
    // pool is null for every kind but occlusion queries. Begin then does no more than mark the
    // query as not ended, and GetData answers from submission numbers alone.
    VulkanQuery(const GpuQueryDesc& d, VkDevice device, VkQueryPool pool) : m_desc(d), m_device(device), pool(pool) {}
    ~VulkanQuery() override
    {
        if (pool)
            vkDestroyQueryPool(m_device, pool, nullptr);
    }
    void GetDesc(GpuQueryDesc* d) const override { *d = m_desc; }
    GpuQueryDesc m_desc;
    VkDevice m_device;
    VkQueryPool pool;
    uint64_t endedAt = 0;  // submission the query ended in; 0 not ended
    bool active = false;   // begun and not ended yet
    bool counted = false;  // the last End closed a Begin: the pool holds its count
    // Beginning the query again resets the pool, so Submit adds the pool's count here first: 100
    // samples before a submission and 40 after it give GetData 100 + 40 = 140.
    uint64_t carried = 0;  // samples of earlier submissions while active
};

// One device allocation. mapped stays null for device-local memory; otherwise it points at the
// first byte for as long as the allocation lives.
struct VulkanMemory
{
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

// A buffer in processor-visible memory that stays mapped for its whole life, so a map just
// computes an address. The Vulkan buffer behind a dynamic one is ringSlots copies, slotStride
// bytes apart. Code that names the buffer in a command or descriptor must add Offset() at that
// moment, because a later discard map changes it.
class VulkanBuffer final : public GpuBuffer
{
public:
    VulkanBuffer(VkDevice d, const GpuBufferDesc& desc) : m_device(d), m_desc(desc) {}
    ~VulkanBuffer() override
    {
        // Vulkan ignores null handles here, so CreateBuffer can release a half-made buffer through
        // this destructor. Freeing the memory also ends its mapping.
        vkDestroyBuffer(m_device, buffer, nullptr);
        vkFreeMemory(m_device, memory.memory, nullptr);
    }
    void GetDesc(GpuBufferDesc* d) const override { *d = m_desc; }
    VkDevice m_device;
    GpuBufferDesc m_desc;
    VkBuffer buffer = VK_NULL_HANDLE;
    VulkanMemory memory;
    // Dynamic buffers hold `ringSlots` copies; a discard map moves to the next copy, so commands
    // recorded earlier keep reading the copy they were recorded with.
    uint32_t ringSlots = 1;
    uint32_t ringSlot = 0;
    // Copies counted as taken in the current submission, the held one included; once it reaches
    // ringSlots the next discard map has to submit.
    uint32_t ringUsed = 0;
    // The copy current when this submission's first discard map came: recorded commands may read it.
    uint32_t ringHeld = 0;
    // The submission that ringUsed and ringHeld belong to. The starting value matches no epoch in
    // practice, so the first discard map begins a fresh walk.
    uint64_t ringEpoch = ~0ull;
    VkDeviceSize slotStride = 0;
    // With 100-byte contents and a stride of 256, copy 3 starts at byte 768. A buffer with one
    // copy stays at 0.
    VkDeviceSize Offset() const { return VkDeviceSize(ringSlot) * slotStride; }
    uint8_t* Mapped() const { return static_cast<uint8_t*>(memory.mapped) + Offset(); }
};

// A buffer's view (a storage buffer) or a texture's (a storage image view of one mip and its
// slices).
class VulkanUav final : public GpuUnorderedAccessView
{
public:
    // A buffer's view makes no Vulkan object: Dispatch works the range out from the stored
    // description, and so picks up whichever copy of the buffer is current.
    VulkanUav(VulkanBuffer* b, const GpuBufferUavDesc& d) : buffer(b), m_resource(b), m_desc(d) { b->AddRef(); }
    VulkanUav(GpuResource* texture, VkDevice device, VkImageView v, const GpuBufferUavDesc& d)
        : view(v), m_resource(texture), m_device(device), m_desc(d)
    {
        texture->AddRef();
    }
    ~VulkanUav() override
    {
        // The view goes before the reference, since releasing the resource may destroy the image
        // the view was made on.
        if (view)
            vkDestroyImageView(m_device, view, nullptr);
        m_resource->Release();
    }
    void GetDesc(GpuBufferUavDesc* d) const override { *d = m_desc; }
    GpuResource* Resource() const override { return m_resource; }
    VulkanBuffer* buffer = nullptr;  // null for a texture's view
    VkImageView view = VK_NULL_HANDLE;
    GpuResource* m_resource;
    VkDevice m_device = VK_NULL_HANDLE;
    GpuBufferUavDesc m_desc;
};

// A texture's Vulkan side: an image, or for staging textures a host-visible buffer that holds the
// subresources one after another with tightly packed rows. Subresource i is the platform's: mip +
// layer x mips for 2D textures, the mip (all its depth slices) for volumes.
struct VulkanImage
{
    // Place and size of one subresource. rowPitch is in bytes and rows counts rows of blocks,
    // while width and height are in texels: a compressed 256 x 256 mip with 8-byte blocks has
    // rowPitch 512 and rows 64.
    struct Layout
    {
        VkDeviceSize offset;
        uint32_t rowPitch, rows, slices;
        uint32_t width, height;
        uint32_t mip, layer;
    };

    explicit VulkanImage(VkDevice d) : m_device(d) {}
    ~VulkanImage()
    {
        // Either the image or the buffer is set, by the texture's usage; Vulkan ignores the null
        // one, and whatever a failed creation did not reach.
        vkDestroyImage(m_device, image, nullptr);
        vkDestroyBuffer(m_device, buffer, nullptr);
        vkFreeMemory(m_device, memory.memory, nullptr);
    }
    // A copy would destroy the same handles a second time.
    VulkanImage(const VulkanImage&) = delete;
    VulkanImage& operator=(const VulkanImage&) = delete;

    // Lays the subresources out; the bytes they take in a staging buffer.
    VkDeviceSize Plan(uint32_t gpuFormat, uint32_t w, uint32_t h, uint32_t d, uint32_t mipCount, uint32_t layerCount,
                      bool isVolume)
    {
        texelFormat = gpuFormat;
        width = w, height = h, depth = d, mips = std::max(1u, mipCount), layers = std::max(1u, layerCount);
        volume = isVolume;
        uint32_t blockWidth = 1;
        const uint32_t bytes = VulkanTexelBytes(gpuFormat, &blockWidth);
        VkDeviceSize at = 0;
        subresources.clear();
        // Layers outside and mips inside give the platform's numbering: with 3 mips, mip 2 of
        // layer 1 is subresource 1 x 3 + 2 = 5. Maps, copies and uploads index the list by that
        // number, so the order must stay.
        for (uint32_t layer = 0; layer < layers; ++layer)
            for (uint32_t mip = 0; mip < mips; ++mip)
            {
                // For 5 x 3 texels with 2 mips of a 4-byte format, mip 0 has a 20-byte pitch and 3
                // rows, 60 bytes at offset 0; mip 1 is 2 x 1 with an 8-byte pitch at offset 60,
                // and the plan returns 68.
                Layout l = {};
                l.width = std::max(1u, w >> mip);
                l.height = std::max(1u, h >> mip);
                // Rounds up to whole blocks: a compressed mip 2 texels wide still takes (2 + 3) /
                // 4 = 1 block per row.
                l.rowPitch = ((l.width + blockWidth - 1) / blockWidth) * bytes;
                l.rows = (l.height + blockWidth - 1) / blockWidth;
                l.slices = volume ? std::max(1u, d >> mip) : 1;
                l.mip = mip;
                l.layer = layer;
                l.offset = at;
                at += VkDeviceSize(l.rowPitch) * l.rows * l.slices;
                subresources.push_back(l);
            }
        // mips and layers were raised to at least 1 above, so subresource 0 exists.
        rowPitch = subresources[0].rowPitch;
        rows = subresources[0].rows;
        return at;
    }
    // Null past the end; callers take that as a call to ignore or refuse.
    const Layout* At(uint32_t index) const { return index < subresources.size() ? &subresources[index] : nullptr; }
    // Texels across a subresource's packed row (what copies between buffers and images name).
    uint32_t RowTexels(const Layout& l) const
    {
        uint32_t blockWidth = 1;
        const uint32_t bytes = VulkanTexelBytes(texelFormat, &blockWidth);
        // Undoes Plan's pitch: 512 bytes of 8-byte blocks are 64 blocks, or 256 texels. For
        // compressed formats the answer is a multiple of 4 and can be wider than the mip itself.
        return bytes ? l.rowPitch / bytes * blockWidth : 0;
    }
    // A volume has a single layer in Vulkan; its depth slices are covered by the depth extent of
    // the copy instead.
    VkImageSubresourceLayers Layers(const Layout& l) const { return {aspect, l.mip, volume ? 0 : l.layer, 1}; }

    VkDevice m_device;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;  // staging
    VulkanMemory memory;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    uint32_t texelFormat = 0;
    uint32_t width = 1, height = 1, depth = 1, mips = 1, layers = 1, samples = 1;
    bool volume = false;
    bool cube = false;
    GpuResource* self = nullptr;  // the texture or volume this is the image of
    std::vector<Layout> subresources;
    uint32_t rowPitch = 0;  // subresource 0's
    uint32_t rows = 0;
    // The submission (the context's epoch) whose commands last copied from or into it: every
    // earlier submission has finished, so a map waits only while this one is still recording.
    uint64_t copiedInEpoch = ~0ull;
};

// The platform texture and its Vulkan side are one object, so one reference count covers both.
// self leads back from the image part to the counted part, which is what Keep needs.
class VulkanTexture final : public GpuTexture2D, public VulkanImage
{
public:
    VulkanTexture(VkDevice d, const GpuTexture2DDesc& desc) : VulkanImage(d), m_desc(desc) { self = this; }
    void GetDesc(GpuTexture2DDesc* d) const override { *d = m_desc; }
    GpuTexture2DDesc m_desc;
};

class VulkanVolume final : public GpuTexture3D, public VulkanImage
{
public:
    VulkanVolume(VkDevice d, const GpuTexture3DDesc& desc) : VulkanImage(d), m_desc(desc) { self = this; }
    void GetDesc(GpuTexture3DDesc* d) const override { *d = m_desc; }
    GpuTexture3DDesc m_desc;
};

// The image side of a texture or volume; null for buffers.
VulkanImage* ImageOf(GpuResource* r)
{
    // The casts go through the concrete class because VulkanImage is its second base and lies at
    // another address than the GpuResource. Dimension 0 is a buffer, 1 a 2D texture and 2 a
    // volume.
    if (r && r->Dimension() == 1)
        return static_cast<VulkanTexture*>(r);
    if (r && r->Dimension() == 2)
        return static_cast<VulkanVolume*>(r);
    return nullptr;
}

// A view of some mips and layers (or depth slices) of an image; width and height are those of
// its most detailed mip.
template <typename Base>
class VulkanTextureView final : public Base
{
public:
    // Needs a texture or volume: image is used without a test for null, and MakeTextureView has
    // turned buffers away by then. viewType, viewFormat, components and range hold defaults until
    // MakeTextureView fills them in, and ArrayView depends on them.
    VulkanTextureView(GpuResource* r, uint32_t format, VkImageView v, uint32_t firstMip, uint32_t firstLayer)
        : resource(r), image(ImageOf(r)), m_format(format), view(v), mip(firstMip), layer(firstLayer)
    {
        r->AddRef();
        // Mip 3 of an image 100 wide gives 100 >> 3 = 12, and a mip beyond the last halving gives
        // 1. PrepareDraw uses these as the render area.
        width = std::max(1u, image->width >> mip);
        height = std::max(1u, image->height >> mip);
        samples = image->samples;
    }
    ~VulkanTextureView() override
    {
        vkDestroyImageView(image->m_device, view, nullptr);
        vkDestroyImageView(image->m_device, arrayView, nullptr);
        resource->Release();
    }
    // The same mips and layers seen as a 2D array, for a shader that declares an array where a
    // plain 2D view is bound (a one-layer texture); made on first need by the context that draws.
    VkImageView ArrayView()
    {
        // A view that is an array, cube or volume already gets null here. So does one whose
        // creation failed, which the next call tries again.
        if (!arrayView && viewType == VK_IMAGE_VIEW_TYPE_2D)
        {
            VkImageViewCreateInfo info = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            info.image = image->image;
            info.format = viewFormat;
            info.components = components;
            info.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
            info.subresourceRange = range;
            if (vkCreateImageView(image->m_device, &info, nullptr, &arrayView) != VK_SUCCESS)
                arrayView = VK_NULL_HANDLE;
        }
        return arrayView;
    }
    GpuResource* Resource() const override { return resource; }
    uint32_t Format() const override { return m_format; }
    GpuResource* resource;
    VulkanImage* image;
    uint32_t m_format;
    VkImageView view;
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
    VkFormat viewFormat = VK_FORMAT_UNDEFINED;
    VkComponentMapping components = {};
    VkImageSubresourceRange range = {};
    VkImageView arrayView = VK_NULL_HANDLE;
    uint32_t mip = 0, layer = 0;
    uint32_t width = 1, height = 1, samples = 1;
};
using VulkanSrv = VulkanTextureView<GpuShaderResourceView>;
// Holds a reference and the format, and no Vulkan object: the whole current copy of the buffer is
// bound as a storage buffer when a draw or dispatch collects its descriptors.
class VulkanBufferView final : public GpuShaderResourceView
{
public:
    VulkanBufferView(VulkanBuffer* b, uint32_t format) : buffer(b), m_format(format) { b->AddRef(); }
    ~VulkanBufferView() override { buffer->Release(); }
    GpuResource* Resource() const override { return buffer; }
    uint32_t Format() const override { return m_format; }
    VulkanBuffer* buffer;
    uint32_t m_format;
};
// A texture's view among shader-resource views (buffer views are not sampled by draws here).
inline VulkanSrv* TextureSrv(GpuShaderResourceView* view)
{
    // The resource's dimension tells the two view classes apart, and the downcast rests on that; a
    // null view stays null.
    return view && view->Resource()->Dimension() != 0 ? static_cast<VulkanSrv*>(view) : nullptr;
}
// A buffer's shader-resource view (a structured buffer), or null.
inline VulkanBufferView* BufferSrv(GpuShaderResourceView* view)
{
    return view && view->Resource()->Dimension() == 0 ? static_cast<VulkanBufferView*>(view) : nullptr;
}
using VulkanRtv = VulkanTextureView<GpuRenderTargetView>;
using VulkanDsv = VulkanTextureView<GpuDepthStencilView>;

class VulkanContext;

// Owns the logical device, its one queue and the immediate context. The buffer, texture and view
// creators clear *out before they check the other arguments, so a failed call leaves null there.
// Making a texture with an image, or giving one initial data, records commands into the immediate
// context, which has no lock, so such calls must not overlap with its use on another thread.
// ContentId has a lock of its own.
class VulkanDevice final : public GpuDevice
{
public:
    // The device holds its own use of the instance, which the destructor gives back last. Init has
    // to succeed before other methods are called.
    VulkanDevice(VkPhysicalDevice physical, uint32_t level) : m_physical(physical), m_level(level) { AcquireVulkanInstance(); }
    ~VulkanDevice() override;
    GpuResult Init();

    uint32_t GetFeatureLevel() const override { return m_level; }
    // m_lost is set by Submit when the driver answers VK_ERROR_DEVICE_LOST, and nothing clears it.
    GpuResult GetDeviceRemovedReason() override { return m_lost ? kGpuDeviceHung : kGpuOk; }
    void GetImmediateContext(GpuContext** c) override;

    GpuResult CreateBlendState(const GpuBlendDesc* d, GpuBlendState** s) override
    {
        return MakeDesc<VulkanDescState<GpuBlendState, GpuBlendDesc>>(d, s);
    }
    GpuResult CreateDepthStencilState(const GpuDepthStencilDesc* d, GpuDepthStencilState** s) override
    {
        return MakeDesc<VulkanDescState<GpuDepthStencilState, GpuDepthStencilDesc>>(d, s);
    }
    GpuResult CreateRasterizerState(const GpuRasterizerDesc* d, GpuRasterizerState** s) override
    {
        return MakeDesc<VulkanDescState<GpuRasterizerState, GpuRasterizerDesc>>(d, s);
    }
    GpuResult CreateSamplerState(const GpuSamplerDesc* d, GpuSamplerState** s) override
    {
        return MakeDesc<VulkanDescState<GpuSamplerState, GpuSamplerDesc>>(d, s);
    }
    GpuResult CreateQuery(const GpuQueryDesc* d, GpuQuery** q) override;
    GpuResult CreateInputLayout(const GpuInputElementDesc* e, uint32_t n, const void* code, size_t size,
                                GpuInputLayout** out) override
    {
        if (out)
            *out = nullptr;
        // A layout without elements is accepted and may come with a null array. The shader code
        // has to be there, although the layout does not read it.
        if (!out || (n && !e) || !code || !size)
            return kGpuInvalidArg;
        // The pipeline reads each element's slot, format, offset and step; names and indices only
        // bind it to the vertex stage's inputs, which follow the element order.
        std::string elements;
        // The key is the raw bytes of five 32-bit fields, 20 bytes an element, so layouts that
        // differ in their names alone share an id and with it their pipelines.
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t fields[5] = {e[i].format, e[i].inputSlot, e[i].alignedByteOffset, e[i].inputSlotClass,
                                        e[i].instanceDataStepRate};
            elements.append(reinterpret_cast<const char*>(fields), sizeof fields);
        }
        *out = new VulkanInputLayout(e, n, ContentId(kInputLayoutContent, elements.data(), elements.size()));
        return kGpuOk;
    }
    GpuResult MakeShader(const void* code, size_t size, GpuShader** out)
    {
        if (out)
            *out = nullptr;
        // Byte code is SPIR-V: whole words, starting with the magic number.
        if (!out || !code || size < 20 || size % 4 != 0 || *static_cast<const uint32_t*>(code) != 0x07230203u)
            return kGpuInvalidArg;
        VkShaderModuleCreateInfo info = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = size;
        info.pCode = static_cast<const uint32_t*>(code);
        VkShaderModule module = VK_NULL_HANDLE;
        VkResult r = vkCreateShaderModule(m_device, &info, nullptr, &module);
        if (r != VK_SUCCESS)
            return FromVk(r);
        *out = new VulkanShader(m_device, module, static_cast<const uint32_t*>(code), size,
                                ContentId(kShaderContent, code, size));
        return kGpuOk;
    }
    // One id per distinct shader code or input layout, the same for every object made of it: an
    // effect loaded again (a movie's conversion effect, once a play) draws with the pipelines its
    // first load made, where ids of their own would make and keep new ones each time. The device
    // keeps a copy of each distinct code and layout to its release. Any thread.
    enum ContentKind : char
    {
        // The kind is the first byte of the key, which keeps a shader and a layout of equal bytes
        // from sharing an id.
        kShaderContent = 'S',
        kInputLayoutContent = 'L',
    };
    uint64_t ContentId(ContentKind kind, const void* bytes, size_t size)
    {
        std::string key(1, char(kind));
        key.append(static_cast<const char*>(bytes), size);
        std::lock_guard<std::mutex> lock(m_contentLock);
        // emplace leaves an existing entry alone, so known content returns its old id and new
        // content takes the next number. The map is this device's, while the counter is shared by
        // all devices, so two devices never give out the same id; 0 is not used.
        auto [at, added] = m_contentIds.emplace(std::move(key), 0);
        if (added)
            at->second = ++g_vkObjectIds;
        return at->second;
    }
    GpuResult CreateVertexShader(const void* c, size_t n, GpuShader** s) override { return MakeShader(c, n, s); }
    GpuResult CreatePixelShader(const void* c, size_t n, GpuShader** s) override { return MakeShader(c, n, s); }
    GpuResult CreateComputeShader(const void* c, size_t n, GpuShader** s) override { return MakeShader(c, n, s); }
    GpuResult CreateBuffer(const GpuBufferDesc* desc, const GpuSubresourceData* initial, GpuBuffer** out) override;
    GpuResult CreateTexture2D(const GpuTexture2DDesc* desc, const GpuSubresourceData* initial, GpuTexture2D** out) override;
    GpuResult CreateTexture3D(const GpuTexture3DDesc* desc, const GpuSubresourceData* initial, GpuTexture3D** out) override;
    // The image (or staging buffer) of a planned texture, its layout made general, and its initial
    // data, one entry per subresource.
    GpuResult MakeImage(VulkanImage* t, GpuResource* self, uint32_t usage, uint32_t bindFlags,
                        const GpuSubresourceData* initial);
    GpuResult CreateUnorderedAccessView(GpuResource* r, const GpuBufferUavDesc* d, GpuUnorderedAccessView** out) override
    {
        if (out)
            *out = nullptr;
        if (!r || !d || !out)
            return kGpuInvalidArg;
        if (r->Dimension() == 0)
        {
            *out = new VulkanUav(static_cast<VulkanBuffer*>(r), *d);
            return kGpuOk;
        }
        return MakeStorageView(r, *d, out);
    }
    // A storage image view: one mip of a 2D texture, of array slices (cube faces among them), or
    // of a volume's depth slices. Vulkan views a volume only whole: a view of some of its depth
    // slices cannot be made.
    GpuResult MakeStorageView(GpuResource* r, const GpuBufferUavDesc& d, GpuUnorderedAccessView** out)
    {
        VulkanImage* t = ImageOf(r);
        const VkFormat format = VulkanFormat(d.format);
        // For a texture's view firstElement is the mip. Depth images are refused, and so is a
        // staging texture, which has a buffer and no image.
        if (!t || !t->image || format == VK_FORMAT_UNDEFINED || t->aspect != VK_IMAGE_ASPECT_COLOR_BIT ||
            d.firstElement >= t->mips)
            return kGpuInvalidArg;
        const uint32_t mip = d.firstElement;
        const uint32_t slices = t->volume ? std::max(1u, t->depth >> mip) : t->layers;
        if (d.firstSlice >= slices)
            return kGpuInvalidArg;
        // numElements 0 means the rest: with 6 layers and firstSlice 2, both 0 and 8 give 4.
        const uint32_t count = d.numElements ? std::min(d.numElements, slices - d.firstSlice) : slices - d.firstSlice;
        VkImageViewCreateInfo info = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        info.image = t->image;
        info.format = format;
        if (t->volume)
        {
            if (d.firstSlice != 0 || count != slices)
                return kGpuUnsupported;
            info.viewType = VK_IMAGE_VIEW_TYPE_3D;
            // A 3D view names one layer; the mip alone decides how many depth slices it shows.
            info.subresourceRange = {t->aspect, mip, 1, 0, 1};
        }
        else
        {
            info.viewType = count == 1 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
            info.subresourceRange = {t->aspect, mip, 1, d.firstSlice, count};
        }
        VkImageView view = VK_NULL_HANDLE;
        if (VkResult result = vkCreateImageView(m_device, &info, nullptr, &view); result != VK_SUCCESS)
            return FromVk(result);
        *out = new VulkanUav(r, m_device, view, d);
        return kGpuOk;
    }
    // kind: 0 shader resource (mip range and layers, or the whole volume), 1 render target (one
    // mip; layers or depth slices), 2 depth-stencil (one mip and layer).
    template <typename View>
    GpuResult MakeTextureView(GpuResource* r, const GpuTextureViewDesc* d, View** out, int kind)
    {
        if (out)
            *out = nullptr;
        VulkanImage* t = ImageOf(r);
        if (!t || !d || !out)
            return kGpuInvalidArg;
        // The description's format need not be the texture's: a typeless texture is viewed through
        // a typed member of its family, which the mutable flag set in MakeImage allows.
        VkFormat format = VulkanFormat(d->format);
        const bool depthImage = t->aspect != VK_IMAGE_ASPECT_COLOR_BIT;
        // Shaders read a depth image's depth through a view of its own format (the platform's
        // readable depth formats have no Vulkan form of their own).
        if (depthImage && kind == 0)
            format = t->format;
        if (!t->image || format == VK_FORMAT_UNDEFINED)
            return kGpuInvalidArg;
        // Targets are colour images, depth views depth images; shaders read either.
        if ((kind == 1 && depthImage) || (kind == 2 && (!depthImage || !IsDepthVk(format))))
            return kGpuInvalidArg;
        // The view's own mip and slices (the first when the description asks past them).
        const uint32_t mip = d->mip < t->mips ? d->mip : 0;
        const uint32_t slicesAtMip = t->volume ? std::max(1u, t->depth >> mip) : t->layers;
        const uint32_t first = d->firstSlice < slicesAtMip ? d->firstSlice : 0;
        // A count of 0 means the rest for shader views and a single slice for targets. With 6
        // layers and first 4, a request for 5 is cut to 2.
        uint32_t count = d->sliceCount ? std::min(d->sliceCount, slicesAtMip - first) : (kind == 0 ? slicesAtMip - first : 1);
        uint32_t mipCount = 1;
        // Targets keep one mip. A shader view with mipLevels 0 sees the rest, so mip 3 of 10 gives
        // 7.
        if (kind == 0)
            mipCount = d->mipLevels ? std::min(d->mipLevels, t->mips - mip) : t->mips - mip;
        VkImageViewCreateInfo info = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        info.image = t->image;
        info.format = format;
        // A8 textures live in a one-channel red image, so alpha reads red and the colour channels
        // read 0.
        if (kind == 0 && d->format == kGpuFormat_A8_UNORM)
            info.components = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO,
                               VK_COMPONENT_SWIZZLE_R};
        if (t->volume && kind == 0)
        {
            // Volumes are sampled whole.
            info.viewType = VK_IMAGE_VIEW_TYPE_3D;
            info.subresourceRange = {t->aspect, mip, mipCount, 0, 1};
        }
        else
        {
            if (kind == 2)
                count = 1;
            info.viewType = count == 1 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
            // A cube texture's first six faces together become a cube view; a single face is a
            // plain 2D view, and any other run of faces stays a 2D array.
            if (kind == 0 && t->cube && count == 6 && first == 0)
                info.viewType = VK_IMAGE_VIEW_TYPE_CUBE;
            // Slices of a volume's mip are the layers of its 2D-array-compatible views.
            info.subresourceRange = {t->aspect, mip, mipCount, first, count};
        }
        VkImageView view = VK_NULL_HANDLE;
        VkResult result = vkCreateImageView(m_device, &info, nullptr, &view);
        if (result != VK_SUCCESS)
            return FromVk(result);
        auto* made = new VulkanTextureView<View>(r, d->format, view, mip, first);
        // ArrayView builds its second view from these four, and ShapedView compares viewType with
        // the shape the shader declares.
        made->viewType = info.viewType;
        made->viewFormat = info.format;
        made->components = info.components;
        made->range = info.subresourceRange;
        *out = made;
        return kGpuOk;
    }
    GpuResult CreateShaderResourceView(GpuResource* r, const GpuTextureViewDesc* d, GpuShaderResourceView** out) override
    {
        // Buffers' views (typed and structured buffers) are read by dispatches as storage
        // buffers; draws here do not read them.
        if (r && d && out && r->Dimension() == 0)
        {
            *out = new VulkanBufferView(static_cast<VulkanBuffer*>(r), d->format);
            return kGpuOk;
        }
        return MakeTextureView(r, d, out, 0);
    }
    GpuResult CreateDeferredContext(GpuContext** out) override
    {
        *out = new GpuDeferredContext;
        return kGpuOk;
    }
    GpuResult CreateSwapChain(const GpuSwapChainDesc* desc, GpuSwapChain** out) override;
    GpuResult CreateDepthStencilView(GpuResource* r, const GpuTextureViewDesc* d, GpuDepthStencilView** out) override
    {
        return MakeTextureView(r, d, out, 2);
    }
    GpuResult CreateRenderTargetView(GpuResource* r, const GpuTextureViewDesc* d, GpuRenderTargetView** out) override
    {
        return MakeTextureView(r, d, out, 1);
    }
    GpuResult CheckFormatSupport(uint32_t format, uint32_t* support) override;
    GpuResult CheckMultisampleQualityLevels(uint32_t format, uint32_t samples, uint32_t* levels) override;
    GpuResult CheckComputeOn10xHardware(uint32_t* supported) override
    {
        *supported = 1;
        return kGpuOk;
    }

    // Host-visible, coherent memory for a requirement; false when none fits.
    bool Allocate(const VkMemoryRequirements& req, bool hostVisible, VulkanMemory* out);

    VkPhysicalDevice m_physical;
    uint32_t m_level;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    uint32_t m_family = 0;
    VkPhysicalDeviceMemoryProperties m_memory = {};
    VulkanContext* m_context = nullptr;
    bool m_lost = false;
    bool m_canPresent = false;
    bool m_preciseOcclusion = false;  // occlusion queries count samples exactly

private:
    std::mutex m_contentLock;
    std::map<std::string, uint64_t> m_contentIds;
    // Shared body of the four state creators. The object copies *d, so the caller may drop the
    // description after the call.
    template <typename Object, typename Desc, typename Out>
    GpuResult MakeDesc(const Desc* d, Out** out)
    {
        if (out)
            *out = nullptr;
        if (!d || !out)
            return kGpuInvalidArg;
        *out = new Object(*d);
        return kGpuOk;
    }
};

// The immediate context. Each bound slot holds a reference; a replaced object moves to m_keep and
// is released by Submit once the commands that may use it have run. m_epoch names the submission
// being recorded, and copies, ring buffers and prepared draws remember it to tell pending work
// from finished work. There is no lock, so calls from several threads must not overlap.
class VulkanContext final : public GpuContext
{
public:
    explicit VulkanContext(VulkanDevice* device) : m_device(device) {}
    ~VulkanContext() override
    {
        // What was recorded must finish before the handles below are destroyed. After this, each
        // Hold with null moves a binding to m_keep, and the loop over m_keep then releases them.
        Submit();
        for (VulkanQuery* q : m_activeQueries)
        {
            q->active = false;
            q->Release();
        }
        m_activeQueries.clear();
        CSSetShader(nullptr);
        ReleaseDrawState();
        ReleaseComputeTables();
        for (VulkanSrv*& v : m_emptyViews)
            Hold(v, static_cast<VulkanSrv*>(nullptr));
        for (GpuResource*& r : m_emptyImages)
            Hold(r, static_cast<GpuResource*>(nullptr));
        Hold(m_emptySampler, static_cast<GpuSamplerState*>(nullptr));
        for (VulkanUav*& u : m_uavs)
            Hold(u, static_cast<VulkanUav*>(nullptr));
        for (GpuObject* o : m_keep)
            o->Release();
        m_keep.clear();
        VkDevice d = m_device->m_device;
        // The layouts of sets 0 to 2 belong to their cache entry and go with it; m_emptySetLayout
        // is shared by the draw pipelines and is destroyed once, further down.
        for (auto& [key, p] : m_pipelines)
        {
            vkDestroyPipeline(d, p.pipeline, nullptr);
            vkDestroyPipelineLayout(d, p.layout, nullptr);
            for (VkDescriptorSetLayout l : p.sets)
                vkDestroyDescriptorSetLayout(d, l, nullptr);
        }
        for (auto& [shape, p] : m_computePipelines)
        {
            vkDestroyPipeline(d, p.pipeline, nullptr);
            vkDestroyPipelineLayout(d, p.layout, nullptr);
            for (VkDescriptorSetLayout l : p.sets)
                vkDestroyDescriptorSetLayout(d, l, nullptr);
        }
        for (auto& [key, sampler] : m_samplerCache)
            vkDestroySampler(d, sampler, nullptr);
        vkDestroyDescriptorPool(d, m_drawPool, nullptr);
        vkDestroyDescriptorSetLayout(m_device->m_device, m_emptySetLayout, nullptr);
        vkDestroyFence(m_device->m_device, m_fence, nullptr);
        // Destroying the pool frees its command buffer, so m_commands needs no call of its own.
        vkDestroyCommandPool(m_device->m_device, m_pool, nullptr);
        for (VulkanBuffer* b : m_uploads)
            b->Release();
    }
    // Makes the context's Vulkan objects in turn and stops at the first failure. The destructor
    // copes with a half-made context, since nothing is being recorded and Vulkan ignores null
    // handles.
    GpuResult Init()
    {
        VkCommandPoolCreateInfo pool = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // Lets Submit reset the one command buffer by itself, without resetting the pool.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = m_device->m_family;
        VkResult r = vkCreateCommandPool(m_device->m_device, &pool, nullptr, &m_pool);
        if (r != VK_SUCCESS)
            return FromVk(r);
        VkCommandBufferAllocateInfo alloc = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = m_pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        r = vkAllocateCommandBuffers(m_device->m_device, &alloc, &m_commands);
        if (r != VK_SUCCESS)
            return FromVk(r);
        VkFenceCreateInfo fence = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        r = vkCreateFence(m_device->m_device, &fence, nullptr, &m_fence);
        if (r != VK_SUCCESS)
            return FromVk(r);
        // A layout without bindings. It fills set 3 of the draw pipelines, the place where
        // dispatches have their unordered-access views.
        VkDescriptorSetLayoutCreateInfo empty = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        r = vkCreateDescriptorSetLayout(m_device->m_device, &empty, nullptr, &m_emptySetLayout);
        if (r != VK_SUCCESS)
            return FromVk(r);
        // Draws take three sets each, dispatches four (their storage images only they use).
        constexpr uint32_t kDrawsPerSubmission = 2048;
        // The counts are shared by a whole submission and are no limit per draw: with 4 x 2048 =
        // 8192 uniform-buffer descriptors, draws that bind 8 each use them up after 1024.
        // AllocateSubmissionSets then submits and goes on with an emptied pool.
        VkDescriptorPoolSize sizes[5] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4 * kDrawsPerSubmission},
                                         {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4 * kDrawsPerSubmission},
                                         {VK_DESCRIPTOR_TYPE_SAMPLER, 4 * kDrawsPerSubmission},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4 * kDrawsPerSubmission},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kDrawsPerSubmission}};
        VkDescriptorPoolCreateInfo drawPool = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        drawPool.maxSets = 4 * kDrawsPerSubmission;
        drawPool.poolSizeCount = 5;
        drawPool.pPoolSizes = sizes;
        r = vkCreateDescriptorPool(m_device->m_device, &drawPool, nullptr, &m_drawPool);
        return FromVk(r);
    }

    // Starts recording on first use after a submission.
    VkCommandBuffer Commands()
    {
        if (!m_recording)
        {
            VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
            begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            vkBeginCommandBuffer(m_commands, &begin);
            m_recording = true;
            // Queries active over the last submission were ended there, so they are begun again
            // before anything else is recorded.
            for (VulkanQuery* q : m_activeQueries)
                BeginQueryIn(m_commands, q);
        }
        return m_commands;
    }
    // Commands that may not run inside rendering (barriers, copies) end the open scope first.
    void EndRenderingScope()
    {
        if (m_renderingOpen)
        {
            vkCmdEndRendering(m_commands);
            m_renderingOpen = false;
        }
    }
    // A full barrier: every earlier transfer and shader write is visible to every later access.
    // Draws into the same targets share one rendering scope; any other command ends it first.
    void Barrier()
    {
        // Vulkan does not allow a general barrier like this one inside dynamic rendering, so the
        // scope has to be closed first.
        EndRenderingScope();
        VkMemoryBarrier b = {VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(Commands(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b,
                             0, nullptr, 0, nullptr);
    }
    // Submits what was recorded and waits for it; returns the failure of a lost device.
    GpuResult Submit()
    {
        if (!m_recording)
            return kGpuOk;
        // Closes an open rendering scope besides making the writes visible. The queries were begun
        // outside a scope, so they must be ended outside one too.
        Barrier();
        // Vulkan wants a query ended in the command buffer that began it; Commands begins these
        // again in the next one.
        for (VulkanQuery* q : m_activeQueries)
            vkCmdEndQuery(m_commands, q->pool, 0);
        vkEndCommandBuffer(m_commands);
        m_recording = false;
        VkSubmitInfo submit = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &m_commands;
        VkResult r = vkQueueSubmit(m_device->m_queue, 1, &submit, m_fence);
        if (r == VK_SUCCESS)
            r = vkWaitForFences(m_device->m_device, 1, &m_fence, VK_TRUE, UINT64_MAX);
        // Done after a failure too, so that the next submission starts with an unsignalled fence
        // and an empty command buffer.
        vkResetFences(m_device->m_device, 1, &m_fence);
        vkResetCommandBuffer(m_commands, 0);
        // The counts have to be read now, because beginning the queries again resets their pools.
        // After a failed submission nothing is added.
        if (r == VK_SUCCESS)
            for (VulkanQuery* q : m_activeQueries)
                q->carried += PoolSamples(q);
        // A query its user released while active is held by this list alone: it goes now.
        for (size_t i = 0; i < m_activeQueries.size();)
        {
            VulkanQuery* q = m_activeQueries[i];
            // A result of 2 means that the list held the only reference before the test. The first
            // Release undoes the test and the second gives up the list's reference, which destroys
            // the query. The index stays where it is, since the erase moved the next entry into
            // its place.
            if (q->AddRef() == 2)
            {
                q->active = false;
                q->Release();
                q->Release();
                m_activeQueries.erase(m_activeQueries.begin() + ptrdiff_t(i));
                continue;
            }
            q->Release();
            ++i;
        }
        // Both advance even after a failure, so queries and maps do not go on waiting for that
        // submission. m_completed answers the queries; a new m_epoch marks whatever remembers an
        // older one as finished.
        ++m_completed;
        ++m_epoch;
        // Frees the descriptor sets of the finished commands in one go. Sets allocated before this
        // point are gone, which is why PrepareDraw compares m_preparedEpoch with m_epoch before it
        // reuses anything.
        if (m_drawPool)
            vkResetDescriptorPool(m_device->m_device, m_drawPool, 0);
        // Uploads and kept objects may go only now, after the wait, as the recorded commands read
        // them until then.
        for (VulkanBuffer* b : m_uploads)
            b->Release();
        m_uploads.clear();
        for (GpuObject* o : m_keep)
            o->Release();
        m_keep.clear();
        if (r == VK_ERROR_DEVICE_LOST)
            m_device->m_lost = true;
        return FromVk(r);
    }

    // An occlusion query is begun and ended outside rendering scopes, so that it spans the draws
    // of several. No query may stay active across a submission: an active one is ended before
    // each, its count carried over, and begun again in the next command buffer.
    void Begin(GpuQuery* q) override
    {
        auto* query = static_cast<VulkanQuery*>(q);
        // Marks the query as not ended, so GetData answers kGpuFalse until the next End. For an
        // event query, which has no pool, that is all Begin does.
        query->endedAt = 0;
        // A second Begin of an active query changes nothing in its running count.
        if (!query->pool || query->active)
            return;
        VkCommandBuffer cb = Commands();
        EndRenderingScope();
        query->carried = 0;
        // The list's own reference: the user may release the query while the command buffer still
        // names its pool.
        query->AddRef();
        m_activeQueries.push_back(query);
        query->active = true;
        BeginQueryIn(cb, query);
        m_drawDirty = true;
    }
    void End(GpuQuery* q) override
    {
        auto* query = static_cast<VulkanQuery*>(q);
        // Starts a recording when there is none, so the number stored in endedAt belongs to a
        // submission that will take place.
        VkCommandBuffer cb = Commands();
        query->counted = query->active;
        if (query->active)
        {
            EndRenderingScope();
            vkCmdEndQuery(cb, query->pool, 0);
            query->active = false;
            m_activeQueries.erase(std::find(m_activeQueries.begin(), m_activeQueries.end(), query));
            m_keep.push_back(query);  // the list's reference, kept until the pool's commands ran
            m_drawDirty = true;
        }
        // The submission being recorded is number m_completed + 1: with 7 finished, the query is
        // complete when the count reaches 8.
        query->endedAt = m_completed + 1;
    }
    void BeginQueryIn(VkCommandBuffer cb, VulkanQuery* query)
    {
        // A query must be reset before each use, and the reset cannot be recorded inside a
        // rendering scope. Commands calls this on a fresh buffer, and Begin after it has closed
        // the scope.
        vkCmdResetQueryPool(cb, query->pool, 0, 1);
        // The precise flag is legal only with the device feature. Without it a driver may report
        // any non-zero number once some sample has passed.
        vkCmdBeginQuery(cb, query->pool, 0, m_device->m_preciseOcclusion ? VK_QUERY_CONTROL_PRECISE_BIT : 0);
    }
    // Samples counted in the pool by a finished submission (0 when it cannot be read).
    uint64_t PoolSamples(VulkanQuery* query)
    {
        uint64_t samples = 0;
        // Callers come here after the submission that ended the query has finished, so the wait
        // flag finds the result ready.
        if (vkGetQueryPoolResults(m_device->m_device, query->pool, 0, 1, sizeof samples, &samples, sizeof samples,
                                  VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) != VK_SUCCESS)
            return 0;
        return samples;
    }
    GpuResult GetData(GpuQuery* q, void* data, uint32_t size, uint32_t flags) override
    {
        auto* query = static_cast<VulkanQuery*>(q);
        if (query->endedAt == 0)
            return kGpuFalse;
        // The query's End sits in commands not yet run. With the do-not-flush flag the caller is
        // told to come back; otherwise Submit runs them and waits.
        if (m_completed < query->endedAt)
        {
            if (!m_recording)
                m_completed = query->endedAt;  // nothing was recorded since: already complete
            else if (flags & kGpuAsyncGetData_DoNotFlush)
                return kGpuFalse;
            else if (GpuResult r = Submit(); !GpuSucceeded(r))
                return r;
        }
        // Clears the caller's whole buffer first, so bytes past the answer are 0 and an End
        // without a Begin reads as 0 samples.
        if (data && size)
            std::memset(data, 0, size);
        if (data && query->m_desc.query == kGpuQuery_EVENT && size >= 4)
            *static_cast<uint32_t*>(data) = 1;
        // An End without a Begin measured nothing: no samples. The submission that ran the End
        // has finished here, so the pool's count is available.
        if (query->pool && query->counted && data && size >= 8)
        {
            // carried holds the part counted in earlier submissions and the pool the part since
            // the query was last begun.
            const uint64_t samples = query->carried + PoolSamples(query);
            std::memcpy(data, &samples, sizeof samples);
        }
        return kGpuOk;
    }
    GpuResult Map(GpuResource* r, uint32_t index, uint32_t mapType, uint32_t, GpuMappedSubresource* mapped) override
    {
        // A discard map moves a dynamic buffer to another copy: descriptors must follow.
        m_drawDirty = true;
        if (!r || !mapped || (index != 0 && r->Dimension() == 0))
            return kGpuInvalidArg;
        if (r->Dimension() == 0)
        {
            auto* b = static_cast<VulkanBuffer*>(r);
            mapped->rowPitch = b->m_desc.byteWidth;
            mapped->depthPitch = b->m_desc.byteWidth;
            if (b->ringSlots > 1 && mapType == kGpuMap_WRITE_DISCARD)
            {
                // The copy in use by recorded commands stays untouched; when every copy has been
                // used since the last submission, submit and start over. Every submission is
                // waited for, so a new one reads only the copy current at its start: the walk
                // starts again from the first copy, passing over that one. A buffer written a
                // few times a frame thus keeps a few copies resident, not its whole ring.
                uint32_t next = b->ringSlot + 1;
                // With 4 copies and copy 0 current, the first discard of a submission holds 0 and
                // takes 1, the next two take 2 and 3. The fourth finds ringUsed at 4, so it
                // submits, holds 3 and takes 0.
                if (b->ringEpoch != m_epoch || b->ringUsed >= b->ringSlots)
                {
                    // In a new epoch the older commands have finished and their copies are free;
                    // submitting is needed only when the ring ran out within one submission.
                    if (b->ringEpoch == m_epoch)
                        if (GpuResult f = Submit(); !GpuSucceeded(f))
                            return f;
                    b->ringEpoch = m_epoch;
                    b->ringHeld = b->ringSlot;
                    b->ringUsed = 1;
                    next = 0;
                }
                // ringUsed counts the held copy from the start, so stepping over it stays inside
                // the ring: with 4 copies and copy 1 held, the walk is 0, 2, 3.
                if (next == b->ringHeld)
                    ++next;
                b->ringSlot = next;
                ++b->ringUsed;
                mapped->data = b->Mapped();
                return kGpuOk;
            }
            // No-overwrite promises not to touch what recorded commands read.
            if (mapType != kGpuMap_WRITE_NO_OVERWRITE)
                if (GpuResult f = Submit(); !GpuSucceeded(f))
                    return f;
            // The copy chosen last, not the first one: a no-overwrite map after a discard goes on
            // writing in the copy that the discard moved to.
            mapped->data = b->Mapped();
            return mapped->data ? kGpuOk : kGpuInvalidArg;
        }
        VulkanImage* t = ImageOf(r);
        const VulkanImage::Layout* l = t ? t->At(index) : nullptr;
        if (!l || !t->buffer || !t->memory.mapped)
            return kGpuInvalidArg;  // only staging textures live in processor-visible memory
        // What the processor reads or overwrites must be finished on the device first. Every
        // submission is waited for, so only copies still being recorded can touch it; a staging
        // texture made for an upload has none and maps without a submission.
        if (m_recording && t->copiedInEpoch == m_epoch)
            if (GpuResult f = Submit(); !GpuSucceeded(f))
                return f;
        mapped->data = static_cast<uint8_t*>(t->memory.mapped) + l->offset;
        mapped->rowPitch = l->rowPitch;
        // The distance between depth slices in the packed layout, the same product that Plan uses
        // to place them.
        mapped->depthPitch = l->rowPitch * l->rows;
        return kGpuOk;
    }
    // Nothing to do: the memory stays mapped and is coherent, so the device sees the processor's
    // writes without a flush.
    void Unmap(GpuResource*, uint32_t) override {}
    void CopyResource(GpuResource* dst, GpuResource* src) override;
    void ResolveSubresource(GpuResource* dst, uint32_t, GpuResource* src, uint32_t, uint32_t) override;
    void UpdateSubresource(GpuResource* dst, uint32_t index, const void* data, uint32_t rowPitch,
                           uint32_t depthPitch) override;
    void UpdateSubresourceRegion(GpuResource* dst, uint32_t index, const GpuRect& region, const void* data,
                                 uint32_t rowPitch) override;
    void ClearRenderTarget(GpuResource* texture, const float colour[4]) override;

    // Keeps an upload buffer alive until the next submission has run.
    void KeepUntilFlushed(VulkanBuffer* b) { m_uploads.push_back(b); }

    void CSSetShader(GpuShader* shader) override { Hold(m_computeShader, static_cast<VulkanShader*>(shader)); }
    void CSSetUnorderedAccessViews(uint32_t start, uint32_t count, GpuUnorderedAccessView* const* views) override
    {
        // Slots past the end of the table are ignored, and a null array unbinds the range. The
        // other binding calls that take a start and a count follow the same rule.
        for (uint32_t i = 0; i < count && start + i < kGpuUnorderedAccessSlots; ++i)
        {
            Hold(m_uavs[start + i], views ? static_cast<VulkanUav*>(views[i]) : nullptr);
        }
    }
    GpuResult Dispatch(uint32_t x, uint32_t y, uint32_t z) override;

    // A bound object that is replaced stays alive until the commands recorded with it have run.
    template <typename T>
    void Hold(T*& slot, T* object)
    {
        m_drawDirty = true;
        // The new object's reference is taken first, so binding the same object again keeps it
        // alive. The slot's old reference is not dropped but moved to m_keep, where Submit
        // releases it.
        if (object)
            object->AddRef();
        if (slot)
            m_keep.push_back(slot);
        slot = object;
    }
    // Keeps an object alive until the next submission has run (the caller's reference is added).
    void Keep(GpuObject* object)
    {
        if (object)
        {
            object->AddRef();
            m_keep.push_back(object);
        }
    }
    void IASetInputLayout(GpuInputLayout* layout) override { Hold(m_inputLayout, layout); }
    void IASetVertexBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets) override
    {
        for (uint32_t i = 0; i < count && start + i < kGpuVertexSlots; ++i)
        {
            Hold(m_vertexBuffers[start + i], buffers ? static_cast<VulkanBuffer*>(buffers[i]) : nullptr);
            // Strides are part of the pipeline's description and its key, while offsets are
            // applied when PrepareDraw binds the buffers.
            m_strides[start + i] = strides ? strides[i] : 0;
            m_offsets[start + i] = offsets ? offsets[i] : 0;
        }
    }
    void IASetPrimitiveTopology(uint32_t topology) override
    {
        m_topology = topology;
        m_drawDirty = true;
    }
    void VSSetShader(GpuShader* shader) override { Hold(m_vertexShader, static_cast<VulkanShader*>(shader)); }
    void VSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override
    {
        for (uint32_t i = 0; i < count && start + i < kGpuConstantBufferSlots; ++i)
            Hold(m_vsConstants[start + i], buffers ? static_cast<VulkanBuffer*>(buffers[i]) : nullptr);
    }
    void PSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override
    {
        for (uint32_t i = 0; i < count && start + i < kGpuConstantBufferSlots; ++i)
            Hold(m_psConstants[start + i], buffers ? static_cast<VulkanBuffer*>(buffers[i]) : nullptr);
    }
    void PSSetShader(GpuShader* shader) override { Hold(m_pixelShader, static_cast<VulkanShader*>(shader)); }
    void PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override
    {
        for (uint32_t i = 0; i < count && start + i < kDrawSlots; ++i)
        {
            // A view is a texture's or a buffer's. Both tables are written, so the one it does not
            // belong to gets null and loses what an earlier call left in the slot.
            Hold(m_srvs[start + i], views ? TextureSrv(views[i]) : nullptr);
            Hold(m_bufferSrvs[start + i], views ? BufferSrv(views[i]) : nullptr);
        }
    }
    void PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override
    {
        for (uint32_t i = 0; i < count && start + i < kDrawSlots; ++i)
            Hold(m_samplers[start + i], samplers ? samplers[i] : nullptr);
    }
    void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views, GpuDepthStencilView* depth) override
    {
        // Each slot is written, so targets at or past count are unbound and do not carry over from
        // the last call.
        for (uint32_t i = 0; i < kRenderTargets; ++i)
            Hold(m_rtvs[i], i < count && views ? static_cast<VulkanRtv*>(views[i]) : nullptr);
        Hold(m_dsv, static_cast<VulkanDsv*>(depth));
    }
    void RSSetViewports(uint32_t count, const GpuViewport* viewports) override
    {
        // The first viewport alone is kept, as the pipelines are made with one. A call with count
        // 0 leaves the last one in force.
        if (count && viewports)
            m_viewport = viewports[0];
        m_drawDirty = true;
    }
    void RSSetState(GpuRasterizerState* state) override { Hold(m_rasterizer, state); }
    // The blend factor and sample mask are the pipeline's defaults (all ones) here.
    void OMSetBlendState(GpuBlendState* state, const float*, uint32_t) override { Hold(m_blend, state); }
    void OMSetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef) override
    {
        Hold(m_depthStencil, state);
        m_stencilRef = stencilRef;
    }
    bool PrepareDraw();
    void Draw(uint32_t vertexCount, uint32_t startVertex) override
    {
        // A true result means that recording has begun, so m_commands can be used without going
        // through Commands.
        if (PrepareDraw())
            vkCmdDraw(m_commands, vertexCount, 1, startVertex, 0);
    }
    void IASetIndexBuffer(GpuBuffer* buffer, uint32_t format, uint32_t offset) override
    {
        Hold(m_indexBuffer, static_cast<VulkanBuffer*>(buffer));
        // Any format other than R16_UINT is taken as 32-bit indices.
        m_indexType = format == kGpuFormat_R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
        m_indexOffset = offset;
    }
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override
    {
        DrawIndexedInstanced(indexCount, 1, startIndex, baseVertex, 0);
    }
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance) override
    {
        if (PrepareDraw())
            vkCmdDraw(m_commands, vertexCount, instanceCount, startVertex, startInstance);
    }
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) override
    {
        // Tested first, so a draw without an index buffer prepares nothing. PrepareDraw leaves the
        // index buffer alone, which is why it is bound here for each draw.
        if (!m_indexBuffer || !PrepareDraw())
            return;
        vkCmdBindIndexBuffer(m_commands, m_indexBuffer->buffer, m_indexBuffer->Offset() + m_indexOffset, m_indexType);
        vkCmdDrawIndexed(m_commands, indexCount, instanceCount, startIndex, baseVertex, startInstance);
    }
    void RSSetScissorRects(uint32_t count, const GpuRect* rects) override
    {
        // Without a rectangle PrepareDraw scissors to the whole target; the old rectangle stays
        // stored but is not read.
        m_scissorCount = count && rects ? 1 : 0;
        if (m_scissorCount)
            m_scissor = rects[0];
        m_drawDirty = true;
    }
    void VSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override
    {
        for (uint32_t i = 0; i < count && start + i < kDrawSlots; ++i)
        {
            Hold(m_vsSrvs[start + i], views ? TextureSrv(views[i]) : nullptr);
            Hold(m_vsBufferSrvs[start + i], views ? BufferSrv(views[i]) : nullptr);
        }
    }
    void VSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override
    {
        for (uint32_t i = 0; i < count && start + i < kDrawSlots; ++i)
            Hold(m_vsSamplers[start + i], samplers ? samplers[i] : nullptr);
    }
    // The compute tables: sets 0 to 2 of a dispatch, as the draws' (a buffer view among the
    // shader resources is a storage buffer).
    void CSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override
    {
        for (uint32_t i = 0; i < count && start + i < kGpuConstantBufferSlots; ++i)
            Hold(m_csConstants[start + i], buffers ? static_cast<VulkanBuffer*>(buffers[i]) : nullptr);
    }
    void CSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override
    {
        // Stored as given and told apart by Dispatch, unlike the draw tables, which split images
        // and buffers at binding time.
        for (uint32_t i = 0; i < count && start + i < kDrawSlots; ++i)
            Hold(m_csSrvs[start + i], views ? views[i] : nullptr);
    }
    void CSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override
    {
        for (uint32_t i = 0; i < count && start + i < kDrawSlots; ++i)
            Hold(m_csSamplers[start + i], samplers ? samplers[i] : nullptr);
    }
    // Clears the view's whole texture (views here cover one subresource of one-mip targets).
    void ClearRenderTargetView(GpuRenderTargetView* view, const float colour[4]) override
    {
        if (view)
            ClearRenderTarget(view->Resource(), colour);
    }
    void ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
    // Whole subresources at the origin: the copies the device layer makes (staging copies, mips
    // of streamed textures).
    void CopySubresourceRegion(GpuResource* dst, uint32_t di, uint32_t x, uint32_t y, uint32_t z, GpuResource* src,
                               uint32_t si) override
    {
        if (x || y || z || !dst || !src)
            return;
        if (dst->Dimension() == 0 || src->Dimension() == 0)
        {
            if (di == 0 && si == 0)
                CopyResource(dst, src);
            return;
        }
        CopySubresource(ImageOf(dst), di, ImageOf(src), si);
    }
    void CopySubresource(VulkanImage* d, uint32_t di, VulkanImage* s, uint32_t si);
    void CopyTextureRegion(GpuResource* dst, uint32_t di, uint32_t x, uint32_t y, GpuResource* src, uint32_t si,
                           const GpuRect& region) override;
    void ClearState() override
    {
        // The bindings go to m_keep rather than being released at once, so state may be cleared
        // between a draw and its submission. The pipeline and sampler caches and the empty images
        // stay.
        ReleaseDrawState();
        ReleaseComputeTables();
        CSSetShader(nullptr);
        for (VulkanUav*& u : m_uavs)
            Hold(u, static_cast<VulkanUav*>(nullptr));
        m_viewport = {};
        m_scissorCount = 0;
        m_topology = kGpuTopology_TRIANGLELIST;
    }
    // Waits as well: when it returns, the recorded work has run.
    void Flush() override { Submit(); }
    // The immediate context records no list of its own; deferred contexts are a class of their
    // own.
    GpuResult FinishCommandList(GpuCommandList**) override { return kGpuFail; }
    void ExecuteCommandList(GpuCommandList* list) override { GpuExecuteRecordedList(list, *this); }

private:
    // Image, buffer and sampler slots per stage. It must not exceed SpirvImages::kBindings, since
    // PrepareDraw indexes the shaders' lists by slot, nor 32, the width of the slot masks.
    static constexpr uint32_t kDrawSlots = 16;
    static constexpr uint32_t kRenderTargets = 8;
    // Unbinds through Hold, so what recorded draws use lives on until Submit. The casts of nullptr
    // are there because Hold could not deduce its type from a bare null.
    void ReleaseDrawState()
    {
        Hold(m_inputLayout, static_cast<GpuInputLayout*>(nullptr));
        for (VulkanBuffer*& b : m_vertexBuffers)
            Hold(b, static_cast<VulkanBuffer*>(nullptr));
        Hold(m_vertexShader, static_cast<VulkanShader*>(nullptr));
        Hold(m_pixelShader, static_cast<VulkanShader*>(nullptr));
        for (uint32_t i = 0; i < kGpuConstantBufferSlots; ++i)
        {
            Hold(m_vsConstants[i], static_cast<VulkanBuffer*>(nullptr));
            Hold(m_psConstants[i], static_cast<VulkanBuffer*>(nullptr));
        }
        for (VulkanSrv*& v : m_srvs)
            Hold(v, static_cast<VulkanSrv*>(nullptr));
        for (GpuSamplerState*& v : m_samplers)
            Hold(v, static_cast<GpuSamplerState*>(nullptr));
        for (VulkanSrv*& v : m_vsSrvs)
            Hold(v, static_cast<VulkanSrv*>(nullptr));
        for (VulkanBufferView*& v : m_bufferSrvs)
            Hold(v, static_cast<VulkanBufferView*>(nullptr));
        for (VulkanBufferView*& v : m_vsBufferSrvs)
            Hold(v, static_cast<VulkanBufferView*>(nullptr));
        for (GpuSamplerState*& v : m_vsSamplers)
            Hold(v, static_cast<GpuSamplerState*>(nullptr));
        Hold(m_indexBuffer, static_cast<VulkanBuffer*>(nullptr));
        for (VulkanRtv*& v : m_rtvs)
            Hold(v, static_cast<VulkanRtv*>(nullptr));
        Hold(m_dsv, static_cast<VulkanDsv*>(nullptr));
        Hold(m_rasterizer, static_cast<GpuRasterizerState*>(nullptr));
        Hold(m_blend, static_cast<GpuBlendState*>(nullptr));
        Hold(m_depthStencil, static_cast<GpuDepthStencilState*>(nullptr));
    }
    void ReleaseComputeTables()
    {
        for (VulkanBuffer*& b : m_csConstants)
            Hold(b, static_cast<VulkanBuffer*>(nullptr));
        for (GpuShaderResourceView*& v : m_csSrvs)
            Hold(v, static_cast<GpuShaderResourceView*>(nullptr));
        for (GpuSamplerState*& v : m_csSamplers)
            Hold(v, static_cast<GpuSamplerState*>(nullptr));
    }
    VulkanBuffer* m_csConstants[kGpuConstantBufferSlots] = {};
    GpuShaderResourceView* m_csSrvs[kDrawSlots] = {};
    GpuSamplerState* m_csSamplers[kDrawSlots] = {};
    GpuInputLayout* m_inputLayout = nullptr;
    VulkanBuffer* m_indexBuffer = nullptr;
    VkIndexType m_indexType = VK_INDEX_TYPE_UINT32;
    uint32_t m_indexOffset = 0;
    GpuRect m_scissor = {};
    uint32_t m_scissorCount = 0;
    VulkanBuffer* m_vertexBuffers[kGpuVertexSlots] = {};
    uint32_t m_strides[kGpuVertexSlots] = {};
    uint32_t m_offsets[kGpuVertexSlots] = {};
    uint32_t m_topology = kGpuTopology_TRIANGLELIST;
    VulkanShader* m_vertexShader = nullptr;
    VulkanShader* m_pixelShader = nullptr;
    VulkanSrv* m_srvs[kDrawSlots] = {};
    VulkanSrv* m_vsSrvs[kDrawSlots] = {};
    // Buffer views among the draws' shader resources: storage buffers of set 1, seen by both stages.
    VulkanBufferView* m_bufferSrvs[kDrawSlots] = {};
    VulkanBufferView* m_vsBufferSrvs[kDrawSlots] = {};
    GpuSamplerState* m_vsSamplers[kDrawSlots] = {};
    GpuSamplerState* m_samplers[kDrawSlots] = {};
    VulkanRtv* m_rtvs[kRenderTargets] = {};
    VulkanDsv* m_dsv = nullptr;
    uint32_t m_stencilRef = 0;
    GpuViewport m_viewport = {};
    GpuRasterizerState* m_rasterizer = nullptr;
    GpuBlendState* m_blend = nullptr;
    GpuDepthStencilState* m_depthStencil = nullptr;
    VulkanBuffer* m_vsConstants[kGpuConstantBufferSlots] = {};
    VulkanBuffer* m_psConstants[kGpuConstantBufferSlots] = {};
    // Pipelines by their description; samplers by theirs; descriptor sets of the draws recorded
    // since the last submission (the pool is reset with it).
    struct CachedPipeline
    {
        // Layouts of sets 0 to 2, owned by this entry; the pipeline layout's set 3 is
        // m_emptySetLayout.
        VkDescriptorSetLayout sets[3] = {};
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };
    // Keyed by the raw bytes that PipelineFor collects. Entries stay until the context ends, and
    // pointers to them remain valid as the map grows, which PrepareDraw relies on.
    std::map<std::string, CachedPipeline> m_pipelines;
    std::map<std::string, VkSampler> m_samplerCache;
    VkDescriptorPool m_drawPool = VK_NULL_HANDLE;
    // Descriptor sets of a draw or dispatch from the pool of this submission; a full pool submits
    // (and is reset) before the second try.
    VkResult AllocateSubmissionSets(const VkDescriptorSetLayout* layouts, uint32_t count, VkDescriptorSet* sets);
    VkSampler SamplerFor(GpuSamplerState* state);
    // The view a draw binds where its shaders sample an image of `shape` (SpirvImages) and `srv`
    // is bound there (or nothing): the bound view when its shape is that, its array view for a 2D
    // view where an array is declared, else an empty image of the shape, which reads zero as an
    // unbound view does on the platform the engine was made for. Null for shapes without one.
    VkImageView ShapedView(VulkanSrv* srv, uint8_t shape);
    // Empty images (1 x 1 x 1 of zero) by shape, and a sampler for declared slots nothing is bound
    // to: made on first need, held to the context's end.
    GpuResource* m_emptyImages[2] = {};
    VulkanSrv* m_emptyViews[2] = {};
    GpuSamplerState* m_emptySampler = nullptr;
    const CachedPipeline* PipelineFor(uint32_t cbMask, uint32_t srvMask, uint32_t samplerMask, uint32_t bufferMask);

    // Compute pipelines by shader and binding shape: which slots of each set hold which kind of
    // descriptor. Dispatches of one shader over views of the same kinds share the set layouts,
    // the pipeline layout and the pipeline; their descriptor sets come from the draws' pool.
    struct ComputeShape
    {
        uint64_t shader = 0;
        uint32_t constants = 0, images = 0, buffers = 0, samplers = 0, storageImages = 0, storageBuffers = 0;
        bool operator<(const ComputeShape& o) const
        {
            // Each field has to appear on both sides: one left out would let two different shapes
            // share a pipeline.
            return std::tie(shader, constants, images, buffers, samplers, storageImages, storageBuffers) <
                   std::tie(o.shader, o.constants, o.images, o.buffers, o.samplers, o.storageImages, o.storageBuffers);
        }
    };
    struct CachedComputePipeline
    {
        VkDescriptorSetLayout sets[4] = {};
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };
    // The cached pipeline of the bound shader for the shape, made on first use; null with the
    // failure when any of its objects cannot be made (none is kept then).
    const CachedComputePipeline* ComputePipelineFor(const ComputeShape& shape, GpuResult* failure);
    std::map<ComputeShape, CachedComputePipeline> m_computePipelines;
    VulkanShader* m_computeShader = nullptr;
    VulkanUav* m_uavs[kGpuUnorderedAccessSlots] = {};
    VkDescriptorSetLayout m_emptySetLayout = VK_NULL_HANDLE;

    VulkanDevice* m_device;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commands = VK_NULL_HANDLE;
    VkFence m_fence = VK_NULL_HANDLE;
    bool m_recording = false;
    // The last finished submission as the queries count it. GetData may move it forward without a
    // submission, so it is not interchangeable with m_epoch.
    uint64_t m_completed = 0;
    uint64_t m_epoch = 0;  // submissions so far
    bool m_renderingOpen = false;
    // Set by every binding call and write since the last draw prepared its state.
    bool m_drawDirty = true;
    // The epoch of the last prepared draw. A submission since then has reset the descriptor pool
    // and emptied the command buffer, so that draw's bindings are gone.
    uint64_t m_preparedEpoch = ~0ull;
    // One reference per entry, released after the next submission has been waited for.
    std::vector<GpuObject*> m_keep;
    std::vector<VulkanQuery*> m_activeQueries;  // begun occlusion queries, one reference each
    // The attachments of the open scope, null past its last target; PrepareDraw compares them to
    // see whether a draw can go on in the same scope.
    VkImageView m_renderingViews[8] = {};
    VkImageView m_renderingDepth = VK_NULL_HANDLE;
    std::vector<VulkanBuffer*> m_uploads;
};

VkResult VulkanContext::AllocateSubmissionSets(const VkDescriptorSetLayout* layouts, uint32_t count, VkDescriptorSet* sets)
{
    VkDescriptorSetAllocateInfo alloc = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = m_drawPool;
    alloc.descriptorSetCount = count;
    alloc.pSetLayouts = layouts;
    // The sets come as a group and are valid until the next Submit resets the pool.
    VkResult r = vkAllocateDescriptorSets(m_device->m_device, &alloc, sets);
    if (r == VK_SUCCESS)
        return r;
    // The failure is taken for a full pool. Submit closes the rendering scope and the recording,
    // so callers must fetch their sets before they open a scope or bind anything.
    Submit();
    return vkAllocateDescriptorSets(m_device->m_device, &alloc, sets);
}

const VulkanContext::CachedComputePipeline* VulkanContext::ComputePipelineFor(const ComputeShape& shape,
                                                                               GpuResult* failure)
{
    auto found = m_computePipelines.find(shape);
    if (found != m_computePipelines.end())
        return &found->second;
    VkDevice d = m_device->m_device;
    CachedComputePipeline p;
    // Sets 0 to 3: constant buffers, shader resources, samplers and unordered-access views, each
    // bound slot at its own binding.
    struct
    {
        uint32_t mask;
        VkDescriptorType type;
    } const kinds[4][2] = {
        {{shape.constants, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER}, {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER}},
        {{shape.images, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE}, {shape.buffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}},
        {{shape.samplers, VK_DESCRIPTOR_TYPE_SAMPLER}, {0, VK_DESCRIPTOR_TYPE_SAMPLER}},
        {{shape.storageImages, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}, {shape.storageBuffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}}};
    VkResult r = VK_SUCCESS;
    for (uint32_t set = 0; set < 4 && r == VK_SUCCESS; ++set)
    {
        // One entry per mask bit is enough: Dispatch puts either an image or a buffer in a slot of
        // sets 1 and 3, so no slot yields two bindings.
        VkDescriptorSetLayoutBinding bindings[32];
        uint32_t n = 0;
        for (uint32_t slot = 0; slot < 32; ++slot)
            for (const auto& kind : kinds[set])
                if (kind.mask & (1u << slot))
                    bindings[n++] = {slot, kind.type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
        // A set without bindings still gets a layout, which keeps the set numbers 0 to 3 in place.
        VkDescriptorSetLayoutCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = n;
        info.pBindings = bindings;
        r = vkCreateDescriptorSetLayout(d, &info, nullptr, &p.sets[set]);
    }
    if (r == VK_SUCCESS)
    {
        VkPipelineLayoutCreateInfo layout = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layout.setLayoutCount = 4;
        layout.pSetLayouts = p.sets;
        r = vkCreatePipelineLayout(d, &layout, nullptr, &p.layout);
    }
    if (r == VK_SUCCESS)
    {
        VkComputePipelineCreateInfo pipe = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        pipe.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        pipe.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        // The shape carries the shader's id alone and the module comes from the bound shader, so
        // the shape has to describe m_computeShader.
        pipe.stage.module = m_computeShader->module;
        pipe.stage.pName = "main";
        pipe.layout = p.layout;
        GpuPlatform::EnterDriverScope();
        r = vkCreateComputePipelines(d, VK_NULL_HANDLE, 1, &pipe, nullptr, &p.pipeline);
        GpuPlatform::LeaveDriverScope();
    }
    if (r != VK_SUCCESS)
    {
        // Objects that were not reached are null and ignored, so one path undoes a failure at any
        // step. A code that would map to a success is reported as kGpuFail, so that null never
        // comes with a good result.
        vkDestroyPipelineLayout(d, p.layout, nullptr);
        for (VkDescriptorSetLayout l : p.sets)
            vkDestroyDescriptorSetLayout(d, l, nullptr);
        *failure = GpuSucceeded(FromVk(r)) ? kGpuFail : FromVk(r);
        return nullptr;
    }
    g_vkComputePipelinesMade.fetch_add(1, std::memory_order_relaxed);
    return &m_computePipelines.emplace(shape, p).first->second;
}

// Walks the compute tables once and builds three things side by side: the descriptor writes, the
// set number of each, and the shape that selects the pipeline. Sets cannot be allocated before the
// pipeline's layouts are known, so the writes get their dstSet at the end. Without a shader, or
// when an object cannot be made, nothing is dispatched.
GpuResult VulkanContext::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    if (!m_computeShader)
        return kGpuFail;
    VkDevice d = m_device->m_device;
    ComputeShape shape;
    shape.shader = m_computeShader->id;
    // The most the loops can add: one write per constant-buffer slot, a view and a sampler per
    // draw slot, and one per unordered-access slot. The arrays have a fixed size because the
    // writes point into them.
    constexpr uint32_t kMost = kGpuConstantBufferSlots + 2 * kDrawSlots + kGpuUnorderedAccessSlots;
    VkDescriptorBufferInfo bufferInfos[kMost];
    VkDescriptorImageInfo imageInfos[kMost];
    VkWriteDescriptorSet writes[kMost];
    uint32_t sets[kMost];  // the set of each write until the sets exist
    uint32_t n = 0, nb = 0, ni = 0;
    // Marks the slot in the mask and returns the new write, so that the caller can attach its
    // buffer or image info.
    auto add = [&](uint32_t set, uint32_t slot, VkDescriptorType type, uint32_t& mask) {
        mask |= 1u << slot;
        writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[n].dstBinding = slot;
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = type;
        sets[n] = set;
        return &writes[n++];
    };
    for (uint32_t slot = 0; slot < kGpuConstantBufferSlots; ++slot)
        if (VulkanBuffer* b = m_csConstants[slot])
        {
            // Names the copy that is current now; a later discard map moves to another copy and
            // leaves this one to the dispatch.
            bufferInfos[nb] = {b->buffer, b->Offset(), b->m_desc.byteWidth};
            add(kGpuSetConstantBuffers, slot, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, shape.constants)->pBufferInfo =
                &bufferInfos[nb++];
        }
    for (uint32_t slot = 0; slot < kDrawSlots; ++slot)
    {
        if (GpuShaderResourceView* v = m_csSrvs[slot])
        {
            if (VulkanSrv* texture = TextureSrv(v))
            {
                imageInfos[ni] = {VK_NULL_HANDLE, texture->view, VK_IMAGE_LAYOUT_GENERAL};
                add(kGpuSetShaderResources, slot, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, shape.images)->pImageInfo =
                    &imageInfos[ni++];
            }
            else
            {
                VulkanBuffer* b = static_cast<VulkanBufferView*>(v)->buffer;
                bufferInfos[nb] = {b->buffer, b->Offset(), b->m_desc.byteWidth};
                add(kGpuSetShaderResources, slot, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, shape.buffers)->pBufferInfo =
                    &bufferInfos[nb++];
            }
        }
        if (GpuSamplerState* sampler = m_csSamplers[slot])
        {
            VkSampler made = SamplerFor(sampler);
            if (made == VK_NULL_HANDLE)
                return kGpuFail;
            imageInfos[ni] = {made, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
            add(kGpuSetSamplers, slot, VK_DESCRIPTOR_TYPE_SAMPLER, shape.samplers)->pImageInfo = &imageInfos[ni++];
        }
    }
    for (uint32_t slot = 0; slot < kGpuUnorderedAccessSlots; ++slot)
        if (VulkanUav* u = m_uavs[slot]; u && !u->buffer)
        {
            imageInfos[ni] = {VK_NULL_HANDLE, u->view, VK_IMAGE_LAYOUT_GENERAL};
            add(kGpuSetUnorderedAccess, slot, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, shape.storageImages)->pImageInfo =
                &imageInfos[ni++];
        }
        else if (u)
        {
            const GpuBufferUavDesc& v = u->m_desc;
            // Elements are 4 bytes here: firstElement 16 starts 64 bytes into the current copy and
            // numElements 8 gives a range of 32. A count of 0 reaches to the end of the Vulkan
            // buffer.
            VkDeviceSize offset = u->buffer->Offset() + VkDeviceSize(v.firstElement) * 4;
            VkDeviceSize range = v.numElements ? VkDeviceSize(v.numElements) * 4 : VK_WHOLE_SIZE;
            bufferInfos[nb] = {u->buffer->buffer, offset, range};
            add(kGpuSetUnorderedAccess, slot, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, shape.storageBuffers)->pBufferInfo =
                &bufferInfos[nb++];
        }
    GpuResult failure = kGpuFail;
    const CachedComputePipeline* p = ComputePipelineFor(shape, &failure);
    if (!p)
        return failure;
    VkDescriptorSet made[4] = {};
    if (const VkResult r = AllocateSubmissionSets(p->sets, 4, made); r != VK_SUCCESS)
        return GpuSucceeded(FromVk(r)) ? kGpuOutOfMemory : FromVk(r);
    for (uint32_t i = 0; i < n; ++i)
        writes[i].dstSet = made[sets[i]];
    if (n)
        vkUpdateDescriptorSets(d, n, writes, 0, nullptr);
    // Taken after AllocateSubmissionSets, which may have submitted: the call then begins the
    // command buffer again instead of recording into a closed one.
    VkCommandBuffer cb = Commands();
    // Lets the shader see earlier writes and closes an open rendering scope, where Vulkan does not
    // allow dispatches. The barrier after the dispatch makes its results visible to what follows.
    Barrier();
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 0, 4, made, 0, nullptr);
    vkCmdDispatch(cb, x, y, z);
    Barrier();
    return kGpuOk;
}

VkFilter FilterBit(uint32_t filter, uint32_t bit) { return (filter & bit) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

VkBlendFactor VulkanBlend(uint32_t b)
{
    switch (b)
    {
    case kGpuBlend_ZERO: return VK_BLEND_FACTOR_ZERO;
    case kGpuBlend_SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case kGpuBlend_INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case kGpuBlend_SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case kGpuBlend_INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case kGpuBlend_DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case kGpuBlend_INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case kGpuBlend_DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case kGpuBlend_INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case kGpuBlend_SRC_ALPHA_SAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case kGpuBlend_BLEND_FACTOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case kGpuBlend_INV_BLEND_FACTOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // Serves ONE and any value without a case above.
    default: return VK_BLEND_FACTOR_ONE;
    }
}

template <typename T>
void AppendKey(std::string& key, const T& value)
{
    // Appends the bytes as they lie in memory. A type that holds pointers must not be used as a
    // part, or equal content at two addresses would give two keys.
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

VkSampler VulkanContext::SamplerFor(GpuSamplerState* state)
{
    // Samplers are looked up by description, so state objects with equal descriptions share one
    // VkSampler. The cache keeps it until the context ends, even if the state object goes earlier.
    GpuSamplerDesc sd;
    state->GetDesc(&sd);
    std::string key;
    AppendKey(key, sd);
    auto it = m_samplerCache.find(key);
    if (it != m_samplerCache.end())
        return it->second;
    VkSamplerCreateInfo si = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // Bits 0x10, 0x4 and 0x1 choose linear minification, magnification and mip selection: 0x14 is
    // linear within a mip and takes the nearest mip, and 0x15 blends between mips too.
    si.magFilter = FilterBit(sd.filter, 0x4);
    si.minFilter = FilterBit(sd.filter, 0x10);
    si.mipmapMode = (sd.filter & 0x1) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    auto address = [](uint32_t a) {
        switch (a)
        {
        case kGpuAddress_MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        case kGpuAddress_CLAMP: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case kGpuAddress_BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        case kGpuAddress_MIRROR_ONCE: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
        default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        }
    };
    si.addressModeU = address(sd.addressU);
    si.addressModeV = address(sd.addressV);
    si.addressModeW = address(sd.addressW);
    si.mipLodBias = sd.mipLODBias;
    si.minLod = sd.minLOD;
    si.maxLod = sd.maxLOD;
    si.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    VkSampler sampler = VK_NULL_HANDLE;
    if (vkCreateSampler(m_device->m_device, &si, nullptr, &sampler) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    m_samplerCache.emplace(key, sampler);
    return sampler;
}

// The pipeline of the bound draw state, made once per distinct description: vertex input from the
// input layout (element k feeds location k), the bound state objects, dynamic rendering into the
// bound targets' formats; set 0 constant buffers, set 1 views, set 2 samplers.
const VulkanContext::CachedPipeline* VulkanContext::PipelineFor(uint32_t cbMask, uint32_t srvMask, uint32_t samplerMask,
                                                                 uint32_t bufferMask)
{
    // The meaning of an unbound rasterizer state: solid fill, back faces culled, no depth bias.
    GpuRasterizerDesc rd = {kGpuFill_SOLID, kGpuCull_BACK, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
    if (m_rasterizer)
        m_rasterizer->GetDesc(&rd);
    GpuBlendDesc bd = {};
    const bool haveBlend = m_blend != nullptr;
    if (haveBlend)
        m_blend->GetDesc(&bd);
    uint32_t targets = 0;
    // Counts up to the first empty slot, so a target bound after a gap is not drawn into.
    // PrepareDraw counts its attachments the same way, and the two must agree.
    while (targets < kRenderTargets && m_rtvs[targets])
        ++targets;
    // A depth-only draw (a shadow map's) takes its sample count from the depth target.
    const uint32_t samples = std::max(1u, m_rtvs[0] ? m_rtvs[0]->samples : m_dsv->samples);

    // Whatever shapes the pipeline below has to be in this key, or a draw would be given a
    // pipeline made for other state. Viewport, scissor and stencil reference are dynamic and stay
    // out. The masks are in because they decide the set layouts.
    std::string key;
    AppendKey(key, m_vertexShader->id);
    AppendKey(key, m_pixelShader->id);
    AppendKey(key, static_cast<VulkanInputLayout*>(m_inputLayout)->id);
    AppendKey(key, m_strides);
    AppendKey(key, m_topology);
    AppendKey(key, rd);
    AppendKey(key, haveBlend);
    AppendKey(key, bd);
    for (uint32_t i = 0; i < targets; ++i)
        AppendKey(key, m_rtvs[i]->m_format);
    AppendKey(key, samples);
    // The depth target's format and the depth-stencil state matter only with a depth target.
    const VkFormat depthFormat = m_dsv ? m_dsv->image->format : VK_FORMAT_UNDEFINED;
    // The meaning of an unbound depth-stencil state: a LESS test with depth writes and no stencil.
    // The stencil faces' 1 and 8 turn into Vulkan's keep and always further down.
    GpuDepthStencilDesc dd = {1, 1, kGpuComparison_LESS, 0, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
    if (m_depthStencil)
        m_depthStencil->GetDesc(&dd);
    AppendKey(key, depthFormat);
    if (m_dsv)
        AppendKey(key, dd);
    AppendKey(key, cbMask);
    AppendKey(key, srvMask);
    AppendKey(key, samplerMask);
    AppendKey(key, bufferMask);
    auto found = m_pipelines.find(key);
    if (found != m_pipelines.end())
        return &found->second;

    VkDevice d = m_device->m_device;
    std::vector<VkVertexInputAttributeDescription> attributes;
    std::vector<VkVertexInputBindingDescription> bindings;
    bool slotUsed[kGpuVertexSlots] = {};
    for (uint32_t k = 0; k < m_inputLayout->ElementCount(); ++k)
    {
        const GpuInputElementDesc& e = m_inputLayout->Element(k);
        // Vertex buffers are held for kGpuVertexSlots slots, so an element beyond them has no
        // stride or buffer; null makes PrepareDraw skip the draw.
        if (e.inputSlot >= kGpuVertexSlots)
            return nullptr;
        attributes.push_back({k, e.inputSlot, VulkanFormat(e.format), e.alignedByteOffset});
        // One binding per slot, however many elements read it, since Vulkan takes each binding
        // number once. The first element of a slot decides whether it steps per vertex or per
        // instance.
        if (!slotUsed[e.inputSlot])
        {
            slotUsed[e.inputSlot] = true;
            bindings.push_back({e.inputSlot, m_strides[e.inputSlot],
                                e.inputSlotClass == kGpuInput_PER_INSTANCE_DATA ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                                : VK_VERTEX_INPUT_RATE_VERTEX});
        }
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = m_topology == kGpuTopology_TRIANGLESTRIP ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                                                                 : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = rd.fillMode == kGpuFill_WIREFRAME ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    raster.cullMode = rd.cullMode == kGpuCull_FRONT ? VK_CULL_MODE_FRONT_BIT
                      : rd.cullMode == kGpuCull_BACK ? VK_CULL_MODE_BACK_BIT
                                                     : VK_CULL_MODE_NONE;
    // The viewport is flipped (negative height), so the platform's winding rule carries over.
    raster.frontFace = rd.frontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    // The platform's bias is in units of the depth format's resolution, as Vulkan's constant
    // factor is; both add to the stored depth, whichever way the device layer stores it.
    raster.depthBiasEnable = rd.depthBias != 0 || rd.slopeScaledDepthBias != 0.0f ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = float(rd.depthBias);
    raster.depthBiasClamp = rd.depthBiasClamp;
    raster.depthBiasSlopeFactor = rd.slopeScaledDepthBias;
    VkPipelineMultisampleStateCreateInfo multisample = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VkSampleCountFlagBits(samples);
    VkPipelineDepthStencilStateCreateInfo depth = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    const bool hasStencil = depthFormat == VK_FORMAT_D24_UNORM_S8_UINT || depthFormat == VK_FORMAT_D32_SFLOAT_S8_UINT;
    if (m_dsv)
    {
        // The platform's comparison and stencil-operation numbers are one above Vulkan's.
        auto compare = [](uint32_t f) { return VkCompareOp(f >= 1 && f <= 8 ? f - 1 : 7); };
        // 1 becomes Vulkan's 0, which is keep. Values out of range become keep as well, and
        // comparisons out of range become 7, which is always.
        auto stencilOp = [](uint32_t o) { return VkStencilOp(o >= 1 && o <= 8 ? o - 1 : 0); };
        auto face = [&](const GpuStencilFaceDesc& f) {
            // The reference stays 0 because it is dynamic state, set by PrepareDraw. The read and
            // write masks are the same for both faces.
            return VkStencilOpState{stencilOp(f.stencilFailOp), stencilOp(f.stencilPassOp), stencilOp(f.stencilDepthFailOp),
                                    compare(f.stencilFunc), dd.stencilReadMask, dd.stencilWriteMask, 0};
        };
        depth.depthTestEnable = dd.depthEnable ? VK_TRUE : VK_FALSE;
        // Vulkan writes no depth while the test is off, so the write flag follows the test.
        depth.depthWriteEnable = dd.depthEnable && dd.depthWriteMask ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = compare(dd.depthFunc);
        // Stencil takes a format that has it; on a depth-only target the state's flag is ignored.
        depth.stencilTestEnable = dd.stencilEnable && hasStencil ? VK_TRUE : VK_FALSE;
        depth.front = face(dd.frontFace);
        depth.back = face(dd.backFace);
    }
    VkPipelineColorBlendAttachmentState attachments[kRenderTargets] = {};
    VkFormat colourFormats[kRenderTargets] = {};
    for (uint32_t i = 0; i < targets; ++i)
    {
        // Without independent blending the first description serves each target.
        const GpuRenderTargetBlendDesc& t = bd.renderTarget[bd.independentBlendEnable ? i : 0];
        VkPipelineColorBlendAttachmentState& a = attachments[i];
        // Without a blend state the four channels are written unblended.
        a.colorWriteMask = haveBlend ? VkColorComponentFlags(t.renderTargetWriteMask & 0xF) : VkColorComponentFlags(0xF);
        a.blendEnable = haveBlend && t.blendEnable ? VK_TRUE : VK_FALSE;
        a.srcColorBlendFactor = VulkanBlend(t.srcBlend);
        a.dstColorBlendFactor = VulkanBlend(t.destBlend);
        // The platform's numbers are one above Vulkan's, so 1 is add; a 0 is taken as add too.
        a.colorBlendOp = VkBlendOp(t.blendOp ? t.blendOp - 1 : 0);
        a.srcAlphaBlendFactor = VulkanBlend(t.srcBlendAlpha);
        a.dstAlphaBlendFactor = VulkanBlend(t.destBlendAlpha);
        a.alphaBlendOp = VkBlendOp(t.blendOpAlpha ? t.blendOpAlpha - 1 : 0);
        colourFormats[i] = VulkanFormat(m_rtvs[i]->m_format);
    }
    VkPipelineColorBlendStateCreateInfo blend = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = targets;
    blend.pAttachments = attachments;
    VkDynamicState dynamics[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dynamic = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 3;
    dynamic.pDynamicStates = dynamics;
    VkPipelineRenderingCreateInfo rendering = {VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = targets;
    rendering.pColorAttachmentFormats = colourFormats;
    rendering.depthAttachmentFormat = depthFormat;
    rendering.stencilAttachmentFormat = hasStencil ? depthFormat : VK_FORMAT_UNDEFINED;

    CachedPipeline p;
    const uint32_t masks[3] = {cbMask, srvMask, samplerMask};
    const VkDescriptorType types[3] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                       VK_DESCRIPTOR_TYPE_SAMPLER};
    bool ok = true;
    for (int set = 0; set < 3 && ok; ++set)
    {
        VkDescriptorSetLayoutBinding b[32];
        uint32_t n = 0;
        for (uint32_t slot = 0; slot < 32; ++slot)
            if (masks[set] & (1u << slot))
            {
                // Images and samplers reach the vertex stage only where its shader declares them
                // (the water's displacement map), so every other program keeps pixel-stage-only
                // bindings.
                const bool vertex = set == 0 || (set == 1 && m_vertexShader->textures[slot]) ||
                                    (set == 2 && m_vertexShader->samplers[slot]);
                b[n++] = {slot, types[set], 1,
                          vertex ? VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)
                                 : VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT),
                          nullptr};
            }
            else if (set == 1 && (bufferMask & (1u << slot)))
                b[n++] = {slot, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                          VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT), nullptr};
        VkDescriptorSetLayoutCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = n;
        info.pBindings = b;
        ok = vkCreateDescriptorSetLayout(d, &info, nullptr, &p.sets[set]) == VK_SUCCESS;
    }
    // A draw binds three sets though the layout names four: the last has no descriptors, so there
    // is nothing to supply for it.
    VkDescriptorSetLayout sets[4] = {p.sets[0], p.sets[1], p.sets[2], m_emptySetLayout};
    VkPipelineLayoutCreateInfo layoutInfo = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 4;
    layoutInfo.pSetLayouts = sets;
    ok = ok && vkCreatePipelineLayout(d, &layoutInfo, nullptr, &p.layout) == VK_SUCCESS;
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = m_vertexShader->module;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = m_pixelShader->module;
    stages[1].pName = "main";
    VkGraphicsPipelineCreateInfo pipe = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // The targets' formats hang on pNext in place of a render pass, and have to match the views
    // that PrepareDraw attaches.
    pipe.pNext = &rendering;
    pipe.stageCount = 2;
    pipe.pStages = stages;
    pipe.pVertexInputState = &vertexInput;
    pipe.pInputAssemblyState = &assembly;
    pipe.pViewportState = &viewport;
    pipe.pRasterizationState = &raster;
    pipe.pMultisampleState = &multisample;
    pipe.pDepthStencilState = &depth;
    pipe.pColorBlendState = &blend;
    pipe.pDynamicState = &dynamic;
    pipe.layout = p.layout;
    if (ok)
    {
        GpuPlatform::EnterDriverScope();
        ok = vkCreateGraphicsPipelines(d, VK_NULL_HANDLE, 1, &pipe, nullptr, &p.pipeline) == VK_SUCCESS;
        GpuPlatform::LeaveDriverScope();
    }
    // Nothing is cached after a failure, so the next draw with this state tries again.
    if (!ok)
    {
        vkDestroyPipelineLayout(d, p.layout, nullptr);
        for (VkDescriptorSetLayout l : p.sets)
            vkDestroyDescriptorSetLayout(d, l, nullptr);
        return nullptr;
    }
    g_vkGraphicsPipelinesMade.fetch_add(1, std::memory_order_relaxed);
    return &m_pipelines.emplace(key, p).first->second;
}

VkImageView VulkanContext::ShapedView(VulkanSrv* srv, uint8_t shape)
{
    const VkImageViewType wanted = shape == SpirvImages::kShape2D        ? VK_IMAGE_VIEW_TYPE_2D
                                   : shape == SpirvImages::kShape2DArray ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                   : shape == SpirvImages::kShape3D      ? VK_IMAGE_VIEW_TYPE_3D
                                   : shape == SpirvImages::kShapeCube    ? VK_IMAGE_VIEW_TYPE_CUBE
                                                                         : VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    // For a shape without a view type here the bound view goes through unchanged; null leaves the
    // slot out of the image mask.
    if (wanted == VK_IMAGE_VIEW_TYPE_MAX_ENUM)
        return srv ? srv->view : VK_NULL_HANDLE;
    if (srv && srv->viewType == wanted)
        return srv->view;
    if (srv && wanted == VK_IMAGE_VIEW_TYPE_2D_ARRAY && srv->viewType == VK_IMAGE_VIEW_TYPE_2D)
        if (VkImageView array = srv->ArrayView())
            return array;
    if (wanted == VK_IMAGE_VIEW_TYPE_CUBE)
        return srv ? srv->view : VK_NULL_HANDLE;
    // Index of the empty image: 0 for 2D and its array form, 1 for volumes.
    const int kind = wanted == VK_IMAGE_VIEW_TYPE_3D ? 1 : 0;
    if (!m_emptyViews[kind])
    {
        static const uint32_t kZero = 0;
        const GpuSubresourceData zero = {&kZero, 4, 4};
        GpuResource* image = nullptr;
        GpuResult made;
        if (kind == 0)
        {
            const GpuTexture2DDesc desc = {1, 1, 1, 1, kGpuFormat_R8G8B8A8_UNORM, 1, 0, kGpuUsage_DEFAULT,
                                           kGpuBind_ShaderResource, 0, 0};
            GpuTexture2D* t = nullptr;
            // Records into this very context: it closes an open rendering scope and marks the draw
            // state dirty. PrepareDraw therefore settles its views before it looks at the scope.
            made = m_device->CreateTexture2D(&desc, &zero, &t);
            image = t;
        }
        else
        {
            const GpuTexture3DDesc desc = {1, 1, 1, 1, kGpuFormat_R8G8B8A8_UNORM, kGpuUsage_DEFAULT,
                                           kGpuBind_ShaderResource, 0, 0};
            GpuTexture3D* t = nullptr;
            made = m_device->CreateTexture3D(&desc, &zero, &t);
            image = t;
        }
        const GpuTextureViewDesc whole = {kGpuFormat_R8G8B8A8_UNORM, 0, 0, 0, 0};
        GpuShaderResourceView* view = nullptr;
        if (made == kGpuOk && image && m_device->CreateShaderResourceView(image, &whole, &view) == kGpuOk)
            m_emptyViews[kind] = static_cast<VulkanSrv*>(view);
        m_emptyImages[kind] = image;
        if (!m_emptyViews[kind])
            return VK_NULL_HANDLE;
    }
    VulkanSrv* empty = m_emptyViews[kind];
    // The empty 2D image serves array shapes through its array view, so one image covers both.
    return wanted == VK_IMAGE_VIEW_TYPE_2D_ARRAY ? empty->ArrayView() : empty->view;
}

// Everything a draw needs up to the draw command itself: pipeline, descriptor sets, rendering
// scope, viewport, scissor and vertex buffers. False when the draw cannot run (skipped).
bool VulkanContext::PrepareDraw()
{
    // Colour targets, or a depth target alone (a shadow map's depth-only draws).
    if (!m_vertexShader || !m_pixelShader || !m_inputLayout || (!m_rtvs[0] && !m_dsv))
        return false;
    // Nothing was set or written since the last draw, which is still in its rendering scope of
    // this submission: its pipeline, descriptor sets and buffers stay bound.
    if (!m_drawDirty && m_renderingOpen && m_preparedEpoch == m_epoch)
        return true;
    VkDevice d = m_device->m_device;
    VulkanSrv* srvs[kDrawSlots];
    VulkanBufferView* buffers[kDrawSlots];
    GpuSamplerState* samplers[kDrawSlots];
    for (uint32_t slot = 0; slot < kDrawSlots; ++slot)
    {
        // Set 1 and set 2 are shared by both stages; where both tables fill a slot, the pixel
        // stage's binding is used.
        srvs[slot] = m_srvs[slot] ? m_srvs[slot] : m_vsSrvs[slot];
        // A slot is one binding of set 1: an image where a shader declares one, else a bound
        // buffer, else a bound image. An image an earlier draw left bound must not take the slot
        // of a buffer these shaders read (a depth-only program's stream buffers).
        VulkanBufferView* buffer = m_bufferSrvs[slot] ? m_bufferSrvs[slot] : m_vsBufferSrvs[slot];
        if (buffer && !m_pixelShader->textures[slot] && !m_vertexShader->textures[slot])
            srvs[slot] = nullptr;
        // From here on a slot has an image or a buffer but not both, since PipelineFor gives each
        // binding one type.
        buffers[slot] = srvs[slot] ? nullptr : buffer;
        samplers[slot] = m_samplers[slot] ? m_samplers[slot] : m_vsSamplers[slot];
    }
    // Every image and sampler the shaders declare is bound, as the shader declares it.
    VkImageView views[kDrawSlots];
    for (uint32_t slot = 0; slot < kDrawSlots; ++slot)
    {
        // Where both stages declare the slot, the pixel shader's shape decides.
        const uint8_t shape = m_pixelShader->textures[slot] ? m_pixelShader->textures[slot] : m_vertexShader->textures[slot];
        views[slot] = srvs[slot] ? srvs[slot]->view : VK_NULL_HANDLE;
        if (shape != SpirvImages::kShapeNone && !buffers[slot])
            views[slot] = ShapedView(srvs[slot], shape);
        if (!samplers[slot] && (m_pixelShader->samplers[slot] || m_vertexShader->samplers[slot]))
        {
            if (!m_emptySampler)
            {
                // A zeroed description has no filter bit set, so SamplerFor makes it nearest
                // throughout. It is made once and held until the context ends.
                const GpuSamplerDesc point = {};
                m_device->CreateSamplerState(&point, &m_emptySampler);
            }
            samplers[slot] = m_emptySampler;
        }
    }
    uint32_t cbMask = 0, srvMask = 0, samplerMask = 0, bufferMask = 0;
    VulkanBuffer* constants[kGpuConstantBufferSlots] = {};
    for (uint32_t slot = 0; slot < kGpuConstantBufferSlots; ++slot)
    {
        constants[slot] = m_psConstants[slot] ? m_psConstants[slot] : m_vsConstants[slot];
        if (constants[slot])
            cbMask |= 1u << slot;
    }
    for (uint32_t slot = 0; slot < kDrawSlots; ++slot)
    {
        // The masks are taken from exactly what is written below, so the set layouts and the sets
        // agree slot for slot.
        if (views[slot])
            srvMask |= 1u << slot;
        if (buffers[slot])
            bufferMask |= 1u << slot;
        if (samplers[slot])
            samplerMask |= 1u << slot;
    }
    const CachedPipeline* p = PipelineFor(cbMask, srvMask, samplerMask, bufferMask);
    if (!p)
        return false;

    VkDescriptorSet sets[3] = {};
    // A full pool submits in here, which closes the scope and the recording. Nothing of this draw
    // is recorded yet, so nothing is lost, and Commands starts afresh below.
    if (AllocateSubmissionSets(p->sets, 3, sets) != VK_SUCCESS)
        return false;
    VkDescriptorBufferInfo bufferInfos[kGpuConstantBufferSlots + kDrawSlots];
    VkDescriptorImageInfo imageInfos[2 * kDrawSlots];
    VkWriteDescriptorSet writes[kGpuConstantBufferSlots + 3 * kDrawSlots];
    uint32_t n = 0, nb = 0, ni = 0;
    for (uint32_t slot = 0; slot < kGpuConstantBufferSlots; ++slot)
        if (constants[slot])
        {
            bufferInfos[nb] = {constants[slot]->buffer, constants[slot]->Offset(), constants[slot]->m_desc.byteWidth};
            writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[n].dstSet = sets[0];
            writes[n].dstBinding = slot;
            writes[n].descriptorCount = 1;
            writes[n].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            writes[n].pBufferInfo = &bufferInfos[nb++];
            ++n;
        }
    for (uint32_t slot = 0; slot < kDrawSlots; ++slot)
    {
        if (views[slot])
        {
            // Images are read in the general layout, where they stay, so drawing into a texture
            // and then sampling it takes a barrier but no layout change.
            imageInfos[ni] = {VK_NULL_HANDLE, views[slot], VK_IMAGE_LAYOUT_GENERAL};
            writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[n].dstSet = sets[1];
            writes[n].dstBinding = slot;
            writes[n].descriptorCount = 1;
            writes[n].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
            writes[n].pImageInfo = &imageInfos[ni++];
            ++n;
        }
        if (buffers[slot])
        {
            VulkanBuffer* b = buffers[slot]->buffer;
            bufferInfos[nb] = {b->buffer, b->Offset(), b->m_desc.byteWidth};
            writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[n].dstSet = sets[1];
            writes[n].dstBinding = slot;
            writes[n].descriptorCount = 1;
            writes[n].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[n].pBufferInfo = &bufferInfos[nb++];
            ++n;
        }
        if (samplers[slot])
        {
            VkSampler sampler = SamplerFor(samplers[slot]);
            if (!sampler)
                return false;
            imageInfos[ni] = {sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
            writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[n].dstSet = sets[2];
            writes[n].dstBinding = slot;
            writes[n].descriptorCount = 1;
            writes[n].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
            writes[n].pImageInfo = &imageInfos[ni++];
            ++n;
        }
    }
    if (n)
        vkUpdateDescriptorSets(d, n, writes, 0, nullptr);

    uint32_t targets = 0;
    VkRenderingAttachmentInfo colour[kRenderTargets] = {};
    while (targets < kRenderTargets && m_rtvs[targets])
    {
        colour[targets] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        colour[targets].imageView = m_rtvs[targets]->view;
        colour[targets].imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        // The old content is loaded, because clears are commands of their own and a scope may be
        // closed and opened again between two draws into the same targets; the first draw must
        // survive that.
        colour[targets].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        colour[targets].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        ++targets;
    }
    VkRenderingAttachmentInfo depthAttachment = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    const VkImageView depthView = m_dsv ? m_dsv->view : VK_NULL_HANDLE;
    depthAttachment.imageView = depthView;
    depthAttachment.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    depthAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depthAttachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    const bool depthHasStencil = m_dsv && (m_dsv->image->format == VK_FORMAT_D24_UNORM_S8_UINT ||
                                           m_dsv->image->format == VK_FORMAT_D32_SFLOAT_S8_UINT);
    VkCommandBuffer cb = Commands();
    const uint32_t targetWidth = m_rtvs[0] ? m_rtvs[0]->width : m_dsv->width;
    const uint32_t targetHeight = m_rtvs[0] ? m_rtvs[0]->height : m_dsv->height;
    // Worked out after the sets and views are settled, since making an empty image or submitting
    // closes the scope that was open.
    bool sameTargets = m_renderingOpen && m_renderingDepth == depthView;
    // Slots past the last target have to match as null, so going from two targets to one opens a
    // new scope.
    for (uint32_t i = 0; i < kRenderTargets && sameTargets; ++i)
        sameTargets = m_renderingViews[i] == (i < targets ? colour[i].imageView : VK_NULL_HANDLE);
    if (!sameTargets)
    {
        // Closes the old scope and makes its writes visible before the new draw may sample them.
        // Draws that stay in one scope have no barrier between them.
        Barrier();
        VkRenderingInfo info = {VK_STRUCTURE_TYPE_RENDERING_INFO};
        info.renderArea = {{0, 0}, {targetWidth, targetHeight}};
        info.layerCount = 1;
        info.colorAttachmentCount = targets;
        info.pColorAttachments = colour;
        if (m_dsv)
        {
            info.pDepthAttachment = &depthAttachment;
            // The same attachment serves depth and stencil, as both lie in one image.
            if (depthHasStencil)
                info.pStencilAttachment = &depthAttachment;
        }
        vkCmdBeginRendering(cb, &info);
        m_renderingOpen = true;
        m_renderingDepth = depthView;
        for (uint32_t i = 0; i < kRenderTargets; ++i)
            m_renderingViews[i] = i < targets ? colour[i].imageView : VK_NULL_HANDLE;
    }
    // Dynamic state lives in the command buffer and is lost with it, so each full preparation sets
    // it again.
    vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, m_stencilRef);
    // Flipped so that the platform's clip space (y up) lands with its top on row 0.
    VkViewport vp = {m_viewport.topLeftX, m_viewport.topLeftY + m_viewport.height, m_viewport.width,
                     -m_viewport.height, m_viewport.minDepth, m_viewport.maxDepth};
    // A viewport 720 high at y 0 becomes y 720 with height -720, which puts clip-space y = 1 on
    // row 0 and y = -1 on row 720. The front-face choice in PipelineFor relies on this flip.
    vkCmdSetViewport(cb, 0, 1, &vp);
    VkRect2D scissor = {{0, 0}, {targetWidth, targetHeight}};
    GpuRasterizerDesc raster = {};
    if (m_rasterizer)
        m_rasterizer->GetDesc(&raster);
    // The rectangle counts only when the state asks for it. Without a rasterizer state the zeroed
    // description leaves it off, and the whole target is drawn.
    if (raster.scissorEnable && m_scissorCount)
    {
        // Vulkan takes no negative scissor offset. On a target 1280 wide, left -10 and right 2000
        // become 0 and 1280; a rectangle whose right lies before its left gets width 0 and draws
        // nothing.
        const int32_t left = std::max(m_scissor.left, 0), top = std::max(m_scissor.top, 0);
        const int32_t right = std::min(m_scissor.right, int32_t(targetWidth));
        const int32_t bottom = std::min(m_scissor.bottom, int32_t(targetHeight));
        scissor = {{left, top}, {uint32_t(std::max(right - left, 0)), uint32_t(std::max(bottom - top, 0))}};
    }
    vkCmdSetScissor(cb, 0, 1, &scissor);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p->pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p->layout, 0, 3, sets, 0, nullptr);
    for (uint32_t k = 0; k < m_inputLayout->ElementCount(); ++k)
    {
        uint32_t slot = m_inputLayout->Element(k).inputSlot;
        // Elements that share a slot bind it again with the same values; a slot without a buffer
        // is passed over.
        if (!m_vertexBuffers[slot])
            continue;
        VkDeviceSize offset = m_vertexBuffers[slot]->Offset() + m_offsets[slot];
        vkCmdBindVertexBuffers(cb, slot, 1, &m_vertexBuffers[slot]->buffer, &offset);
    }
    // Cleared at the very end: making an empty image above marks the state dirty by itself, and an
    // early return has to leave it dirty so that the next draw tries again.
    m_drawDirty = false;
    m_preparedEpoch = m_epoch;
    return true;
}

// Copies one whole subresource and picks the Vulkan command by what each side has: an image, or
// the mapped buffer of a staging texture. An index past either texture's list copies nothing.
void VulkanContext::CopySubresource(VulkanImage* d, uint32_t di, VulkanImage* s, uint32_t si)
{
    const VulkanImage::Layout* dl = d ? d->At(di) : nullptr;
    const VulkanImage::Layout* sl = s ? s->At(si) : nullptr;
    if (!dl || !sl)
        return;
    // The caller may release either texture right after the call; these references last until the
    // commands have run.
    Keep(d->self);
    Keep(s->self);
    // Tells Map that commands not yet submitted name this memory, so that mapping a staging
    // texture waits for them.
    d->copiedInEpoch = s->copiedInEpoch = m_epoch;
    VkCommandBuffer cb = Commands();
    // The smaller size in each direction: a 256 x 256 mip copied to a 128 x 64 one moves 128 x 64
    // texels from the origin.
    const VkExtent3D extent = {std::min(dl->width, sl->width), std::min(dl->height, sl->height), std::min(dl->slices, sl->slices)};
    Barrier();
    if (d->image && s->image)
    {
        VkImageCopy region = {};
        region.srcSubresource = s->Layers(*sl);
        region.dstSubresource = d->Layers(*dl);
        region.extent = extent;
        vkCmdCopyImage(cb, s->image, VK_IMAGE_LAYOUT_GENERAL, d->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    }
    else if (d->buffer && s->image)
    {
        VkBufferImageCopy region = {};
        region.bufferOffset = dl->offset;
        // The row length is in texels and counts whole blocks: a compressed mip 2 texels wide
        // names 4, which matches its row in the buffer.
        region.bufferRowLength = d->RowTexels(*dl);
        region.imageSubresource = s->Layers(*sl);
        region.imageExtent = extent;
        vkCmdCopyImageToBuffer(cb, s->image, VK_IMAGE_LAYOUT_GENERAL, d->buffer, 1, &region);
    }
    else if (d->image && s->buffer)
    {
        VkBufferImageCopy region = {};
        region.bufferOffset = sl->offset;
        region.bufferRowLength = s->RowTexels(*sl);
        region.imageSubresource = d->Layers(*dl);
        region.imageExtent = extent;
        vkCmdCopyBufferToImage(cb, s->buffer, d->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    }
    else if (d->buffer && s->buffer)
    {
        // Between two staging textures the packed bytes go over as one run, which presumes that
        // both subresources have the same row pitch and number of rows.
        const VkDeviceSize bytes = std::min(VkDeviceSize(dl->rowPitch) * dl->rows * dl->slices,
                                            VkDeviceSize(sl->rowPitch) * sl->rows * sl->slices);
        VkBufferCopy region = {sl->offset, dl->offset, bytes};
        vkCmdCopyBuffer(cb, s->buffer, d->buffer, 1, &region);
    }
    Barrier();
}

void VulkanContext::CopyTextureRegion(GpuResource* dst, uint32_t di, uint32_t x, uint32_t y, GpuResource* src, uint32_t si,
                                      const GpuRect& region)
{
    if (!dst || !src || dst->Dimension() != 1 || src->Dimension() != 1)
        return;
    VulkanImage* d = ImageOf(dst);
    VulkanImage* s = ImageOf(src);
    const VulkanImage::Layout* dl = d ? d->At(di) : nullptr;
    const VulkanImage::Layout* sl = s ? s->At(si) : nullptr;
    // Stricter than Vulkan, which would allow compatible formats: this takes images of one format
    // with a single sample each, and no staging textures.
    if (!dl || !sl || !d->image || !s->image || d->format != s->format || d->samples != 1 || s->samples != 1)
        return;
    // Empty and inverted regions are dropped before the conversion to unsigned below could turn a
    // negative size into a huge one.
    if (region.left < 0 || region.top < 0 || region.right <= region.left || region.bottom <= region.top)
        return;
    const uint32_t w = uint32_t(region.right - region.left), h = uint32_t(region.bottom - region.top);
    // There is no clipping: a region that leaves either mip by one texel copies nothing. With x
    // 100 and w 30 the destination has to be at least 130 wide.
    if (uint32_t(region.right) > sl->width || uint32_t(region.bottom) > sl->height || x + w > dl->width || y + h > dl->height)
        return;
    Keep(d->self);
    Keep(s->self);
    d->copiedInEpoch = s->copiedInEpoch = m_epoch;
    // The memory barriers on both sides order the copy after the draws that wrote the source and
    // before the draws that test against the destination; images stay in the general layout.
    Barrier();
    VkImageCopy copy = {};
    copy.srcSubresource = s->Layers(*sl);
    copy.dstSubresource = d->Layers(*dl);
    copy.srcOffset = {region.left, region.top, 0};
    copy.dstOffset = {int32_t(x), int32_t(y), 0};
    copy.extent = {w, h, 1};
    vkCmdCopyImage(Commands(), s->image, VK_IMAGE_LAYOUT_GENERAL, d->image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    Barrier();
}

void VulkanContext::CopyResource(GpuResource* dst, GpuResource* src)
{
    if (!dst || !src || dst->Dimension() != src->Dimension())
        return;
    if (dst->Dimension() == 0)
    {
        Keep(dst);
        Keep(src);
        VkCommandBuffer cb = Commands();
        Barrier();
        auto* d = static_cast<VulkanBuffer*>(dst);
        auto* s = static_cast<VulkanBuffer*>(src);
        // Copies between the current copies of the two buffers, over the shorter length. For a
        // dynamic buffer that is the copy chosen by its last discard map.
        VkBufferCopy region = {s->Offset(), d->Offset(), std::min(d->m_desc.byteWidth, s->m_desc.byteWidth)};
        vkCmdCopyBuffer(cb, s->buffer, d->buffer, 1, &region);
        Barrier();
        return;
    }
    VulkanImage* d = ImageOf(dst);
    VulkanImage* s = ImageOf(src);
    // Pairs subresources by number, so both textures should have the same mip count: with 3 mips
    // on one side and 4 on the other, number 3 is layer 1's first mip on one and layer 0's last on
    // the other. Surplus entries of the longer list are left out.
    const uint32_t n = uint32_t(std::min(d->subresources.size(), s->subresources.size()));
    for (uint32_t i = 0; i < n; ++i)
        CopySubresource(d, i, s, i);
}

void VulkanContext::ResolveSubresource(GpuResource* dst, uint32_t, GpuResource* src, uint32_t, uint32_t)
{
    if (!dst || !src || dst->Dimension() != 1 || src->Dimension() != 1)
        return;
    auto* d = static_cast<VulkanTexture*>(dst);
    auto* s = static_cast<VulkanTexture*>(src);
    if (!d->image || !s->image)
        return;
    Keep(d);
    Keep(s);
    d->copiedInEpoch = s->copiedInEpoch = m_epoch;
    Barrier();
    VkImageResolve region = {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {d->m_desc.width, d->m_desc.height, 1};
    vkCmdResolveImage(Commands(), s->image, VK_IMAGE_LAYOUT_GENERAL, d->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    Barrier();
}

void VulkanContext::ClearRenderTarget(GpuResource* texture, const float colour[4])
{
    if (!texture || texture->Dimension() != 1)
        return;
    auto* t = static_cast<VulkanTexture*>(texture);
    if (!t->image || t->aspect != VK_IMAGE_ASPECT_COLOR_BIT)
        return;
    Keep(t);
    // The clear is a transfer command that Vulkan does not allow inside rendering; this barrier
    // closes an open scope and orders the clear after earlier draws.
    Barrier();
    VkClearColorValue value;
    std::memcpy(value.float32, colour, sizeof value.float32);
    VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(Commands(), t->image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    Barrier();
}

void VulkanContext::ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    auto* v = static_cast<VulkanDsv*>(view);
    VulkanImage* t = v ? v->image : nullptr;
    if (!t || !t->image || !(flags & (kGpuClear_Depth | kGpuClear_Stencil)))
        return;
    Keep(v->resource);
    // The whole view: one mip and one layer of a depth image; stencil only where the format has it.
    const bool hasStencil = t->format == VK_FORMAT_D24_UNORM_S8_UINT || t->format == VK_FORMAT_D32_SFLOAT_S8_UINT;
    VkImageAspectFlags aspect = 0;
    if (flags & kGpuClear_Depth)
        aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    // Stencil asked of a depth-only format is dropped. If nothing else was asked for, the mask
    // stays empty, which Vulkan does not accept, so the call returns below.
    if ((flags & kGpuClear_Stencil) && hasStencil)
        aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    if (!aspect)
        return;
    Barrier();
    VkClearDepthStencilValue value = {depth, stencil};
    VkImageSubresourceRange range = {aspect, v->mip, 1, v->layer, 1};
    vkCmdClearDepthStencilImage(Commands(), t->image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    Barrier();
}

// Writes one subresource in command order. data is read before the call returns, but a buffer or
// image changes when the recorded commands run, so draws recorded earlier still see the old
// content. A staging texture is written directly, after a Submit. A buffer is replaced whole, so
// data must hold byteWidth bytes.
void VulkanContext::UpdateSubresource(GpuResource* dst, uint32_t index, const void* data, uint32_t rowPitch,
                                      uint32_t depthPitch)
{
    m_drawDirty = true;
    if (!dst || !data || (dst->Dimension() == 0 && index != 0))
        return;
    Keep(dst);
    // The bytes go through an upload buffer that lives until the submission ran.
    GpuBufferDesc desc = {};
    desc.usage = kGpuUsage_STAGING;
    if (dst->Dimension() == 0)
    {
        auto* d = static_cast<VulkanBuffer*>(dst);
        desc.byteWidth = d->m_desc.byteWidth;
        // Small updates travel inside the command stream.
        if (desc.byteWidth <= 65536 && desc.byteWidth % 4 == 0)
        {
            // The two bounds of this branch are Vulkan's own for vkCmdUpdateBuffer: at most 65536
            // bytes, in multiples of 4. A buffer of 100 bytes comes this way and one of 102 goes
            // through an upload buffer.
            Barrier();
            vkCmdUpdateBuffer(Commands(), d->buffer, d->Offset(), desc.byteWidth, data);
            Barrier();
            return;
        }
        GpuBuffer* upload = nullptr;
        GpuSubresourceData init = {data, 0, 0};
        if (!GpuSucceeded(m_device->CreateBuffer(&desc, &init, &upload)))
            return;
        VkBufferCopy region = {0, d->Offset(), desc.byteWidth};
        Barrier();
        vkCmdCopyBuffer(Commands(), static_cast<VulkanBuffer*>(upload)->buffer, d->buffer, 1, &region);
        Barrier();
        // Hands over the reference that CreateBuffer returned; Submit releases it after the copy
        // has run.
        KeepUntilFlushed(static_cast<VulkanBuffer*>(upload));
        return;
    }
    VulkanImage* d = ImageOf(dst);
    const VulkanImage::Layout* l = d ? d->At(index) : nullptr;
    if (!l)
        return;
    // Rows of every depth slice, packed; the source's slices lie depthPitch apart (rows apart when 0).
    const size_t sliceBytes = size_t(l->rowPitch) * l->rows;
    const size_t fromSlice = depthPitch ? depthPitch : size_t(rowPitch) * l->rows;
    // Goes row by row because the pitches may differ: with a packed pitch of 20 and a source pitch
    // of 32, it takes 20 bytes out of each 32.
    auto pack = [&](uint8_t* to) {
        for (uint32_t z = 0; z < l->slices; ++z)
            for (uint32_t row = 0; row < l->rows; ++row)
                std::memcpy(to + z * sliceBytes + size_t(row) * l->rowPitch,
                            static_cast<const uint8_t*>(data) + z * fromSlice + size_t(row) * rowPitch,
                            std::min(l->rowPitch, rowPitch));
    };
    if (!d->image)
    {
        if (!d->memory.mapped)
            return;
        // Recorded copies may still read or write this memory, so they finish first.
        Submit();
        pack(static_cast<uint8_t*>(d->memory.mapped) + l->offset);
        return;
    }
    desc.byteWidth = uint32_t(sliceBytes * l->slices);
    GpuBuffer* upload = nullptr;
    if (!desc.byteWidth || !GpuSucceeded(m_device->CreateBuffer(&desc, nullptr, &upload)))
        return;
    auto* u = static_cast<VulkanBuffer*>(upload);
    pack(static_cast<uint8_t*>(u->memory.mapped));
    VkBufferImageCopy region = {};
    // Row length and image height stay 0, which tells Vulkan that the rows are tightly packed, as
    // pack has laid them out.
    region.imageSubresource = d->Layers(*l);
    region.imageExtent = {l->width, l->height, l->slices};
    Barrier();
    vkCmdCopyBufferToImage(Commands(), u->buffer, d->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    Barrier();
    KeepUntilFlushed(u);
}

// Writes a rectangle of one mip. data points at the rectangle's first texel, not at the texture's,
// with rowPitch bytes between its rows. A rectangle that does not fit the mip is ignored and not
// clipped.
void VulkanContext::UpdateSubresourceRegion(GpuResource* dst, uint32_t index, const GpuRect& r, const void* data,
                                            uint32_t rowPitch)
{
    m_drawDirty = true;
    if (!dst || dst->Dimension() != 1 || !data)
        return;
    VulkanImage* d = ImageOf(dst);
    const VulkanImage::Layout* l = d ? d->At(index) : nullptr;
    uint32_t blockWidth = 1;
    const uint32_t texel = d ? VulkanTexelBytes(d->texelFormat, &blockWidth) : 0;
    // The block-width test shuts out compressed formats, whose rectangles would have to keep to
    // block edges; the byte arithmetic below counts single texels.
    if (!l || l->slices != 1 || blockWidth != 1 || texel == 0 || d->samples > 1 || r.left < 0 || r.top < 0 ||
        r.right <= r.left || r.bottom <= r.top || uint32_t(r.right) > l->width || uint32_t(r.bottom) > l->height)
        return;
    Keep(dst);
    // Left 8, top 4, right 24 and bottom 8 in a 4-byte format make 16 x 4 texels, 64 bytes a row
    // and an upload of 256 bytes.
    const uint32_t width = uint32_t(r.right - r.left), height = uint32_t(r.bottom - r.top);
    const size_t rowBytes = size_t(width) * texel;
    auto pack = [&](uint8_t* to, size_t toPitch) {
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(to + row * toPitch, static_cast<const uint8_t*>(data) + size_t(row) * rowPitch, rowBytes);
    };
    if (!d->image)
    {
        if (!d->memory.mapped)
            return;
        Submit();
        // Start of the rectangle inside the packed mip: with left 8, top 4, 4-byte texels and a
        // pitch of 1024, it lies 4 x 1024 + 8 x 4 = 4128 bytes in.
        pack(static_cast<uint8_t*>(d->memory.mapped) + l->offset + size_t(r.top) * l->rowPitch + size_t(r.left) * texel,
             l->rowPitch);
        return;
    }
    // Only the region's rows travel, through an upload buffer that lives until the submission ran.
    GpuBufferDesc desc = {};
    desc.usage = kGpuUsage_STAGING;
    desc.byteWidth = uint32_t(rowBytes * height);
    GpuBuffer* upload = nullptr;
    if (!GpuSucceeded(m_device->CreateBuffer(&desc, nullptr, &upload)))
        return;
    auto* u = static_cast<VulkanBuffer*>(upload);
    pack(static_cast<uint8_t*>(u->memory.mapped), rowBytes);
    VkBufferImageCopy region = {};
    region.imageSubresource = d->Layers(*l);
    region.imageOffset = {r.left, r.top, 0};
    region.imageExtent = {width, height, 1};
    Barrier();
    vkCmdCopyBufferToImage(Commands(), u->buffer, d->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    Barrier();
    KeepUntilFlushed(u);
}

// The order is fixed. The context's destructor submits and destroys objects on m_device, so it
// goes first, then the device, and the use of the instance last, since the driver may be unloaded
// with it. Members that a failed Init did not reach are null and skipped.
VulkanDevice::~VulkanDevice()
{
    if (m_context)
        m_context->Release();
    if (m_device)
    {
        vkDeviceWaitIdle(m_device);
        vkDestroyDevice(m_device, nullptr);
    }
    ReleaseVulkanInstance();
}

// Picks a queue family, makes the device with the features and the extension it finds, and then
// the immediate context. After a failure the caller releases the device, and the destructor undoes
// what was made.
GpuResult VulkanDevice::Init()
{
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(m_physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(m_physical, &families, props.data());
    bool found = false;
    // Takes the first family that does both graphics and compute, because the one queue runs
    // draws, dispatches and copies alike; Vulkan lets such a family do transfers as well.
    for (uint32_t i = 0; i < families && !found; ++i)
        if ((props[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) == (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT))
        {
            m_family = i;
            found = true;
        }
    if (!found)
        return kGpuUnsupported;
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queue = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = m_family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    // Shaders compiled for Vulkan 1.3 may size their groups by constant ids (maintenance4); draws
    // render without render-pass objects (dynamic rendering).
    VkPhysicalDeviceVulkan13Features supported13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 supported = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(m_physical, &properties);
    // The 1.3 structure may be chained only for a device that knows it. For an older one
    // supported13 keeps its zeros, so both features stay off.
    if (properties.apiVersion >= VK_API_VERSION_1_3)
    {
        supported.pNext = &supported13;
        vkGetPhysicalDeviceFeatures2(m_physical, &supported);
    }
    VkPhysicalDeviceVulkan13Features enabled13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Turns on the two features in use, each only where it is supported: asking for a missing one
    // makes vkCreateDevice fail.
    enabled13.maintenance4 = supported13.maintenance4;
    enabled13.dynamicRendering = supported13.dynamicRendering;
    VkDeviceCreateInfo info = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    if (properties.apiVersion >= VK_API_VERSION_1_3)
        info.pNext = &enabled13;
    VkPhysicalDeviceFeatures core = {};
    vkGetPhysicalDeviceFeatures(m_physical, &core);
    VkPhysicalDeviceFeatures enabledCore = {};
    // BeginQueryIn asks for exact counts by m_preciseOcclusion, which has to agree with what is
    // enabled here.
    enabledCore.occlusionQueryPrecise = core.occlusionQueryPrecise;
    m_preciseOcclusion = core.occlusionQueryPrecise == VK_TRUE;
    info.pEnabledFeatures = &enabledCore;
    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(m_physical, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensions(extensionCount);
    vkEnumerateDeviceExtensionProperties(m_physical, nullptr, &extensionCount, extensions.data());
    const char* swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    for (const VkExtensionProperties& e : extensions)
        if (std::strcmp(e.extensionName, swapchain) == 0)
        {
            // The address of the local swapchain goes into info, so it must live until
            // vkCreateDevice has run. Without the extension m_canPresent stays false and
            // CreateSwapChain makes off-screen chains.
            info.enabledExtensionCount = 1;
            info.ppEnabledExtensionNames = &swapchain;
            m_canPresent = true;
        }
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    GpuPlatform::EnterDriverScope();
    VkResult r = vkCreateDevice(m_physical, &info, nullptr, &m_device);
    GpuPlatform::LeaveDriverScope();
    if (r != VK_SUCCESS)
        return FromVk(r);
    vkGetDeviceQueue(m_device, m_family, 0, &m_queue);
    vkGetPhysicalDeviceMemoryProperties(m_physical, &m_memory);
    m_context = new VulkanContext(this);
    return m_context->Init();
}

GpuResult VulkanDevice::CreateQuery(const GpuQueryDesc* d, GpuQuery** q)
{
    if (q)
        *q = nullptr;
    if (!d || !q)
        return kGpuInvalidArg;
    VkQueryPool pool = VK_NULL_HANDLE;
    if (d->query == kGpuQuery_OCCLUSION)
    {
        VkQueryPoolCreateInfo info = {VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        info.queryType = VK_QUERY_TYPE_OCCLUSION;
        info.queryCount = 1;
        if (VkResult r = vkCreateQueryPool(m_device, &info, nullptr, &pool); r != VK_SUCCESS)
            return FromVk(r);
    }
    *q = new VulkanQuery(*d, m_device, pool);
    return kGpuOk;
}

void VulkanDevice::GetImmediateContext(GpuContext** c)
{
    // The caller receives a reference of its own to release; the device keeps the one from Init.
    m_context->AddRef();
    *c = m_context;
}

bool VulkanDevice::Allocate(const VkMemoryRequirements& req, bool hostVisible, VulkanMemory* out)
{
    const VkMemoryPropertyFlags wanted =
        hostVisible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // The first pass takes memory types with the wanted properties. The second, which only
    // device-local requests complete, takes any type the resource allows, so an image can end up
    // in system memory when device memory is full.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < m_memory.memoryTypeCount; ++i)
        {
            // Bit i of memoryTypeBits is set when type i suits the resource: a value of 6 allows
            // types 1 and 2.
            if (!(req.memoryTypeBits & (1u << i)))
                continue;
            // Device-local memory is a preference; processor-visible memory is a must.
            if (pass == 0 && (m_memory.memoryTypes[i].propertyFlags & wanted) != wanted)
                continue;
            // A buffer that the processor cannot map would be of no use to the callers, so there
            // is nothing to fall back on.
            if (pass == 1 && hostVisible)
                return false;
            VkMemoryAllocateInfo alloc = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
            alloc.allocationSize = req.size;
            alloc.memoryTypeIndex = i;
            // A failed allocation, such as one from a full heap, moves on to the next type.
            if (vkAllocateMemory(m_device, &alloc, nullptr, &out->memory) != VK_SUCCESS)
                continue;
            if (hostVisible && vkMapMemory(m_device, out->memory, 0, VK_WHOLE_SIZE, 0, &out->mapped) != VK_SUCCESS)
            {
                // Leaves *out without memory, so the owner's destructor does not free it a second
                // time.
                vkFreeMemory(m_device, out->memory, nullptr);
                out->memory = VK_NULL_HANDLE;
                return false;
            }
            return true;
        }
    return false;
}

GpuResult VulkanDevice::CreateBuffer(const GpuBufferDesc* desc, const GpuSubresourceData* initial, GpuBuffer** out)
{
    if (out)
        *out = nullptr;
    // Immutable content has to come with the creation, so a missing initial is refused.
    if (!desc || !out || desc->byteWidth == 0 || (desc->usage == kGpuUsage_IMMUTABLE && !initial))
        return kGpuInvalidArg;
    auto* b = new VulkanBuffer(m_device, *desc);
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(m_physical, &props);
    // Each copy may be bound as a uniform or storage buffer at its own offset, so the copies are
    // spaced by the larger of the two alignments. Both are powers of two, so the larger satisfies
    // both. At 256, a buffer of 100 bytes gets a stride of 256 and one of 300 gets 512.
    const VkDeviceSize align = std::max<VkDeviceSize>(props.limits.minUniformBufferOffsetAlignment,
                                                      props.limits.minStorageBufferOffsetAlignment);
    b->slotStride = (VkDeviceSize(desc->byteWidth) + align - 1) / align * align;
    // Aims at 4 MiB of copies, within 1 to 1024: a stride of 256 would allow 16384 and gets 1024,
    // 64 KiB gets 64, and 8 MiB gets 1, for which Map submits and waits instead of moving on.
    if (desc->usage == kGpuUsage_DYNAMIC)
        b->ringSlots = uint32_t(std::clamp<VkDeviceSize>((4u << 20) / b->slotStride, 1, 1024));
    VkBufferCreateInfo info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = b->slotStride * b->ringSlots;
    // These usages are given whatever the bind flags say, so a buffer can be bound in any role the
    // context offers.
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(m_device, &info, nullptr, &b->buffer);
    VkMemoryRequirements req = {};
    if (r == VK_SUCCESS)
        vkGetBufferMemoryRequirements(m_device, b->buffer, &req);
    // Buffers stay processor-visible: maps and initial data write them in place.
    if (r != VK_SUCCESS || !Allocate(req, true, &b->memory) ||
        vkBindBufferMemory(m_device, b->buffer, b->memory.memory, 0) != VK_SUCCESS)
    {
        // Undoes the half-made buffer through its destructor. A failed vkCreateBuffer passes its
        // own error on; a failed allocation or binding reads as out of memory.
        b->Release();
        return r != VK_SUCCESS ? FromVk(r) : kGpuOutOfMemory;
    }
    // Goes into copy 0, the current one of a new buffer. byteWidth bytes are read from sysMem.
    if (initial && initial->sysMem)
        std::memcpy(b->memory.mapped, initial->sysMem, desc->byteWidth);
    *out = b;
    return kGpuOk;
}

GpuResult VulkanDevice::MakeImage(VulkanImage* t, GpuResource* self, uint32_t usage, uint32_t bindFlags,
                                  const GpuSubresourceData* initial)
{
    // The caller has filled in the sizes and the volume flag. The total is used for staging
    // textures; an image's size comes from the driver.
    const VkDeviceSize bytes = t->Plan(t->texelFormat, t->width, t->height, t->depth, t->mips, t->layers, t->volume);
    // Depth alone, even for a combined format, since a view that shaders sample must name a single
    // aspect. Clears and layout changes add stencil themselves.
    if (IsDepthVk(t->format))
        t->aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    VkResult r;
    // A staging texture has mapped memory and no image: maps and copies work on it, while the view
    // creators refuse it.
    if (usage == kGpuUsage_STAGING)
    {
        VkBufferCreateInfo info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = bytes;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        r = vkCreateBuffer(m_device, &info, nullptr, &t->buffer);
        VkMemoryRequirements req = {};
        if (r == VK_SUCCESS)
            vkGetBufferMemoryRequirements(m_device, t->buffer, &req);
        if (r != VK_SUCCESS || !Allocate(req, true, &t->memory) ||
            vkBindBufferMemory(m_device, t->buffer, t->memory.memory, 0) != VK_SUCCESS)
            return r != VK_SUCCESS ? FromVk(r) : kGpuOutOfMemory;
    }
    else
    {
        VkImageCreateInfo info = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
        // Vulkan demands this flag for cube views, and the next one for views of a volume's slices
        // as render targets.
        if (t->cube)
            info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
        if (t->volume)
            info.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
        info.imageType = t->volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
        info.format = t->format;
        info.extent = {t->width, t->height, t->volume ? t->depth : 1};
        info.mipLevels = t->mips;
        info.arrayLayers = t->layers;
        info.samples = VkSampleCountFlagBits(t->samples);
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Images get both transfer usages for clears, copies, resolves and uploads. The other
        // usages follow the bind flags, so a texture has to be created with the flags of each
        // later use.
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        if (bindFlags & kGpuBind_ShaderResource)
            info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        if (bindFlags & kGpuBind_RenderTarget)
            info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        if (bindFlags & kGpuBind_DepthStencil)
            info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        if (bindFlags & kGpuBind_UnorderedAccess)
            info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        r = vkCreateImage(m_device, &info, nullptr, &t->image);
        VkMemoryRequirements req = {};
        if (r == VK_SUCCESS)
            vkGetImageMemoryRequirements(m_device, t->image, &req);
        if (r != VK_SUCCESS || !Allocate(req, false, &t->memory) ||
            vkBindImageMemory(m_device, t->image, t->memory.memory, 0) != VK_SUCCESS)
            return r != VK_SUCCESS ? FromVk(r) : kGpuOutOfMemory;
        // Every image lives in the general layout from here on.
        VkImageMemoryBarrier b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        // UNDEFINED lets the driver drop the old content, which is right for memory that has none
        // yet.
        b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = t->image;
        // Layouts cover both aspects of a combined depth-stencil format.
        VkImageAspectFlags layoutAspect = t->aspect;
        if (t->format == VK_FORMAT_D24_UNORM_S8_UINT || t->format == VK_FORMAT_D32_SFLOAT_S8_UINT)
            layoutAspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
        b.subresourceRange = {layoutAspect, 0, t->mips, 0, t->layers};
        // An image made between draws: its layout change cannot sit inside their rendering scope.
        m_context->EndRenderingScope();
        // The change is recorded and not run at once; it takes effect in command order, ahead of
        // whatever uses the image later.
        vkCmdPipelineBarrier(m_context->Commands(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &b);
        // The recorded barrier names the image: it lives until that submission ran.
        m_context->Keep(self);
    }
    // Comes after the layout change, because the uploads expect the general layout. initial needs
    // one entry per subresource in Plan's order; an entry with null sysMem leaves its subresource
    // unwritten.
    for (uint32_t i = 0; initial && i < t->subresources.size(); ++i)
        if (initial[i].sysMem)
            m_context->UpdateSubresource(self, i, initial[i].sysMem, initial[i].sysMemPitch, initial[i].sysMemSlicePitch);
    return kGpuOk;
}

GpuResult VulkanDevice::CreateTexture2D(const GpuTexture2DDesc* desc, const GpuSubresourceData* initial, GpuTexture2D** out)
{
    if (out)
        *out = nullptr;
    if (!desc || !out || !desc->width || !desc->height)
        return kGpuInvalidArg;
    VkFormat format = VulkanImageFormat(desc->format, desc->bindFlags);
    uint32_t blockWidth = 1;
    const uint32_t bytes = VulkanTexelBytes(desc->format, &blockWidth);
    const uint32_t samples = std::max(1u, desc->sampleCount);
    // Vulkan allows a multisampled image one mip, so more are refused here.
    if (format == VK_FORMAT_UNDEFINED || !bytes || (samples > 1 && desc->mipLevels > 1))
        return kGpuInvalidArg;
    auto* t = new VulkanTexture(m_device, *desc);
    t->format = format;
    t->texelFormat = desc->format;
    t->width = desc->width;
    t->height = desc->height;
    t->mips = std::max(1u, desc->mipLevels);
    t->layers = std::max(1u, desc->arraySize);
    t->samples = samples;
    // Vulkan wants cube-compatible images square, with at least 6 layers. With 12 layers the
    // texture is a cube array, with 5 the flag is dropped and it is a plain 2D array.
    t->cube = (desc->miscFlags & kGpuMisc_TextureCube) && t->layers % 6 == 0 && t->width == t->height;
    // On success the caller receives the object's first reference; on failure releasing it
    // destroys what MakeImage got done.
    if (GpuResult r = MakeImage(t, t, desc->usage, desc->bindFlags, initial); !GpuSucceeded(r))
    {
        t->Release();
        return r;
    }
    *out = t;
    return kGpuOk;
}

GpuResult VulkanDevice::CreateTexture3D(const GpuTexture3DDesc* desc, const GpuSubresourceData* initial, GpuTexture3D** out)
{
    if (out)
        *out = nullptr;
    if (!desc || !out || !desc->width || !desc->height || !desc->depth)
        return kGpuInvalidArg;
    VkFormat format = VulkanFormat(desc->format);
    uint32_t blockWidth = 1;
    // Depth formats are refused, as volumes cannot serve as depth targets.
    if (format == VK_FORMAT_UNDEFINED || !VulkanTexelBytes(desc->format, &blockWidth) || IsDepthVk(format))
        return kGpuInvalidArg;
    auto* t = new VulkanVolume(m_device, *desc);
    t->format = format;
    t->texelFormat = desc->format;
    t->width = desc->width;
    t->height = desc->height;
    t->depth = desc->depth;
    t->mips = std::max(1u, desc->mipLevels);
    // Set before MakeImage, whose Plan then counts depth slices for each mip and whose image is
    // three-dimensional.
    t->volume = true;
    if (GpuResult r = MakeImage(t, t, desc->usage, desc->bindFlags, initial); !GpuSucceeded(r))
    {
        t->Release();
        return r;
    }
    *out = t;
    return kGpuOk;
}

GpuResult VulkanDevice::CheckFormatSupport(uint32_t format, uint32_t* support)
{
    *support = 0;
    VkFormat vk = VulkanFormat(format);
    if (vk == VK_FORMAT_UNDEFINED)
        return kGpuFail;
    VkFormatProperties p = {};
    vkGetPhysicalDeviceFormatProperties(m_physical, vk, &p);
    // The features of optimal tiling are the ones that matter, since MakeImage uses it for each
    // image.
    const VkFormatFeatureFlags o = p.optimalTilingFeatures;
    uint32_t s = 0;
    if (o & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)
        s |= kGpuFormatSupport_Texture2D | kGpuFormatSupport_TextureCube | kGpuFormatSupport_ShaderLoad | kGpuFormatSupport_Mip;
    if (o & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)
        s |= kGpuFormatSupport_ShaderSample;
    if (o & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)
        s |= kGpuFormatSupport_RenderTarget;
    if (o & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT)
        s |= kGpuFormatSupport_Blendable;
    if (o & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
        s |= kGpuFormatSupport_DepthStencil;
    if (o & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)
        s |= kGpuFormatSupport_TypedUnorderedAccess;
    if (p.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT)
        s |= kGpuFormatSupport_VertexBuffer;
    if (p.bufferFeatures & VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT)
        s |= kGpuFormatSupport_Buffer;
    // Vulkan has no feature bit for index buffers; these two are the index sizes that
    // IASetIndexBuffer knows.
    if (vk == VK_FORMAT_R16_UINT || vk == VK_FORMAT_R32_UINT)
        s |= kGpuFormatSupport_IndexBuffer;
    uint32_t levels = 0;
    // Multisampling is reported when 2 samples work. Resolving is added for colour formats alone,
    // as ResolveSubresource works on the colour aspect.
    if ((s & (kGpuFormatSupport_RenderTarget | kGpuFormatSupport_DepthStencil)) &&
        GpuSucceeded(CheckMultisampleQualityLevels(format, 2, &levels)) && levels)
        s |= kGpuFormatSupport_MultisampleRenderTarget | kGpuFormatSupport_MultisampleLoad |
             ((s & kGpuFormatSupport_RenderTarget) ? kGpuFormatSupport_MultisampleResolve : 0);
    *support = s;
    return kGpuOk;
}

GpuResult VulkanDevice::CheckMultisampleQualityLevels(uint32_t format, uint32_t samples, uint32_t* levels)
{
    *levels = 0;
    VkFormat vk = VulkanFormat(format);
    if (vk == VK_FORMAT_UNDEFINED || samples == 0 || samples > 64)
        return kGpuInvalidArg;
    // Vulkan counts only powers of two; the others have no quality level.
    if (samples & (samples - 1))
        return kGpuOk;
    VkImageUsageFlags usage = IsDepthVk(vk) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // sampleCounts is a mask whose bit values equal the counts, so samples can be tested against
    // it directly: 4 samples test the value 4. A format and usage the driver refuses gives 0
    // levels and not an error.
    VkImageFormatProperties p = {};
    if (vkGetPhysicalDeviceImageFormatProperties(m_physical, vk, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0, &p) !=
        VK_SUCCESS)
        return kGpuOk;
    *levels = (p.sampleCounts & samples) ? 1 : 0;
    return kGpuOk;
}

// A swap chain without a window: its back buffer only.
class VulkanOffscreenSwapChain final : public GpuSwapChain
{
public:
    VulkanOffscreenSwapChain(VulkanDevice* device, const GpuSwapChainDesc& desc) : m_device(device), m_desc(desc) {}
    ~VulkanOffscreenSwapChain() override { GpuSafeRelease(m_buffer); }
    GpuResult Make() { return GpuMakeSwapChainBuffer(m_device, m_desc, &m_buffer); }
    GpuResult GetBuffer(uint32_t index, GpuTexture2D** out) override { return GpuGetSwapChainBuffer(m_buffer, index, out); }
    // Flush waits until the frame's commands have run, so when Present returns the back buffer is
    // finished. Both arguments are ignored.
    GpuResult Present(uint32_t, uint32_t) override
    {
        GpuContext* context = nullptr;
        m_device->GetImmediateContext(&context);
        context->Flush();
        context->Release();
        return kGpuOk;
    }
    GpuResult ResizeBuffers(uint32_t width, uint32_t height) override
    {
        m_desc.width = width;
        m_desc.height = height;
        return Make();
    }

private:
    VulkanDevice* m_device;  // the device outlives its swap chains
    GpuSwapChainDesc m_desc;
    GpuTexture2D* m_buffer = nullptr;
};

// The back buffer is an image of its own; Present blits it into the acquired window image.
class VulkanSwapChain final : public GpuSwapChain
{
public:
    VulkanSwapChain(VulkanDevice* device, const GpuSwapChainDesc& desc) : m_device(device), m_desc(desc) {}
    ~VulkanSwapChain() override
    {
        VkDevice d = m_device->m_device;
        // The window's images and the fence may not be destroyed while the device still uses them.
        vkDeviceWaitIdle(d);
        GpuSafeRelease(m_buffer);
        // Vulkan wants the swap chain destroyed before its surface. The instance is still there,
        // because the device holds a use of it.
        if (m_swapchain)
            vkDestroySwapchainKHR(d, m_swapchain, nullptr);
        if (m_surface)
            vkDestroySurfaceKHR(g_vkShared.instance, m_surface, nullptr);
        vkDestroyFence(d, m_acquired, nullptr);
    }

    GpuResult Make()
    {
        VkDevice d = m_device->m_device;
        // Each failure in here returns with the objects made so far in their members;
        // CreateSwapChain then releases the chain and the destructor clears them away.
        m_surface = KestroCreateVulkanSurface(g_vkShared.instance, m_desc.window);
        if (!m_surface)
            return kGpuInvalidArg;
        VkBool32 supported = VK_FALSE;
        // The queue family was chosen without regard to a window, so it may turn out unable to
        // present to this one.
        vkGetPhysicalDeviceSurfaceSupportKHR(m_device->m_physical, m_device->m_family, m_surface, &supported);
        if (!supported)
            return kGpuUnsupported;
        VkFenceCreateInfo fence = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        if (vkCreateFence(d, &fence, nullptr, &m_acquired) != VK_SUCCESS)
            return kGpuOutOfMemory;
        return Build();
    }

    // Makes the window's images and the back buffer, first for Make and again for each resize,
    // which waits for the device beforehand.
    GpuResult Build()
    {
        VkDevice d = m_device->m_device;
        VkSurfaceCapabilitiesKHR caps;
        VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_device->m_physical, m_surface, &caps);
        if (r != VK_SUCCESS)
            return FromVk(r);
        uint32_t n = 0;
        vkGetPhysicalDeviceSurfaceFormatsKHR(m_device->m_physical, m_surface, &n, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(n);
        vkGetPhysicalDeviceSurfaceFormatsKHR(m_device->m_physical, m_surface, &n, formats.data());
        if (formats.empty())
            return kGpuUnsupported;
        // Falls back on the first format listed. The loop does not stop at a match, so the last
        // 8-bit UNORM format wins; with UNORM on both sides the blit does no sRGB conversion.
        VkSurfaceFormatKHR chosen = formats[0];
        for (const VkSurfaceFormatKHR& f : formats)
            if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM)
                chosen = f;
        // A width of 0xFFFFFFFF means that the window leaves the size to the swap chain. Otherwise
        // the window's own size is binding, and Present scales the back buffer to it.
        m_extent = caps.currentExtent.width != 0xFFFFFFFFu ? caps.currentExtent
                                                           : VkExtent2D{m_desc.width, m_desc.height};
        VkSwapchainCreateInfoKHR info = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
        info.surface = m_surface;
        // At least 2 images and at least what the surface needs; a maxImageCount of 0 means no
        // limit. bufferCount 4 on a surface that takes 2 to 3 asks for 3.
        info.minImageCount = std::max(caps.minImageCount, std::max(2u, m_desc.bufferCount));
        if (caps.maxImageCount)
            info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
        info.imageFormat = chosen.format;
        info.imageColorSpace = chosen.colorSpace;
        info.imageExtent = m_extent;
        info.imageArrayLayers = 1;
        // Present blits into these images and nothing renders to them.
        info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = caps.currentTransform;
        info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        // FIFO is the mode that Vulkan guarantees for each surface. It shows images at the
        // vertical blank, whatever arguments Present is given.
        info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
        info.clipped = VK_TRUE;
        // Passing the old chain lets the driver reuse its resources. The call retires it even when
        // it fails, so it is destroyed in either case.
        info.oldSwapchain = m_swapchain;
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        r = vkCreateSwapchainKHR(d, &info, nullptr, &swapchain);
        if (m_swapchain)
            vkDestroySwapchainKHR(d, m_swapchain, nullptr);
        m_swapchain = swapchain;
        if (r != VK_SUCCESS)
            return FromVk(r);
        n = 0;
        // Asks for the number first and then for the images. They belong to the swap chain, so
        // nothing here destroys them one by one.
        vkGetSwapchainImagesKHR(d, m_swapchain, &n, nullptr);
        m_images.resize(n);
        vkGetSwapchainImagesKHR(d, m_swapchain, &n, m_images.data());
        return GpuMakeSwapChainBuffer(m_device, m_desc, &m_buffer);
    }

    GpuResult GetBuffer(uint32_t index, GpuTexture2D** out) override
    {
        return GpuGetSwapChainBuffer(m_buffer, index, out);
    }

    GpuResult Present(uint32_t, uint32_t) override;

    GpuResult ResizeBuffers(uint32_t width, uint32_t height) override
    {
        vkDeviceWaitIdle(m_device->m_device);
        m_desc.width = width;
        m_desc.height = height;
        return Build();
    }

private:
    VulkanDevice* m_device;  // outlives its swap chains
    GpuSwapChainDesc m_desc;
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    VkFence m_acquired = VK_NULL_HANDLE;
    std::vector<VkImage> m_images;
    VkExtent2D m_extent = {};
    GpuTexture2D* m_buffer = nullptr;
};

// Acquires a window image, blits the back buffer into it, submits, waits and presents.
// kGpuDeviceReset tells the caller that the chain no longer fits the window; ResizeBuffers builds
// a new one.
GpuResult VulkanSwapChain::Present(uint32_t, uint32_t)
{
    VkDevice d = m_device->m_device;
    uint32_t index = 0;
    // Signals a fence and no semaphore: the processor waits until the image is free, so the
    // submission below has nothing to wait for.
    VkResult r = vkAcquireNextImageKHR(d, m_swapchain, UINT64_MAX, VK_NULL_HANDLE, m_acquired, &index);
    // A suboptimal image can still be shown, so the frame goes on with it.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR)
        return r == VK_ERROR_OUT_OF_DATE_KHR ? kGpuDeviceReset : FromVk(r);
    vkWaitForFences(d, 1, &m_acquired, VK_TRUE, UINT64_MAX);
    vkResetFences(d, 1, &m_acquired);
    VulkanContext& context = *m_device->m_context;
    context.Keep(m_buffer);
    VkCommandBuffer cb = context.Commands();
    context.Barrier();
    VkImageMemoryBarrier toCopy = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toCopy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // The window image is overwritten whole, so its old content and layout do not matter and
    // UNDEFINED fits whatever it was in.
    toCopy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toCopy.srcQueueFamilyIndex = toCopy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toCopy.image = m_images[index];
    toCopy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                         1, &toCopy);
    VkImageBlit blit = {};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // From the back buffer's size to the window's: a 1280 x 720 buffer fills a 1920 x 1080 window,
    // each pixel taking the nearest texel.
    blit.srcOffsets[1] = {int32_t(m_desc.width), int32_t(m_desc.height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {int32_t(m_extent.width), int32_t(m_extent.height), 1};
    vkCmdBlitImage(cb, static_cast<VulkanTexture*>(m_buffer)->image, VK_IMAGE_LAYOUT_GENERAL, m_images[index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
    // Starts as a copy of the first barrier, so image and range carry over. Presenting needs a
    // layout of its own, and no later command here reads the image, so the second access mask is
    // empty.
    VkImageMemoryBarrier toPresent = toCopy;
    toPresent.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toPresent.dstAccessMask = 0;
    toPresent.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toPresent.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toPresent);
    // The copy has run when the submission returns, so the present waits on nothing.
    if (GpuResult f = context.Submit(); !GpuSucceeded(f))
        return f;
    VkPresentInfoKHR present = {VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.swapchainCount = 1;
    present.pSwapchains = &m_swapchain;
    present.pImageIndices = &index;
    r = vkQueuePresentKHR(m_device->m_queue, &present);
    // The image was shown, so a suboptimal chain counts as success; FromVk would turn the code
    // into a failure.
    if (r == VK_SUBOPTIMAL_KHR)
        return kGpuOk;
    return r == VK_ERROR_OUT_OF_DATE_KHR ? kGpuDeviceReset : FromVk(r);
}

GpuResult VulkanDevice::CreateSwapChain(const GpuSwapChainDesc* desc, GpuSwapChain** out)
{
    *out = nullptr;
    if (!desc || !desc->width || !desc->height)
        return kGpuInvalidArg;
    if (!m_canPresent || !desc->window)
    {
        // No window system to present to (the headless window): the chain is its back buffer,
        // and presenting hands the frame's work to the processor.
        auto* offscreen = new VulkanOffscreenSwapChain(this, *desc);
        if (GpuResult made = offscreen->Make(); !GpuSucceeded(made))
        {
            offscreen->Release();
            return made;
        }
        *out = offscreen;
        return kGpuOk;
    }
    auto* chain = new VulkanSwapChain(this, *desc);
    GpuResult r = chain->Make();
    if (!GpuSucceeded(r))
    {
        chain->Release();
        return r;
    }
    *out = chain;
    return kGpuOk;
}

// A physical device with its own use of the instance, so it stays valid after the factory that
// listed it is released.
class VulkanAdapter final : public GpuAdapter
{
public:
    explicit VulkanAdapter(VkPhysicalDevice d) : device(d) { AcquireVulkanInstance(); }
    ~VulkanAdapter() override { ReleaseVulkanInstance(); }
    GpuResult GetDesc(GpuAdapterDesc* desc) override
    {
        std::memset(desc, 0, sizeof *desc);
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(device, &p);
        // Copies at most one byte less than the field holds, and the memset above has left a 0 in
        // the last, so a long name is cut but still ends.
        std::strncpy(desc->description, p.deviceName, sizeof desc->description - 1);
        desc->vendorId = p.vendorID;
        desc->deviceId = p.deviceID;
        desc->revision = p.driverVersion;
        VkPhysicalDeviceMemoryProperties m;
        vkGetPhysicalDeviceMemoryProperties(device, &m);
        // Adds up the heaps marked device-local; the total starts from the zero of the memset.
        for (uint32_t i = 0; i < m.memoryHeapCount; ++i)
            if (m.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
                desc->dedicatedVideoMemory += m.memoryHeaps[i].size;
        desc->luidLow = p.deviceID;
        desc->luidHigh = int32_t(p.vendorID);
        return kGpuOk;
    }
    // Under the SDL window system (KESTRO_WINDOW=sdl, video started) the outputs are its
    // displays with their modes; otherwise one off-screen output with the usual window sizes.
    GpuResult EnumOutputs(uint32_t index, GpuOutput** out) override;
    VkPhysicalDevice device;
};

// A display with its fixed list of modes. m_display is SDL's number, or -1 for the off-screen
// target; the device name counts from one, so SDL's display 0 is DISPLAY1.
class VulkanOutput final : public GpuOutput
{
public:
    VulkanOutput(int display, std::string name, std::vector<GpuModeDesc> modes)
        : m_display(display), m_name(std::move(name)), m_modes(std::move(modes))
    {
    }
    GpuResult GetDesc(GpuOutputDesc* d) override
    {
        std::memset(d, 0, sizeof *d);
        std::snprintf(d->deviceName, sizeof d->deviceName, "%s", m_display < 0 ? "OFFSCREEN" : ("DISPLAY" + std::to_string(m_display + 1)).c_str());
        std::snprintf(d->friendlyName, sizeof d->friendlyName, "%s", m_name.c_str());
        d->monitor = m_display < 0 ? -1 : m_display;
        return kGpuOk;
    }
    GpuResult GetDisplayModeList(uint32_t, uint32_t, uint32_t* count, GpuModeDesc* modes) override
    {
        uint32_t n = uint32_t(m_modes.size());
        // A null list asks for the number alone. Otherwise *count gives the room on entry and the
        // number written on return: 6 modes with room for 4 write 4 and answer kGpuMoreData.
        if (!modes)
        {
            *count = n;
            return kGpuOk;
        }
        uint32_t written = std::min(*count, n);
        std::copy_n(m_modes.begin(), written, modes);
        *count = written;
        return written < n ? kGpuMoreData : kGpuOk;
    }

private:
    int m_display;
    std::string m_name;
    std::vector<GpuModeDesc> m_modes;
};

GpuResult VulkanAdapter::EnumOutputs(uint32_t index, GpuOutput** out)
{
    *out = nullptr;
    const char* window = std::getenv("KESTRO_WINDOW");
    // SDL's displays are listed when the variable asks for them, the library could be loaded and
    // its video part has been started; otherwise the off-screen output below is used.
    if (window && std::strcmp(window, "sdl") == 0 && fSdlLibrary::Get() && fSdl().SDL_WasInit(SDL_INIT_VIDEO))
    {
        int displays = fSdl().SDL_GetNumVideoDisplays();
        // SDL reports an error as a negative number, which ends up here too.
        if (int(index) >= displays)
            return kGpuNotFound;
        std::vector<GpuModeDesc> modes;
        int n = fSdl().SDL_GetNumDisplayModes(int(index));
        // SDL lists the largest first; the engine lists modes smallest first.
        for (int i = n - 1; i >= 0; --i)
        {
            SDL_DisplayMode m;
            // A mode that SDL cannot describe is left out of the list.
            if (fSdl().SDL_GetDisplayMode(int(index), i, &m) == 0)
                modes.push_back(GpuModeDesc{uint32_t(m.w), uint32_t(m.h), {uint32_t(m.refresh_rate), 1},
                                            kGpuFormat_R8G8B8A8_UNORM, 0, 0});
        }
        const char* name = fSdl().SDL_GetDisplayName(int(index));
        *out = new VulkanOutput(int(index), name ? name : "", std::move(modes));
        return kGpuOk;
    }
    if (index > 0)
        return kGpuNotFound;
    // Without a window system the driver draws into an off-screen target, whose modes run from the
    // headless monitor's smallest to 1920x1080.
    std::vector<GpuModeDesc> modes;
    for (auto [w, h] : {std::pair{320u, 240u}, {640u, 480u}, {800u, 600u}, {1280u, 720u}, {1600u, 900u}, {1920u, 1080u}})
        modes.push_back(GpuModeDesc{w, h, {60, 1}, kGpuFormat_R8G8B8A8_UNORM, 0, 0});
    *out = new VulkanOutput(-1, "Off-screen target", std::move(modes));
    return kGpuOk;
}

// Takes over the use of the instance that CreateFactory acquired, and gives it back when
// destroyed.
class VulkanFactory final : public GpuFactory
{
public:
    explicit VulkanFactory(VkInstance instance) : m_instance(instance) {}
    ~VulkanFactory() override { ReleaseVulkanInstance(); }
    GpuResult EnumAdapters(uint32_t index, GpuAdapter** out) override
    {
        *out = nullptr;
        // The devices are listed anew on each call, and index follows the driver's order. A caller
        // can count up until kGpuNotFound.
        uint32_t n = 0;
        vkEnumeratePhysicalDevices(m_instance, &n, nullptr);
        std::vector<VkPhysicalDevice> devices(n);
        vkEnumeratePhysicalDevices(m_instance, &n, devices.data());
        if (index >= n)
            return kGpuNotFound;
        *out = new VulkanAdapter(devices[index]);
        return kGpuOk;
    }

private:
    VkInstance m_instance;
};

// Vulkan 1.1 with compute is the engine's 11_0; Vulkan 1.0 devices count as 10_0.
uint32_t LevelOf(VkPhysicalDevice d)
{
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    return p.apiVersion >= VK_API_VERSION_1_1 ? kGpuFeatureLevel_11_0 : kGpuFeatureLevel_10_0;
}

class VulkanPlatform final : public GpuPlatform
{
public:
    const char* Name() const override { return "vulkan"; }
    GpuResult CreateFactory(GpuFactory** factory) override
    {
        *factory = nullptr;
        VkInstance instance = AcquireVulkanInstance();
        if (!instance)
            return kGpuUnsupported;
        *factory = new VulkanFactory(instance);
        return kGpuOk;
    }
    GpuResult CreateDevice(GpuAdapter* adapter, const uint32_t* levels, uint32_t levelCount, GpuDevice** device,
                           uint32_t* level, GpuContext** context) override
    {
        if (device)
            *device = nullptr;
        if (context)
            *context = nullptr;
        if (!adapter)
            return kGpuInvalidArg;
        // The adapter must be one of this back end's own, as the cast does not check it.
        VkPhysicalDevice physical = static_cast<VulkanAdapter*>(adapter)->device;
        uint32_t highest = LevelOf(physical), chosen = highest;
        if (levels && levelCount)
        {
            // The caller's order decides: the first listed level within the device's reach is
            // taken, not the highest. On a device at 10_0 the list 11_0, 10_0 gives 10_0, and a
            // list of 11_0 alone is refused.
            chosen = 0;
            for (uint32_t i = 0; i < levelCount && !chosen; ++i)
                if (levels[i] <= highest)
                    chosen = levels[i];
            if (!chosen)
                return kGpuInvalidArg;
        }
        if (level)
            *level = chosen;
        // Without a place for a device the call just reports the level that one would get.
        if (!device)
            return kGpuOk;
        auto* d = new VulkanDevice(physical, chosen);
        GpuResult r = d->Init();
        if (!GpuSucceeded(r))
        {
            // Undoes a device that Init left half made; *device and *context are still null.
            d->Release();
            return r;
        }
        if (context)
            d->GetImmediateContext(context);
        *device = d;
        return kGpuOk;
    }
};

bool LayerAvailable(const char* name)
{
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    for (const VkLayerProperties& l : layers)
        if (std::strcmp(l.layerName, name) == 0)
            return true;
    return false;
}

VkResult CreateVulkanInstance(VulkanShared* shared)
{
    VkApplicationInfo app = {VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Kestro";
    app.pEngineName = "Kestro";
    // The highest level the code makes use of. Devices below it are still listed, and Init asks
    // each what it offers before it enables 1.3 features.
    app.apiVersion = VK_API_VERSION_1_3;
    const char* layers[] = {"VK_LAYER_KHRONOS_validation"};
    // Window surfaces when the loader offers them (presenting to SDL windows on X11).
    std::vector<const char*> extensions;
    uint32_t available = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &available, nullptr);
    std::vector<VkExtensionProperties> props(available);
    vkEnumerateInstanceExtensionProperties(nullptr, &available, props.data());
    auto offered = [&](const char* name) {
        for (const VkExtensionProperties& e : props)
            if (std::strcmp(e.extensionName, name) == 0)
                return true;
        return false;
    };
    // An X11 surface needs both, so they go in together or not at all. Without them the instance
    // is still made and can draw off-screen.
    if (offered("VK_KHR_surface") && offered("VK_KHR_xlib_surface"))
    {
        extensions.push_back("VK_KHR_surface");
        extensions.push_back("VK_KHR_xlib_surface");
    }
    VkInstanceCreateInfo info = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    // Open has checked that the layer is there, since naming a missing one makes vkCreateInstance
    // fail. The messenger made below needs the debug extension.
    if (g_vkValidation)
    {
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = layers;
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    VkResult r = vkCreateInstance(&info, nullptr, &shared->instance);
    if (r != VK_SUCCESS || !g_vkValidation)
        return r;
    // An extension's function has to be looked up through the instance. If it is not found, the
    // instance is still used, without a messenger.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(shared->instance, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT m = {VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    m.pfnUserCallback = VulkanDebugMessage;
    if (create)
        create(shared->instance, &m, nullptr, &shared->messenger);
    return VK_SUCCESS;
}

void DestroyVulkanInstance(VulkanShared* shared)
{
    // The messenger belongs to the instance, so it goes first. The struct is reset at the end, so
    // the next first user starts from null handles.
    if (shared->messenger)
    {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(shared->instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy)
            destroy(shared->instance, shared->messenger, nullptr);
    }
    vkDestroyInstance(shared->instance, nullptr);
    *shared = VulkanShared{};
}
} // namespace

// Returns the platform, or null with the reason in *error. The driver is probed once per process
// and the answer kept, so changing the environment or installing a driver later has no effect. The
// lock makes overlapping first calls wait for the one probe.
GpuPlatform* GpuVulkan::Open(const char** error)
{
    static std::mutex s_lock;
    // One object for the whole process; callers get a pointer to it and do not own it.
    static VulkanPlatform s_platform;
    static const char* s_error = nullptr;
    static bool s_tried = false, s_ok = false;
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_tried)
    {
        s_tried = true;
        // Validation asked for and not available is an error, never a run without it.
        const char* v = std::getenv("KESTRO_VULKAN_VALIDATION");
        // Set before the probe instance is made, because CreateVulkanInstance reads it.
        g_vkValidation = v && v[0] == '1';
        if (g_vkValidation && !LayerAvailable("VK_LAYER_KHRONOS_validation"))
        {
            // s_tried is set and s_ok is still false, so later calls end up with this same
            // message.
            s_error = "KESTRO_VULKAN_VALIDATION=1: the validation layer VK_LAYER_KHRONOS_validation is not installed "
                      "(Debian package vulkan-validationlayers)";
            if (error)
                *error = s_error;
            return nullptr;
        }
        // A probe instance: is there a driver with a device at all?
        VkInstance instance = AcquireVulkanInstance();
        uint32_t devices = 0;
        if (instance)
            vkEnumeratePhysicalDevices(instance, &devices, nullptr);
        if (!instance)
            s_error = "KESTRO_GRAPHICS=vulkan: no Vulkan instance could be made (is a Vulkan driver installed?)";
        else if (devices == 0)
            s_error = "KESTRO_GRAPHICS=vulkan: the Vulkan driver lists no device";
        s_ok = instance && devices != 0;
        // Gives up the probe's use, which destroys the instance if nobody else holds one;
        // CreateFactory makes it again when needed.
        if (instance)
            ReleaseVulkanInstance();
    }
    if (!s_ok && error)
        *error = s_error;
    return s_ok ? &s_platform : nullptr;
}

uint32_t GpuVulkan::ValidationErrors() { return g_vkValidationErrors.load(std::memory_order_relaxed); }
uint64_t GpuVulkan::ComputePipelinesMade() { return g_vkComputePipelinesMade.load(std::memory_order_relaxed); }
uint64_t GpuVulkan::GraphicsPipelinesMade() { return g_vkGraphicsPipelinesMade.load(std::memory_order_relaxed); }
// Tells whether validation was asked for at the first Open; false before that call.
bool GpuVulkan::ValidationOn() { return g_vkValidation; }
