// The interface layer as the render system drives it: its per-frame step and the composite of
// its image into the output targets. The shell's interface layer has no image yet: both do
// nothing until it has one.
#pragma once

class f3dTexture;

class InterfaceLayer
{
public:
    virtual ~InterfaceLayer() = default;
    virtual void Advance() {}
    // Either texture may be null; the two floats are 0 from the render system.
    virtual void Composite(f3dTexture* colour, f3dTexture* depth, float a, float b) {}
};
