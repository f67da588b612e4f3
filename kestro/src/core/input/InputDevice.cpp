#include "kestro/src/core/input/InputDevice.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

InputValueDevice::InputValueDevice(uint32_t valueCount)
{
    if (valueCount == 0)
        return;
    m_values = static_cast<float*>(MemAllocAligned(16, sizeof(float) * valueCount));
    if (m_values)
    {
        m_count = valueCount;
        ZeroValues();
    }
}

InputValueDevice::~InputValueDevice()
{
    if (m_values)
        MemFree(m_values);
}

void InputValueDevice::ZeroValues()
{
    if (m_values)
        std::memset(m_values, 0, sizeof(float) * m_count);
}
