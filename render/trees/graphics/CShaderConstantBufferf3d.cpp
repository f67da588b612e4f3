// Tree constant blocks on the device layer.
#include "render/trees/graphics/CShaderConstantBufferf3d.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitMessages.h"

#include <cstring>

namespace
{
// Keeps a CPU copy of a constant block and brings it to a device buffer bound to both shader
// stages. Write and Read touch only the copy, under m_dataLock. Update uploads at once on the
// device thread; on another thread it raises m_pending, and the next Bind on the device thread
// does the upload. Init must come first, as it sets the size and the register.
constexpr uint16_t kTreeConstantBufferFlags = kf3dBuffer_Constant | kf3dBuffer_CpuWrite;
}

CShaderConstantBufferf3d::~CShaderConstantBufferf3d() { Release(); }

void CShaderConstantBufferf3d::Init(uint32_t size, int32_t reg)
{
    // A buffer of another size can't be reused. Release comes before m_register changes because it
    // unbinds from the old register.
    if (size != m_size)
        Release();
    fScopedLock hold(m_dataLock);
    m_size = size;
    m_register = reg;
    m_data.assign(size, 0);
}

void CShaderConstantBufferf3d::Write(uint32_t offset, const void* data, uint32_t bytes)
{
    {
        fScopedLock hold(m_dataLock);
        if (offset >= m_size)
            return;
        // Cuts the write at the block's end: in a block of 72 bytes, 16 bytes at offset 64 become
        // 8. The test above keeps the subtraction from wrapping.
        bytes = bytes < m_size - offset ? bytes : m_size - offset;
        std::memcpy(m_data.data() + offset, data, bytes);
    }
}

void CShaderConstantBufferf3d::Read(uint32_t offset, void* out, uint32_t bytes) const
{
    fScopedLock hold(m_dataLock);
    // Past the end, the caller's memory is left untouched, so it should hold a default beforehand.
    if (offset >= m_size)
        return;
    bytes = bytes < m_size - offset ? bytes : m_size - offset;
    std::memcpy(out, m_data.data() + offset, bytes);
}

bool CShaderConstantBufferf3d::Update()
{
    if (!TreeGraphicsDevice::IsDeviceThread())
    {
        m_pending.store(true, std::memory_order_release);
        // True here means the upload is noted, not done.
        return true;
    }
    return Upload();
}

bool CShaderConstantBufferf3d::Upload()
{
    f3dDevice* device = TreeGraphicsDevice::Device();
    if (!m_buffer && device && m_size)
    {
        // Created on the first upload as one element of the block's size, which must fit in 16
        // bits.
        m_buffer = device->CreateBuffer(0, 1, kTreeConstantBufferFlags, uint16_t(m_size), nullptr);
        if (m_buffer && !m_buffer->Resource())
        {
            m_buffer->Release();
            m_buffer = nullptr;
        }
    }
    // Cleared before the copy: a write landing during it raises the flag again for the next bind.
    m_pending.store(false, std::memory_order_release);
    if (!m_buffer)
        return false;
    // Held during the upload so that a concurrent Write can't leave the device with a half-changed
    // block.
    fScopedLock hold(m_dataLock);
    return m_buffer->Update(m_data.data(), 1, m_size);
}

bool CShaderConstantBufferf3d::Bind()
{
    // Comes before the checks, since this upload may be what creates the buffer they ask for.
    if (m_pending.load(std::memory_order_acquire) && TreeGraphicsDevice::IsDeviceThread())
        Upload();
    f3dContext* context = TreeGraphicsDevice::Context();
    if (m_register < 0 || !m_buffer || !m_buffer->Resource() || !context || !context->Platform())
    {
        TreeKit::Messages::Global().Report(
            "CShaderConstantBufferf3d::Bind(), constant buffer wasn't successfully initialized");
        return false;
    }
    GpuBuffer* buffer = m_buffer->Resource()->buffer;
    context->Platform()->PSSetConstantBuffers(uint32_t(m_register), 1, &buffer);
    context->Platform()->VSSetConstantBuffers(uint32_t(m_register), 1, &buffer);
    return true;
}

void CShaderConstantBufferf3d::Release()
{
    if (!m_buffer)
        return;
    f3dContext* context = TreeGraphicsDevice::Context();
    // Off the device thread the bindings are left alone and just the reference is given up.
    if (m_register > 0 && context && context->Platform() && TreeGraphicsDevice::IsDeviceThread())
    {
        GpuBuffer* none = nullptr;
        context->Platform()->PSSetConstantBuffers(uint32_t(m_register), 1, &none);
        context->Platform()->VSSetConstantBuffers(uint32_t(m_register), 1, &none);
    }
    m_buffer->Release();
    // The CPU copy survives, so a later Upload can build a new buffer from the same data.
    m_buffer = nullptr;
}
