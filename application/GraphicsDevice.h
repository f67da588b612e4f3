// The graphics device as the frame uses it: a device frame that may fail to begin and ends by
// presenting. The null device always exists, so the application runs without a GPU.
#pragma once

class GraphicsDevice
{
public:
    virtual ~GraphicsDevice() = default;
    virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
};

class NullGraphicsDevice final : public GraphicsDevice
{
public:
    bool BeginFrame() override { return true; }
    void EndFrame() override {}
};
