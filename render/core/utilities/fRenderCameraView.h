// The two distances of a camera that the depth resolve needs; the render camera provides them.
#pragma once

class fRenderCameraView
{
public:
    virtual ~fRenderCameraView() = default;
    virtual float GetNearDistance() const = 0;
    virtual float GetFarDistance() const = 0;
};
