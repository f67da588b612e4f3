// A tree render state's shader pair: a vertex and a pixel tree effect found by file name along
// the tree's search paths, shared through two process-wide caches keyed by file name with use
// counts and registered with the kit's accounting. The effects belong to the tree effect set the
// tree render manager loaded; the technique never releases them. Render side only.
#pragma once

#include <cstdint>
#include <string>

class f3dxEffect;
class CTreeRenderStateRI;

// The tree effects by file name: which names exist, and the effect of a name.
class TreeEffectSource
{
public:
    virtual ~TreeEffectSource() = default;
    virtual bool Exists(const char* path) = 0;
    virtual f3dxEffect* FindWrapperEffect(const char* path) = 0;
};

class CShaderTechniquef3d
{
public:
    bool Load(const char* vertexPath, const char* pixelPath);
    bool Bind() const;
    void ReleaseDeviceObjects();

    static void SetSource(TreeEffectSource* source);
    static uint32_t VertexCacheCount();
    static uint32_t PixelCacheCount();

    f3dxEffect* vertexEffect = nullptr;
    f3dxEffect* pixelEffect = nullptr;
    std::string vertexPath;
    std::string pixelPath;
    bool holdsVertex = false;
    bool holdsPixel = false;
};

// Finds the pair "<vs>_vs.velk4shader" and "<ps>_ps.velk4shader" in the first search path that
// has both and loads it into the state's technique.
bool LoadShaderPair(CTreeRenderStateRI& state, const char* const* searchPaths, uint32_t pathCount,
                    const char* vertexName, const char* pixelName);
