// Handle writes and the camera terms of the atmosphere's effect writers.
#include "render/atmosphere/AtmosphericsEffectWrites.h"

#include "render/device/f3dxEffect.h"
#include "render/views/frCamera.h"

#include <algorithm>

void AtmosphericsWrite(f3dxEffect* effect, const f3dxEffectParam* handle, const void* value, uint32_t bytes)
{
    if (!handle || !effect)
        return;
    effect->SetRawBytes(handle, 0, value, std::min<uint32_t>(bytes, uint32_t(handle->count) * handle->elementSize));
}

void AtmosphericsWriteRow(f3dxEffect* effect, const f3dxEffectParam* handle, uint32_t row, const float value[4])
{
    if (handle && effect && uint64_t(row + 1) * 16 <= uint64_t(handle->count) * handle->elementSize)
        effect->SetRawBytes(handle, row * 16, value, 16);
}

void AtmosphericsWriteTexture(f3dxEffect* effect, const f3dxEffectParam* handle, f3dTexture* texture)
{
    if (!handle || !effect)
        return;
    void* const objects[1] = {texture};
    effect->SetResources(handle, objects, texture ? 1 : 0);
}

void AtmosphericsScreenToLighting(frCamera& cam, float rows[16])
{
    // The clip position from the screen position, then back through the projection and the
    // camera's rotation (row vectors).
    fMatrix44 toClip = fMatrix44::Identity();
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            toClip.row[r].f[c] = cam.Transform.row[c].f[r];
    toClip.Multiply(*cam.GetProjectionMatrix());
    fMatrix44 fromClip;
    fMatrix44::Inverse(fromClip, toClip);
    fMatrix44 screen = {{fVector4(2.0f, 0.0f, 0.0f, 0.0f), fVector4(0.0f, -2.0f, 0.0f, 0.0f), fVector4(0.0f, 0.0f, 1.0f, 0.0f),
                         fVector4(-1.0f, 1.0f, 0.0f, 1.0f)}};
    screen.Multiply(fromClip);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            rows[4 * r + c] = screen.row[r].f[c];
}

void AtmosphericsAxis(const frCamera& camera, uint32_t row, float out[3])
{
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = camera.Transform.row[row].f[i];
}
