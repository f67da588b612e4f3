// GPU queries: kinds 0 event, 1 occlusion, 4 timestamp, 5 timestamp-disjoint have a platform
// query; 2, 3, 6 and 7 have none and always report failure. Linked in the device's query list.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dDeviceList.h"
#include "render/device/f3dObject.h"

#include <cstdint>

class f3dDevice;

class f3dQuery final : public f3dObject, public f3dListNode<f3dQuery>
{
public:
    static constexpr int kReady = 0;
    static constexpr int kNotReady = 1;
    static constexpr int kFailed = 2;

    explicit f3dQuery(f3dDevice* device, uint8_t kind = 2);
    // Makes the platform query for the kind (again after a device reset).
    void Create();
    // kReady, kNotReady or kFailed; kind 1 writes the sample count to `out`.
    int GetResult(uint64_t* out);
    // Ends the query on the immediate context and marks it issued; Begin starts it anew.
    void End();
    void Begin();

    uint8_t kind;
    uint8_t issued = 0;
    GpuQuery* Platform() const { return m_platform; }

private:
    friend class f3dDevice;
    ~f3dQuery() override;
    f3dDevice* m_device;
    GpuQuery* m_platform = nullptr;
};
