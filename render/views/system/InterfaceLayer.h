// The interface layer as the render system drives it, from the frame's interface nodes on the
// render thread: its per-frame step (the movies that draw into textures of their own) and the
// composite of the screen's movies into the output targets. The layer keeps its own lists safe
// against the thread that adds and removes its movies.
#pragma once

class f3dTexture;

class InterfaceLayer
{
public:
    virtual ~InterfaceLayer() = default;
    virtual void Advance() = 0;
    // Either texture may be null; the two offsets are 0 from the render system.
    virtual void Composite(f3dTexture* colour, f3dTexture* depth, float x, float y) = 0;
};
