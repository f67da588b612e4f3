// The camera queries of scripts and game code: the camera under a screen point with the ray
// through it, and the screen position of a world point. Cameras look along their local +z with
// +x right and +y up; screen points run from 0 to 1 with y up.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>

struct CameraPickRow
{
    float viewportMin[2];  // normalised device coordinates, y up
    float viewportMax[2];
    float fieldOfViewY;    // radians
    float aspect;          // effective (display factor applied)
    int32_t priority;
};

// The row whose viewport holds the screen point (edges inclusive), highest priority first and
// lower rows first among equals, or -1; `localDirection` is the ray through the point in that
// camera's space (not normalised).
int32_t CameraPickScreenPoint(const CameraPickRow* rows, uint32_t count, float x, float y, float localDirection[3]);

// The world ray of a camera-space direction; a zero-length direction becomes (0, 0, 1).
void CameraWorldRay(const fTransformQ& camera, const float localDirection[3], float origin[3], float direction[3]);

// x and y from 0 to 1 across the whole screen (y up), the depth of a projection with near 0.1 and
// far 1, and 1. Points beside or behind the camera never divide by zero or a negative depth.
void CameraWorldToScreen(const fTransformQ& camera, float fieldOfViewY, float aspect, const float point[3], float out[4]);
