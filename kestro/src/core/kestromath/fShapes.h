// Shapes of the maths library with their overlap tests and ray casts. All points are lane values;
// lane 3 of a point is never read. A capsule whose segment has squared length <= 1e-12 is a sphere.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

struct fContact;
struct fTriangleFeature;
struct fCapsule;
struct fOBB;

struct fSphere
{
    fVector3 centre;
    float radius;

    static bool IntersectsCapsule(const fSphere& sphere, const fCapsule& capsule);
    static bool IntersectsOBB(const fSphere& sphere, const fOBB& box);
    // Contact record and feature output are optional; the back-face flag is not read.
    static bool CollideTriangle(const fSphere& sphere, const struct fTriangle& triangle, fContact* contact, bool backFaceCull,
                                fTriangleFeature* feature);
};

struct fCapsule
{
    fVector3 start;
    fVector3 end;
    float radius;

    static bool IntersectsOBB(const fCapsule& capsule, const fOBB& box);
    static bool CollideCapsule(const fCapsule& a, const fCapsule& b, fContact* contact);
    static bool CollideTriangle(const fCapsule& capsule, const struct fTriangle& triangle, fContact* contact, uint8_t backFaceCull,
                                fTriangleFeature* feature);
    // Contact feature along the contact normal: code 1 (both ends) or 0 (one end), moved by radius x normal.
    static int ContactFeature(const fCapsule& capsule, const fVector1& radius, const fContact& contact, fVector3* points);
};

// Corners: k = c +- hx R +- hy U +- hz F, plus for R when bit 2 of k is set, U bit 1, F bit 0.
struct fOBB
{
    fVector3 centre;
    fRotation axes;
    fVector3 halfExtents;

    static const uint8_t kEdges[12][2];
    static const uint8_t kFaces[6][4];

    void GetCorners(fVector3 corners[8]) const;
    static void ProjectCorners(fVector1& outMin, fVector1& outMax, const fVector3& axis, const fVector3 points[8]);
    static bool IntersectsOBB(const fOBB& a, const fOBB& b, fContact* contact);
    static bool CollideTriangle(const fOBB& box, const struct fTriangle& triangle, fContact* contact, fTriangleFeature* feature);
    // Feature of the box in direction d: code 4 (face), 1 (edge) or 0 (corner); indices are corners.
    static int ContactFeature(const fOBB& box, const fVector3& direction, uint8_t (&indices)[4]);
};

struct fTriangle
{
    fVector3 c[3];
    // Unit normal in lanes 0-2, offset in lane 3: signed distance of p is n.p + d.
    fVector4 plane;

    static fTriangle Make(const fVector3& c0, const fVector3& c1, const fVector3& c2);
    float Offset() const { return plane.W(); }
    // Feature in direction d: code 3 (face), 1 (edge) or 0 (corner); indices are corners.
    static int ContactFeature(const fTriangle& triangle, const fVector3& direction, uint8_t (&indices)[3]);
    static int EdgeOppositeLowestCorner(const fVector3 corners[3], const fVector3& direction);
};

struct fRay
{
    fVector3 origin;
    fVector3 direction;
    float length;

    static bool IntersectSphere(const fRay& ray, const fSphere& sphere, float* distance, fVector3* normal);
    static bool IntersectCapsule(const fRay& ray, const fCapsule& capsule, float* distance, fVector3* normal);
    static bool IntersectOBB(const fRay& ray, const fOBB& box, float* distance, fVector3* normal);
    static bool IntersectTriangle(const fRay& ray, const fTriangle& triangle, float& distance, fVector3& normal);
};

struct fAABB
{
    fVector3 min;
    fVector3 max;

    static fAABB& Transform(const fAABB& box, fAABB& out, const fTransform& transform);
    static fAABB& ExpandByTransformedPoints(const fAABB& start, fAABB& out, const fVector3* points, uint32_t count,
                                            const fTransform& transform);
};

struct fOrientedRect2
{
    fVector2 centre;
    fVector2 axis;
    fVector2 halfExtents;

    // Tests only this rectangle's two axes: false when the other lies wholly outside one slab.
    static bool Intersects(const fOrientedRect2& rect, const fOrientedRect2& other);
};

// Unit vector perpendicular to d, built from d's largest component (ties to x, then y).
fVector3 fCapsulePerpendicular(const fVector3& d);

void fSegmentClosestPoints(const fVector3& p0, const fVector3& p1, const fVector3& q0, const fVector3& q1, fVector3& onFirst,
                           fVector3& onSecond);
