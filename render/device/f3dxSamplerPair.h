// A texture and a sampler state bound together to one shader stage's slots: the object a sampler
// parameter of an effect holds. Counted; the last release drops both references and frees it.
#pragma once

#include <atomic>
#include <cstdint>

class f3dTexture;
class f3dSamplerState;

struct f3dxSamplerPair
{
    f3dTexture* texture = nullptr;      // one reference
    f3dSamplerState* sampler = nullptr; // one reference
    std::atomic<uint32_t> count{1};

    // A pair holding one new reference to each; null when memory ran out.
    static f3dxSamplerPair* Create(f3dTexture* texture, f3dSamplerState* sampler);
    void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
    // The last release forgets both objects in the calling thread's context before dropping them.
    void Release();
};
