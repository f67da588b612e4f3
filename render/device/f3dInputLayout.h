// Vertex declarations: a device-wide list of element lists, shared by equal lists. Semantic names
// are interned in the global symbol table ("colour" reads as "color").
#pragma once

#include "render/device/f3dObject.h"
#include "render/device/f3dStateDescs.h"

#include <cstdint>

class f3dDevice;

struct f3dInputLayoutElement
{
    uint32_t format;
    const char* semanticName;  // interned text; one reference of the name
    uint8_t semanticIndex;
    uint16_t symbol;  // the interned name's handle
};

class f3dInputLayout final : public f3dObject
{
public:
    uint16_t totalSize = 0;
    uint8_t elementCount = 0;
    uint8_t streamKind = 0;  // 1 per-vertex, 2 per-instance
    f3dInputLayoutElement* elements = nullptr;
    f3dDevice* Device() const { return m_device; }

private:
    friend class f3dDevice;
    explicit f3dInputLayout(f3dDevice* device) : m_device(device) {}
    ~f3dInputLayout() override;
    bool Retire() override;
    f3dDevice* m_device;
};
