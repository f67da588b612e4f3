// The device and context the tree renderer's device work goes to. Set by the render side before
// tree graphics are made or drawn (the render thread); read by every tree device object.
#pragma once

class f3dDevice;
class f3dContext;

class TreeGraphicsDevice
{
public:
    static void Set(f3dDevice* device, f3dContext* context);
    static f3dDevice* Device();
    static f3dContext* Context();
    // True on the device-owner thread of the current device.
    static bool IsDeviceThread();
};
