// The engine's pipeline-state descriptions. Their byte layouts are fixed: the state programs of
// compiled effect files write them field by field at these positions (little-endian).
#pragma once

#include <cstdint>

struct f3dBlendDesc
{
    uint8_t alphaToCoverage;
    uint8_t pad0[3];
    uint32_t unusedWord;  // not part of the key (4 in the default description)
    uint8_t blendEnable[8];
    uint32_t srcBlend;
    uint32_t destBlend;
    uint32_t blendOp;
    uint32_t srcBlendAlpha;
    uint32_t destBlendAlpha;
    uint32_t blendOpAlpha;
    uint8_t writeMask[8];
};
static_assert(sizeof(f3dBlendDesc) == 48);

struct f3dStencilFace
{
    uint32_t failOp;
    uint32_t depthFailOp;
    uint32_t passOp;
    uint32_t func;
};

struct f3dDepthStencilDesc
{
    uint8_t depthEnable;
    uint8_t depthWrite;
    uint8_t pad0[2];
    uint32_t depthFunc;  // comparison mask: 1 greater, 2 equal, 4 less
    uint8_t stencilEnable;
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    uint8_t pad1;
    f3dStencilFace front;
    f3dStencilFace back;
    uint8_t flagA;
    uint8_t flagB;
    uint8_t pad2[2];
    uint32_t flagC;
};
static_assert(sizeof(f3dDepthStencilDesc) == 52);

struct f3dRasterizerDesc
{
    uint32_t fillMode;  // 0 or 1 wireframe, 2 solid
    uint32_t cullMode;  // 0 none, 1 front, 2 back
    float depthBias;    // a fraction of the 24-bit depth range
    float slopeScaledDepthBias;
    uint8_t depthClip;
    uint8_t unusedByte;
    uint8_t multisample;
    uint8_t pad0;
};
static_assert(sizeof(f3dRasterizerDesc) == 20);

struct f3dSamplerDesc
{
    uint32_t filter;  // 0..17
    uint32_t addressU;
    uint32_t addressV;
    uint32_t addressW;
    uint32_t maxAnisotropy;
    uint32_t maxLOD;  // whole mip levels
    uint32_t minLOD;
    float mipLODBias;
    uint32_t borderColour;  // ARGB
    uint32_t valueD;
    uint32_t valueE;
    uint32_t comparison;  // 0 never .. 7 always
};
static_assert(sizeof(f3dSamplerDesc) == 48);

// Vertex-declaration element as callers give it.
struct f3dVertexElementDesc
{
    uint32_t format;  // engine format index
    const char* semanticName;
    uint8_t semanticIndex;
};

// The shared default sampler: filter 6, wrap, anisotropy 1, LODs 12..0, white border.
extern const f3dSamplerDesc kf3dDefaultSamplerDesc;
// The device's default descriptions.
extern const f3dBlendDesc kf3dDefaultBlendDesc;
extern const f3dDepthStencilDesc kf3dDefaultDepthStencilDesc;
extern const f3dRasterizerDesc kf3dDefaultRasterizerDesc;
