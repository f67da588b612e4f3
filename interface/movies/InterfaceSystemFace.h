// What the movie side asks of the interface system that derives from the movie manager: its
// resource provider, close hook, input dispatchers, the handler of a movie's game events, its
// services (which make bridges for movies), and the data providers and action handlers that the
// commands "GetData" and "DoAction" reach by name. All on the manager's thread.
#pragma once

#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace uikit
{
class Value;
}

namespace movies
{
class UIMovie;
class UIScriptBridge;
class UIScriptBridgeRegistry;

class UIResourceProvider
{
public:
    virtual ~UIResourceProvider() = default;
    virtual void Load(UIMovie* movie, const SymbolHandle& name, bool flag) = 0;
    virtual void Release(UIMovie* movie, const SymbolHandle& name) = 0;
    virtual bool IsLoaded(const SymbolHandle& name) = 0;
    // Every name the movie asked for is loaded.
    virtual bool IsMovieReady(UIMovie* movie) = 0;
};

// The UI layer's key listeners, told when a movie closes or gives up touch input.
class UICloseHook
{
public:
    virtual ~UICloseHook() = default;
    virtual void Notify(UIMovie* movie) = 0;
};

class UIMovieDispatcher
{
public:
    virtual ~UIMovieDispatcher() = default;
    // Once per frame before the movies (text entry only).
    virtual void Begin() {}
    virtual void Dispatch(UIMovie* movie) = 0;
};

// Receives the events a movie sends the game; consumes the data reference.
class UIGameEventHandler
{
public:
    virtual ~UIGameEventHandler() = default;
    virtual void OnMovieEvent(UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) = 0;
};

// A UI-layer service a movie's definition names: it makes one extra bridge for the movie.
class UIService
{
public:
    virtual ~UIService() = default;
    virtual UIScriptBridge* CreateBridge(UIScriptBridgeRegistry& registry) = 0;
};

// "GetData": fills the kit value (leaves it untouched when it has nothing).
class UIDataProvider
{
public:
    virtual ~UIDataProvider() = default;
    virtual void GetData(UIMovie* movie, const SymbolHandle& name, int64_t index, uikit::Value* out) = 0;
};

// "DoAction": the arguments as an array (the reference is the caller's) and the result slot.
class UIActionHandler
{
public:
    virtual ~UIActionHandler() = default;
    virtual void DoAction(UIMovie* movie, const SymbolHandle& name, const UIDataValueRef& args, uikit::Value* result) = 0;
};
}  // namespace movies
