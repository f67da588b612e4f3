// The renderer's camera record: world transform, projection settings, lazily derived view,
// projection and view-projection matrices and the frustum as a culling volume. Writers change
// fields and set the dirty bits their change invalidates; the getters rebuild what is dirty.
#pragma once

#include "render/cull/frCullVolume.h"

#include <cstdint>

class frCamera
{
public:
    enum DirtyBits : uint32_t
    {
        DirtyFrustum = 0x1,
        DirtyView = 0x2,
        DirtyProjection = 0x4,
        DirtyViewProjection = 0x8,
        DirtyAll = 0xF,
    };
    enum Kind : int32_t
    {
        Perspective = 0,
        Orthographic = 1,
        Identity = 2,
        PerspectiveInfiniteFar = 3,
        Matrix = 4,
        MatrixNearFar = 5,
    };

    frCamera();
    frCamera(const frCamera& other);
    frCamera& operator=(const frCamera& other);
    void Assign(const frCamera& other);

    const fMatrix44* GetViewMatrix();
    const fMatrix44* GetProjectionMatrix();
    static fMatrix44& BuildProjectionMatrix(fMatrix44& out, const frCamera& camera, bool reversedDepth);
    void UpdateViewProjection();
    // Corners, planes, origin and bounds of Frustum. An infinite-far camera culls with five planes.
    void UpdateFrustum();
    float ComputeSliceBoundingRadius(float depthA, float depthB);

    fMatrix44 Transform;
    frCullVolume Frustum;
    fVector4 FrustumPlanes[6];
    fVector4 FrustumCorners[8];
    fMatrix44 View;
    fMatrix44 Projection;
    fMatrix44 ViewProjection;
    uint32_t DirtyFlags = DirtyAll;
    float ZNear = 0.1f;
    float ZFar = 1000.0f;
    float ZBias = 0.0f;
    float AspectRatio = 1.3333334f;
    int32_t ProjectionKind = Perspective;
    uint8_t UseDepthRow = 0;
    fVector4 DepthRow = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
    float FOVY = 1.5707964f;
    float OrthoScale = 1.0f;
    float OrthoW = 1.0f;
    float ProjectionOffsetX = 0.0f;
    float ProjectionOffsetY = 0.0f;
    fMatrix44 ProjectionMatrix;
};

// The frustum of a culling frustum component, in its entity's space looking along +z (depth 0 at
// near, 1 at far, not reversed): 6 planes and 8 corners numbered as the camera's.
void frBuildLocalFrustum(frCullVolume& out, float fieldOfView, float aspect, float zNear, float zFar);
