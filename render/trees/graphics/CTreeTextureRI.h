// Tree textures: looked up among a base tree's texture resources or generated (a solid colour,
// a noise texture, a noise kernel), shared through one process-wide cache keyed by name with use
// counts and registered with the kit's accounting; eight solid fallbacks stand in for layers a
// tree cannot find. Render side only, one operation at a time (the cache, the fallbacks, the
// last-bound records and the samplers are process-wide and unguarded).
#pragma once

#include "render/device/f3dObject.h"
#include "render/device/f3dTexture.h"

#include <cstdint>
#include <string>

struct TextureResource;
class CTreeRenderStateRI;

// Resolves a looked-up texture: the base tree with the id, the stripped file name.
class TreeTextureSource
{
public:
    virtual ~TreeTextureSource() = default;
    // The texture resource (tag bits cleared) or null; `hasContext` false when the id names no
    // base tree with a resource context.
    virtual const TextureResource* Resolve(int32_t baseTreeId, const char* name, bool* hasContext) = 0;
};

class CTexturef3d
{
public:
    bool Load(const char* path, uint32_t anisotropy);
    bool CreateColorTexture(uint32_t colour);
    bool CreateNoiseTexture(float low, float high);
    bool CreatePerlinNoiseKernel();
    void ReleaseDeviceObjects();
    bool IsValid() const;
    bool SameAs(const CTexturef3d& o) const;
    f3dTexture* BoundTexture() const;

    static void BindSamplers();
    static bool CreateSamplers(uint32_t anisotropy);
    static void ReleaseSamplers();
    static uint32_t LiveCount();
    static bool SamplersExist();
    static void SetSource(TreeTextureSource* source);

    const TextureResource* resourceTexture = nullptr;  // not owned
    f3dRef<f3dTexture> deviceTexture;
    int32_t bindTag[2] = {-1, -1};
    bool owned = false;

private:
    // Takes a texture this made (counted live, released with it); false for none.
    bool AdoptMade(f3dTexture* made);
};

class CTreeTextureRI
{
public:
    bool CreateColorTexture(uint32_t colour);
    bool CreateNoiseTexture(uint32_t width, uint32_t height, float low, float high);
    bool CreatePerlinNoiseKernel();
    bool Load(const char* path, uint32_t anisotropy);
    // True when the texture is no longer valid. A texture that never held a cache use lowers no
    // entry: a failed request releases nothing another texture shares.
    bool ReleaseDeviceObjects();
    bool IsValid() const { return device.IsValid(); }

    static bool InitFallbackTextures();
    // One use less; the last releases the fallbacks.
    static void ReleaseFallbackUse();
    static const CTreeTextureRI& Fallback(uint32_t layer);
    static uint32_t FallbackUses();
    // The last-bound records of slots 0 to 7 forgotten (each forest render, graphics release).
    static void ResetLastBound();
    static uint32_t CacheEntryCount();
    // Slot binds made since start (binds that repeat a slot's last one are skipped).
    static uint32_t BindsMade();
    static uint32_t CacheUses(const char* name);

    // The generated textures' reference contents (tests and tools).
    static void NoiseTexels(float low, float high, uint8_t* out32x32);
    static void PerlinKernelTexels(uint32_t* out256x256);

    CTexturef3d device;
    std::string name;
    bool holdsCacheUse = false;

private:
    template <class Make>
    bool Request(const char* key, uint64_t bytes, Make&& make);
};

// The eight layer textures of a render state, along the search paths (always true).
bool LoadRenderStateTextures(CTreeRenderStateRI& state, const char* const* searchPaths, uint32_t pathCount,
                             uint32_t anisotropy);
// Slots 0 to 5 (or slot 0 alone); mode 0 the state's own textures, 1 nothing, 2 the fallbacks.
bool BindRenderStateTextures(const CTreeRenderStateRI& state, bool firstLayerOnly, uint32_t mode);
