// The bridge every movie has in its communication slot: the script class
// "core.managers.CommunicationManager" whose 24 native methods send events and actions to the
// game, ask for text, numbers, font names and data, close the movie, and keep the script
// functions listening to named messages from the game. Messages the game queues reach the
// listeners only once the script said it is ready for them ("SetReadyForInvokes").
// Native calls arrive inside the movie's kit call, under its wrapper's lock; the listener table
// and the ready flag have no lock of their own.
#pragma once

#include "interface/movies/UIDataValue.h"
#include "interface/movies/UIScriptBridge.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

namespace movies
{
class UILoaderSet;
class UIResourceRequests;

class CommunicationManager final : public UIScriptBridge
{
public:
    enum Method : uint32_t
    {
        kHandleMessage,
        kSetReadyForInvokes,
        kAddListener,
        kRemoveListener,
        kSendEventToGame,
        kPlaySound,
        kTranslate,
        kGetString,
        kAssert,
        kBreak,
        kLocaliseNumber,
        kLoadImage,
        kLoadMovie,
        kUnload,
        kCloseMovie,
        kGetData,
        kDoAction,
        kUIOpened,
        kUIClosed,
        kGetMovieName,
        kSetNeedsTouch,
        kGetMappedFontName,
        kGetUntranslatedTextSymbol,
        kReleaseString,
        kMethodCount,  // also the factory method's index
    };
    static const char* const kMethodNames[kMethodCount];

    explicit CommunicationManager(UIScriptBridgeRegistry& registry);
    ~CommunicationManager() override;

    void Shutdown() override;
    void Call(const uikit::FunctionCall& call) override;
    // The movie's resource requests poll and flush.
    void Update(float seconds) override;

    // False when the name has no list (an emptied list still answers true).
    bool CallListeners(const SymbolHandle& name, const uikit::Value* args, uint32_t count);
    // The array's elements as kit values of the movie, to the name's listeners.
    bool Broadcast(const SymbolHandle& name, UIDataValueRef data);
    bool ReadyForInvokes() const { return m_readyForInvokes; }
    // Made with the bridge for its movie and the manager's resource provider; null only when out
    // of memory.
    UIResourceRequests* ResourceRequests() const { return m_requests; }
    // The movie's content loaders ("LoadImage", "LoadMovie", "Unload"); null only when out of memory.
    UILoaderSet* Loaders() const { return m_loaders; }
    uint32_t ListenerCount(const SymbolHandle& name) const;

    // The kit's value equality: same type (managed bit aside) and same contents; objects, arrays,
    // display objects and closures by identity; NaN never equal.
    static bool KitValuesEqual(const uikit::Value& a, const uikit::Value& b);

private:
    // The factory method's object, filled with the 24 methods.
    void MakeObject(uikit::Value* result);
    // The array argument's elements as one array value (an empty one for a missing or non-array
    // argument).
    static UIDataValueRef ArrayArgument(const uikit::Value* argument);
    void SetWideResult(const uikit::FunctionCall& call, const fStringW& text);
    void ClearListeners();

    fTreeMap<SymbolHandle, fArray<uikit::Value>*> m_listeners;
    UIResourceRequests* m_requests = nullptr;
    UILoaderSet* m_loaders = nullptr;
    bool m_readyForInvokes = false;
};
}  // namespace movies
