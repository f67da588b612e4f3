// The record a camera hands its view when the view is made: the camera's viewport, projection,
// priority and lighting complexity, and the view options that pick the view's nodes. The name
// handle is counted: every copy holds a reference.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

struct CameraRenderPayload
{
    float viewportMin[2] = {-1.0f, -1.0f};  // normalised device coordinates, y up
    float viewportMax[2] = {1.0f, 1.0f};
    float zNear = 0.1f;
    float zFar = 1000.0f;
    float zBias = 0.0f;
    float aspectRatio = 1.0f;  // effective (display factor applied)
    float fieldOfViewY = 1.0471976f;  // radians
    int32_t priority = 0;
    int32_t lightingComplexity = 0;
    uint8_t viewFlag = 0;  // non-zero: composited into the window
    SymbolHandle viewName;
    uint8_t viewOption = 0;  // forward-plus lighting
    uint8_t useAmbientOcclusion = 0;
    uint8_t useScreenSpaceReflection = 0;
    uint8_t reserved = 0;
    uint8_t useLensEffects = 0;
    uint8_t useToneMapping = 0;
    uint8_t useExtraTargetPass = 0;
    uint8_t useHighlight = 0;
    uint8_t useGrid = 0;
    uint8_t fixedSize = 0;
    uint8_t useDepthPrePass = 0;
    uint8_t reducedQuality = 0;
    uint8_t useAtmospherics = 0;
    int32_t volumeAtmosphericsQuality = 0;
    uint8_t atmosphericsOptionA = 0;
    uint8_t atmosphericsOptionB = 0;
    uint8_t atmosphericsOptionC = 0;
    int32_t atmosphericsOptionD = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t colourFormat = 0;
    int32_t multisampleLevel = 0;
    int32_t modelLodBias = 0;

    // The view options every camera of the game gives its view.
    void SetCameraViewOptions();
};
