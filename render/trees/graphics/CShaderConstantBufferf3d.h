// A tree shader constant block: its bytes kept here, uploaded into a dynamic device constant
// buffer on the device's thread. Writers on any thread take the block's lock and raise the
// pending flag; the next Bind on the device thread copies the whole block under the same lock,
// so a bound block never holds half of a write and no write is lost.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>
#include <vector>

class f3dBuffer;

class CShaderConstantBufferf3d
{
public:
    CShaderConstantBufferf3d() = default;
    ~CShaderConstantBufferf3d();
    CShaderConstantBufferf3d(const CShaderConstantBufferf3d&) = delete;
    CShaderConstantBufferf3d& operator=(const CShaderConstantBufferf3d&) = delete;

    // Sizes the block (zeroed) for `reg`; keeps any device buffer only when the size is unchanged.
    void Init(uint32_t size, int32_t reg);
    uint32_t Size() const { return m_size; }
    int32_t Register() const { return m_register; }

    // Any thread. Out-of-range parts are cut off.
    void Write(uint32_t offset, const void* data, uint32_t bytes);
    void Read(uint32_t offset, void* out, uint32_t bytes) const;

    // On the device thread: makes the buffer when missing and uploads the block; elsewhere only
    // marks the upload pending. True when a buffer exists (or the upload was deferred).
    bool Update();
    // Device thread: a pending upload first, then the buffer into the register of both stages.
    bool Bind();
    void Release();

    bool HasBuffer() const { return m_buffer != nullptr; }
    bool Pending() const { return m_pending.load(std::memory_order_acquire); }
    f3dBuffer* Buffer() const { return m_buffer; }

private:
    bool Upload();

    uint32_t m_size = 0;
    int32_t m_register = -1;
    f3dBuffer* m_buffer = nullptr;  // one reference; made and released on the device thread
    std::atomic<bool> m_pending{false};
    mutable fCriticalSection m_dataLock;
    std::vector<uint8_t> m_data;
};
