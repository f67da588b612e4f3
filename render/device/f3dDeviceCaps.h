// The capability record of one adapter, filled from its feature level; the device keeps a copy
// and the device context reads its slot counts. The unnamed words keep their fixed values.
#pragma once

#include <cstdint>

struct f3dDeviceCaps
{
    uint32_t adapterIndex;
    uint32_t reserved0;
    uint64_t capabilityMaskA;
    uint64_t capabilityMaskB;
    uint32_t reserved6a;
    uint32_t supportedQueries;  // bit 0 event, bit 1 occlusion
    uint32_t reserved1;
    uint32_t maxAnisotropy;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxVolumeExtent;
    uint32_t reserved2;
    uint32_t knownLevel;  // 1 for the feature levels the tables know
    uint32_t maxRenderTargets;
    uint32_t reserved16;
    uint32_t maxVertexStreams;
    uint32_t reservedAllOnes;
    uint32_t reserved3;
    uint32_t vertexShaderModel;
    uint32_t constantLimit1;
    uint32_t constantLimit2;
    uint32_t pixelShaderModel;
    uint32_t limits4096[3];
    uint32_t limit6;
    uint32_t reserved4;
    uint32_t slotCountsA[3];  // vertex, pixel, third stage
    uint32_t slotCountsB[3];
    uint32_t reserved5;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint64_t reserved7;
    uint8_t flags[8];
    uint32_t reserved8;
    uint32_t reserved6b;
    uint32_t computeLevel;  // 0 none, 1 compute on 10.x hardware, 2 full compute
    uint32_t featureLevel;
};
