/*
 * Picks the camera under a screen point, turns the direction found into a world ray, and projects
 * world points back onto the screen. CameraPickScreenPoint gives a row index and an unnormalised
 * camera-space direction, which CameraWorldRay then needs together with that same camera's
 * transform. CameraWorldToScreen goes the opposite way, undoing the camera's rotation with the
 * conjugate quaternion. The functions share no state.
 */
#include "render/views/CameraScreenQueries.h"

#include "kestro/src/core/containers/fArray.h"

#include <algorithm>
#include <cmath>

namespace
{
// v rotated by the unit quaternion (x, y, z, w); `inverse` rotates by its conjugate.
void CameraRotate(const fQuaternion& q, const float v[3], bool inverse, float out[3])
{
    const float x = inverse ? -q[0] : q[0], y = inverse ? -q[1] : q[1], z = inverse ? -q[2] : q[2], w = q[3];
    // t = 2 (q.xyz x v); v' = v + w t + q.xyz x t
    const float tx = 2.0f * (y * v[2] - z * v[1]);
    const float ty = 2.0f * (z * v[0] - x * v[2]);
    const float tz = 2.0f * (x * v[1] - y * v[0]);
    out[0] = v[0] + w * tx + (y * tz - z * ty);
    out[1] = v[1] + w * ty + (z * tx - x * tz);
    out[2] = v[2] + w * tz + (x * ty - y * tx);
}
}  // namespace

int32_t CameraPickScreenPoint(const CameraPickRow* rows, uint32_t count, float x, float y, float localDirection[3])
{
    // Up to 64 rows are sorted without a heap allocation; heapOrder sits at function scope because
    // order may point into it until the return.
    constexpr uint32_t kStackRows = 64;
    uint32_t stackOrder[kStackRows];
    fArray<uint32_t> heapOrder;
    uint32_t* order = stackOrder;
    if (count > kStackRows)
    {
        heapOrder.Resize(count);
        order = heapOrder.Data();
    }
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    // Only indices move, so the result still refers to the caller's rows. Stability is what keeps
    // lower rows first among equal priorities.
    std::stable_sort(order, order + count, [&](uint32_t a, uint32_t b) { return rows[a].priority > rows[b].priority; });
    const float qx = 2.0f * x - 1.0f, qy = 2.0f * y - 1.0f;
    int32_t hit = -1;
    for (uint32_t k = 0; k < count; ++k)
    {
        const CameraPickRow& r = rows[order[k]];
        if (qx < r.viewportMin[0] || qx > r.viewportMax[0] || qy < r.viewportMin[1] || qy > r.viewportMax[1])
            continue;
        // Remaps the point from the whole screen to this viewport's own -1 to 1. With a viewport
        // from 0 to 1 in x, screen x 0.75 gives qx 0.5 and tx 0, the viewport's centre.
        const float tx = (qx - r.viewportMin[0]) / (r.viewportMax[0] - r.viewportMin[0]) * 2.0f - 1.0f;
        const float ty = (qy - r.viewportMin[1]) / (r.viewportMax[1] - r.viewportMin[1]) * 2.0f - 1.0f;
        const float h = std::tan(r.fieldOfViewY * 0.5f);
        localDirection[0] = tx * r.aspect * h;
        localDirection[1] = ty * h;
        localDirection[2] = 1.0f;
        hit = int32_t(order[k]);
        break;
    }
    return hit;
}

void CameraWorldRay(const fTransformQ& camera, const float localDirection[3], float origin[3], float direction[3])
{
    origin[0] = camera.position[0];
    origin[1] = camera.position[1];
    origin[2] = camera.position[2];
    float d[3];
    CameraRotate(camera.orientation, localDirection, false, d);
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that a NaN length also takes the fallback.
    if (!(length > 0.0f))
    {
        direction[0] = direction[1] = 0.0f;
        direction[2] = 1.0f;
        return;
    }
    for (int i = 0; i < 3; ++i)
        direction[i] = d[i] / length;
}

void CameraWorldToScreen(const fTransformQ& camera, float fieldOfViewY, float aspect, const float point[3], float out[4])
{
    const float rel[3] = {point[0] - camera.position[0], point[1] - camera.position[1], point[2] - camera.position[2]};
    float v[3];
    CameraRotate(camera.orientation, rel, true, v);
    // The depth divisor stays positive: a point behind the camera uses its squared distance,
    // capped at 1, and the epsilon covers a point exactly at the camera. From z = 1 on, v[2]
    // itself is used.
    const float z = std::max(std::min(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + 1.1920929e-7f, 1.0f), v[2]);
    const float c = std::cos(fieldOfViewY * 0.5f) / std::sin(fieldOfViewY * 0.5f);
    out[0] = 0.5f * v[0] * c / (aspect * z) + 0.5f;
    out[1] = 0.5f * v[1] * c / z + 0.5f;
    // A z of 0.1 gives 0.5 and a z of 1 gives 1.
    out[2] = 0.5f * (1.1111112f - 0.11111112f / z) + 0.5f;
    out[3] = 1.0f;
}
