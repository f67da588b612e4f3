// The environment capture's pool of working cubes and the GPU half of a capture (face copies,
// prefiltering and the BRDF table) as the cube-map pass node calls it. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

class f3dContext;
class f3dDevice;
class f3dTexture;

// Cubes of one edge, R11G11B10f with a full mip chain and unordered access, kept once made: a
// capture takes the last free cube or makes one, and gives it back when done.
class EnvironmentCubePool
{
public:
    EnvironmentCubePool(f3dDevice* device, uint32_t edge) : m_device(device), m_edge(edge) {}
    ~EnvironmentCubePool();
    EnvironmentCubePool(const EnvironmentCubePool&) = delete;
    EnvironmentCubePool& operator=(const EnvironmentCubePool&) = delete;

    // Null only when no cube can be made.
    f3dTexture* Acquire();
    // Null and cubes the pool does not hold in use are ignored.
    void Release(f3dTexture* cube);
    uint32_t FreeCount() const { return uint32_t(m_free.size()); }
    uint32_t InUseCount() const { return uint32_t(m_inUse.size()); }
    uint32_t Edge() const { return m_edge; }
    // Bits of the edge: 9 for 256.
    uint8_t MipCount() const;

private:
    f3dDevice* m_device;
    uint32_t m_edge;
    std::vector<f3dTexture*> m_free;
    std::vector<f3dTexture*> m_inUse;
};

// The capture's GPU passes: a rendered face into the working cube's mips, one face of the working
// cube prefiltered into the probe's own cube (the first run also computes the BRDF table).
class CubeCaptureGpu
{
public:
    virtual ~CubeCaptureGpu() = default;
    virtual void CopyFace(f3dTexture* face, f3dTexture* workingCube, uint32_t faceIndex, f3dContext* context) = 0;
    virtual void Prefilter(f3dTexture* source, f3dTexture* destination, uint32_t face, f3dContext* context) = 0;
    virtual bool BrdfTableBuilt() const = 0;
    // The tables a prefilter would compute first, without filtering (while the capture views draw
    // nothing to filter).
    virtual void BuildTables(f3dContext*) {}
};
