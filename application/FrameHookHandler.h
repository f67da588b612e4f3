// A handler the application runs from its begin-frame or end-frame hooks. The application's
// handler maps own their handlers and release each one when the application goes.
#pragma once

class FrameHookHandler
{
public:
    virtual ~FrameHookHandler() = default;
    virtual void OnFrameHook() = 0;
    virtual void Release() { delete this; }
};
