// Loads writer images the way the resource handler does: the header copied, the contents into a
// 64-byte aligned block, then the checked fix-up.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleEffectFixUp.h"
#include "tools/kestro_archive/ParticleContentWriter.h"

#include <cstdlib>
#include <cstring>
#include <memory>

struct LoadedParticleEffect
{
    ParticleEffectDef header{};
    std::unique_ptr<uint8_t, decltype(&std::free)> contents{nullptr, &std::free};
    uint64_t length = 0;
    bool ok = false;
    fStringA error;

    ParticleEffectDef* operator->() { return &header; }
};

inline void LoadParticleImage(LoadedParticleEffect& out, const ParticleEffectImage& image, uint64_t length = ~0ull)
{
    out.length = length == ~0ull ? image.contents.size() : length;
    std::memcpy(&out.header, image.header.data(), sizeof out.header);
    out.contents.reset(static_cast<uint8_t*>(std::aligned_alloc(64, (image.contents.size() + 63) & ~size_t(63))));
    std::memcpy(out.contents.get(), image.contents.data(), image.contents.size());
    out.ok = ParticleEffectFixUp(&out.header, out.contents.get(), out.length, &out.error);
}
