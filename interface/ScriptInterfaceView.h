// What the input and interface script classes need of the application and of a world's interface
// managers: narrow views, so the classes build and test before the interface layer, the cameras
// and the model UI exist. Game thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ControlContextFactory;
class LuaRef;
class StringVerifier;

struct TouchRecord
{
    uint32_t id;
    float x;  // view coordinates
    float y;
};

// One window message the platform input devices collected for the frame: its code and value (the
// wheel notches of a wheel message).
struct InputWindowMessage
{
    uint32_t message;
    float value;
};

class InputSystemListener
{
public:
    virtual bool OnInputSystemNotification() = 0;

protected:
    ~InputSystemListener() = default;
};

// The application's input device manager as the scripts see it.
class InputDeviceView
{
public:
    virtual void AddListener(uint32_t kind, InputSystemListener* listener) = 0;
    virtual void RemoveListener(uint32_t kind, InputSystemListener* listener) = 0;
    virtual bool IsMultiTouchAvailable() = 0;
    virtual uint32_t GetTouchCount(uint32_t kind) = 0;
    // GetTouchCount(kind) records.
    virtual const TouchRecord* GetTouches(uint32_t kind) = 0;
    // This frame's collected window messages, oldest first.
    virtual const fArray<InputWindowMessage>& FrameWindowMessages() = 0;

protected:
    ~InputDeviceView() = default;
};

class ScriptInterfaceView
{
public:
    virtual ControlContextFactory* GetControlContextFactory() = 0;
    virtual InputDeviceView* GetInputDevices() = 0;
    virtual StringVerifier* GetStringVerifier() = 0;
    virtual bool IsCursorInsideGameWindow() = 0;
    virtual bool IsCommunityTranslationActive() = 0;

protected:
    ~ScriptInterfaceView() = default;
};

// A world's "Camera" manager as the input class uses it: the ray through a screen point (0 to 1,
// y growing upwards) of the first camera viewport, by priority, that holds the point.
class CameraScreenRays
{
public:
    virtual bool ScreenPointToRay(float x, float y, uint64_t& camera, float origin[3], float direction[3]) = 0;

protected:
    ~CameraScreenRays() = default;
};

// A world's "ModelUITexture" manager: the script value of an entity's model UI wrapper, from its
// first table, else its second; an empty handle when neither holds the entity. A copy: the tables
// change on other threads. Script thread.
class ModelUIWrapperTables
{
public:
    virtual LuaRef FindWrapper(uint64_t entity) const = 0;

protected:
    ~ModelUIWrapperTables() = default;
};

// A world's "UIEntityName" manager: the text of its name-token prefix symbol (empty for none).
class UIEntityNamePrefix
{
public:
    virtual fStringA NameTokenPrefix() const = 0;

protected:
    ~UIEntityNamePrefix() = default;
};
