// The post-processing park line: per main view the chain's effects (level, frames they ran,
// swaps of the pair), bloom's levels, the tone map's luminance chain, the highlight masks' draws,
// the depth pyramid's mips and dispatches, the sky's image side, frames and table layers built,
// and the sun flare's frames with the sun in view; then the render-wide effects the world's
// components feed (water, environment captures, skinning, image captures) and the world's
// sky-occlusion tiles. The counters are the render work's, read between frames.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game
{
class EffectsParkLog final : public ParkAreaLog
{
public:
    // "effects: <view> bloom level L frames F swaps S levels N, lens flare level L frames F swaps S,
    // tone map frames F swaps S luminance WxH mips M, highlight frames F swaps S dispatches D idle I
    // (since shown J) mask frames F instances N, pyramid mips M dispatches D (last frame K) frames F
    // scene depth covered C of T at frame G (samples S), ..., sky side S blurred|resolved frames F
    // table layers A B, sun flare level L frames F swaps S visible V; ..."
    // ("off" for an effect switched off; the mask's frames are those it drew in, its instances
    // the last frame's). Each line asks the pyramid for a scene-depth sample, which the next line
    // reports (the first line has none).
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
};
} // namespace Game
