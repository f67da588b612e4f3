// What both atmosphere effect writers share: writes through an effect handle that may be null (a
// constant the effect lacks is skipped; one it declares smaller takes what fits), and the camera's
// screen-to-lighting matrix and forward axis that both full-screen vertex stages read.
#pragma once

#include <cstdint>

class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class frCamera;

void AtmosphericsWrite(f3dxEffect* effect, const f3dxEffectParam* handle, const void* value, uint32_t bytes);
// Row `row` (16 bytes) of an array constant; skipped past the constant's end.
void AtmosphericsWriteRow(f3dxEffect* effect, const f3dxEffectParam* handle, uint32_t row, const float value[4]);
// A texture constant (null unbinds it).
void AtmosphericsWriteTexture(f3dxEffect* effect, const f3dxEffectParam* handle, f3dTexture* texture);
// U x (R^T x Proj)^-1 in row-vector form, 16 floats row by row: it maps a screen position
// (u, v, depth, 1) to a direction in world orientation.
void AtmosphericsScreenToLighting(frCamera& camera, float rows[16]);
// The camera's axis `row` of its rotation (0 right, 1 up, 2 forward).
void AtmosphericsAxis(const frCamera& camera, uint32_t row, float out[3]);
