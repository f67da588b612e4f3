// The communication manager's native methods, listener table and message delivery.
#include "interface/movies/CommunicationManager.h"

#include "interface/movies/UIResourceRequests.h"

#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitTranslator.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UILoaderSet.h"
#include "interface/movies/UIMovieMessage.h"
#include "interface/movies/UIResourceRequests.h"
#include "interface/movies/UIScriptBridgeRegistry.h"
#include "interface/movies/UITextTranslator.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/TextResourceType.h"

#include <cmath>
#include <cstring>
#include <new>

namespace movies
{
// Call switches on the position of a name in this table, so the strings must stay in the order of
// the Method enum: "LocaliseNumber" is entry 10 and must meet kLocaliseNumber, also 10. MakeObject
// pairs entry i with native function i, so a name inserted in one place only would send every
// later method to the wrong case.
const char* const CommunicationManager::kMethodNames[kMethodCount] = {
    "HandleMessage", "SetReadyForInvokes", "AddListener",  "RemoveListener", "SendEventToGame", "PlaySound",
    "Translate",     "GetString",          "Assert",       "Break",          "LocaliseNumber",  "LoadImage",
    "LoadMovie",     "Unload",             "CloseMovie",   "GetData",        "DoAction",        "UIOpened",
    "UIClosed",      "GetMovieName",       "SetNeedsTouch", "GetMappedFontName", "GetUntranslatedTextSymbol",
    "ReleaseString"};

namespace
{
// Argument i, or undefined past the count.
const uikit::Value& CommandArgument(const uikit::FunctionCall& call, uint32_t i)
{
    // Static because the function returns a reference: a script that passes too few arguments
    // still gets a value that outlives this call.
    static const uikit::Value undefined{};
    return i < call.argCount ? call.args[i] : undefined;
}

// A text argument: a string's text; anything else reads as the empty text, never as a pointer.
const char* CommandText(const uikit::FunctionCall& call, uint32_t i)
{
    // The result is never null, which lets callers build symbols from it or test its first
    // character directly. It points into the argument, so it is good only while the call's
    // arguments are.
    const uikit::Value& v = CommandArgument(call, i);
    return v.Type() == uikit::kValueString && v.GetString() ? v.GetString() : "";
}

fStringW WidenBytes(const char* text)
{
    return fStringW::FromCString(text ? text : "");
}
}  // namespace

// The factory index is one past the last method, 24, so calling the factory lands in Call's
// kMethodCount case and builds the script object. Without a manager the requests are made with a
// null resource provider.
CommunicationManager::CommunicationManager(UIScriptBridgeRegistry& registry) : UIScriptBridge(registry)
{
    m_package = fStringA("core.managers");
    m_className = fStringA("CommunicationManager");
    m_factoryIndex = kMethodCount;
    InterfaceMovieManager* manager = registry.Manager();
    m_requests = new (std::nothrow) UIResourceRequests(registry.Movie(), manager ? manager->GetResourceProvider() : nullptr);
    m_loaders = new (std::nothrow) UILoaderSet(*this, registry.Movie());
}

CommunicationManager::~CommunicationManager()
{
    // Destruction may follow Shutdown or come without it; after Shutdown the table is already
    // empty and this does nothing.
    ClearListeners();
    // The loaders leave their requests before the requests go.
    delete m_loaders;
    m_loaders = nullptr;
    delete m_requests;
    m_requests = nullptr;
}

void CommunicationManager::Update(float seconds)
{
    if (m_requests)
        m_requests->Update(seconds);
}

void CommunicationManager::ClearListeners()
{
    // The table owns its heap-allocated lists, so each is deleted before Clear drops the pointers
    // to them.
    for (auto& entry : m_listeners)
        delete entry.Value();
    m_listeners.Clear();
}

void CommunicationManager::Shutdown()
{
    // Shutdown empties the listeners and loaders but deletes neither helper object: Loaders and
    // ResourceRequests keep returning their pointers until the destructor runs.
    ClearListeners();
    if (m_loaders)
        m_loaders->ClearAll();
}

uint32_t CommunicationManager::ListenerCount(const SymbolHandle& name) const
{
    // Zero means either an unknown name or a list whose listeners were all removed. CallListeners
    // tells the two apart, this count does not.
    fArray<uikit::Value>* const* list = m_listeners.FindValue(name);
    return list ? uint32_t((*list)->Count()) : 0;
}

bool CommunicationManager::KitValuesEqual(const uikit::Value& a, const uikit::Value& b)
{
    // No conversion between types: an Int 1 and a Number 1.0 are different values here, although
    // script might call them equal.
    if (a.Type() != b.Type())
        return false;
    switch (a.Type())
    {
    case uikit::kValueUndefined:
    case uikit::kValueNull:
        return true;
    case uikit::kValueBoolean:
        return a.GetBoolean() == b.GetBoolean();
    case uikit::kValueInt:
    case uikit::kValueUInt:
        // The types already match, so one unsigned read serves both integer kinds; equality does
        // not depend on the sign.
        return a.GetUInt() == b.GetUInt();
    case uikit::kValueNumber:
        return a.GetNumber() == b.GetNumber();
    case uikit::kValueString:
        return a.GetString() && b.GetString() && std::strcmp(a.GetString(), b.GetString()) == 0;
    case uikit::kValueWideString:
    {
        const char16_t* x = a.GetWideString();
        const char16_t* y = b.GetWideString();
        // A null text equals only another null text, and the loop below needs two real pointers.
        if (!x || !y)
            return x == y;
        // Stops at the first difference or at the end of x. For "ab" and "abc" it stops at index
        // 2, where the terminator meets 'c', and the answer is false. Equal texts stop with both
        // at their terminators.
        while (*x && *x == *y)
            ++x, ++y;
        return *x == *y;
    }
    default:
        // Values of different stores are never equal, and two values without a store compare by
        // handle. That leaves one shared store for the line below, which can then be asked for
        // both identities.
        if (a.Store() != b.Store() || !a.Store())
            return a.Store() == b.Store() && a.Handle() == b.Handle();
        return a.Store()->Identity(a.Handle()) == b.Store()->Identity(b.Handle());
    }
}

bool CommunicationManager::CallListeners(const SymbolHandle& name, const uikit::Value* args, uint32_t count)
{
    // The result tells whether the name has a list, not whether a function ran: without a movie
    // instance nothing is invoked and a known name still answers true.
    fArray<uikit::Value>** list = m_listeners.FindValue(name);
    MovieInstance* instance = Instance();
    if (!list)
        return false;
    // A listener may add or remove listeners of the name: the call walks a copy.
    fArray<uikit::Value> functions;
    // The copy fixes who hears this message. With listeners A and B, if A removes B during its
    // call, B is still called this time; a listener that A adds waits for the next message. The
    // list pointer is not touched again once the calls begin, as they may change the table.
    for (uint64_t i = 0; i < (*list)->Count(); ++i)
        functions.PushBack((**list)[i]);
    for (uint64_t i = 0; instance && i < functions.Count(); ++i)
        instance->InvokeFunction(functions[i], args, count);
    return true;
}

bool CommunicationManager::Broadcast(const SymbolHandle& name, UIDataValueRef data)
{
    MovieInstance* instance = Instance();
    // Null data or a missing instance gives zero arguments, not an early return, so the name is
    // still looked up and the result keeps its meaning.
    const uint32_t n = data && instance ? data->Count() : 0;
    fArray<uikit::Value> args;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Adopt takes over a reference, while the array keeps its own; the AddRef supplies the one
        // that the temporary UIDataValueRef gives back.
        UIDataValue* element = data->At(i);
        if (element)
            element->AddRef();
        uikit::Value kit;
        instance->ToKitValue(&kit, UIDataValueRef::Adopt(element));
        args.PushBack(kit);
    }
    // Indexing element 0 of an empty array is avoided by passing null with a count of zero.
    return CallListeners(name, args.Count() ? &args[0] : nullptr, n);
}

UIDataValueRef CommunicationManager::ArrayArgument(const uikit::Value* argument)
{
    // A null pointer, a missing argument and a value of another type all count as zero elements,
    // so the game side receives an array in each case and callers need no check of their own.
    const uint32_t n = argument && argument->Type() == uikit::kValueArray ? argument->GetArraySize() : 0;
    UIDataValueRef array = UIDataValue::CreateArray(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        uikit::Value element;
        argument->GetElement(i, &element);
        UIDataValue::ArrayAppend(array, UIDataValue::FromKitValue(element));
    }
    return array;
}

void CommunicationManager::SetWideResult(const uikit::FunctionCall& call, const fStringW& text)
{
    // Without an instance the result is left as it came in. A null text is turned into an empty
    // string, so the script gets a string value.
    if (MovieInstance* instance = Instance())
        instance->CreateStringValue(call.result, text.CStr() ? text.CStr() : u"");
}

void CommunicationManager::MakeObject(uikit::Value* result)
{
    MovieInstance* instance = Instance();
    if (!instance || !instance->CreateObjectValue(result, nullptr, nullptr, 0))
        return;
    uikit::Value function;
    // One function value is reused for each method. The index i becomes the method number that
    // Call later reads back, and a method whose function cannot be created is left off the object.
    for (uint32_t i = 0; i < kMethodCount; ++i)
        if (CreateNativeFunction(&function, i))
            instance->SetMember(*result, kMethodNames[i], function);
}

void CommunicationManager::Call(const uikit::FunctionCall& call)
{
    // Without a movie the call does nothing and its result stays untouched. The manager may be
    // null as well, but only some methods need it, so those cases test it themselves.
    UIMovie* movie = Movie();
    InterfaceMovieManager* manager = Registry().Manager();
    if (!movie)
        return;
    const uint32_t method = MethodIndex(call);
    switch (method)
    {
    case kHandleMessage:
    {
        const SymbolHandle name(CommandText(call, 0));
        // The first argument names the message and the rest go to the listeners: three arguments
        // give them two. This path lets the script message its own listeners and does not look at
        // the ready flag.
        CallListeners(name, call.argCount > 1 ? call.args + 1 : nullptr, call.argCount > 1 ? call.argCount - 1 : 0);
        break;
    }
    case kSetReadyForInvokes:
        // Nothing in this class sets the flag back to false, so one call holds for the life of the
        // bridge.
        m_readyForInvokes = true;
        break;
    case kAddListener:
    {
        const SymbolHandle name(CommandText(call, 0));
        // The reference is to the table's own slot, so the new list is stored by assigning to it.
        // A null slot marks a name seen for the first time. Duplicates are not filtered: a
        // function added twice is called twice.
        fArray<uikit::Value>*& list = m_listeners.FindOrAdd(name);
        if (!list)
            list = new (std::nothrow) fArray<uikit::Value>();
        if (list)
            list->PushBack(CommandArgument(call, 1));
        break;
    }
    case kRemoveListener:
    {
        fArray<uikit::Value>** list = m_listeners.FindValue(SymbolHandle(CommandText(call, 0)));
        if (!list)
            break;
        // Only the first equal listener goes, so a function added twice needs two removals. The
        // loop ends right after Erase, since the later elements have moved. An emptied list stays
        // in the table for the next AddListener.
        for (uint64_t i = 0; i < (*list)->Count(); ++i)
            if (KitValuesEqual((**list)[i], CommandArgument(call, 1)))
            {
                (*list)->Erase(i);
                break;
            }
        break;
    }
    case kSendEventToGame:
        movie->SendEventToGame(SymbolHandle(CommandText(call, 0)), ArrayArgument(call.argCount >= 2 ? &call.args[1] : nullptr));
        break;
    case kPlaySound:
        if (manager)
            manager->PlaySound(SymbolHandle(CommandText(call, 0)), ArrayArgument(call.argCount >= 2 ? &call.args[1] : nullptr));
        break;
    case kTranslate:
    {
        InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
        uikit::TranslateInfo info;
        info.source = WidenBytes(CommandText(call, 0));
        // The kit movie is passed along as context and may be null. With no translator the source
        // text is not used as a fallback; the result goes out as it was initialised.
        info.movie = Instance() ? Instance()->Kit() : nullptr;
        if (system && system->Translator())
            system->Translator()->Translate(info);
        SetWideResult(call, info.result);
        break;
    }
    case kGetString:
    {
        fStringW text;
        if (manager && manager->GameInterface())
            manager->GameInterface()->GetString(text, movie, CommandText(call, 0));
        SetWideResult(call, text);
        break;
    }
    case kLocaliseNumber:
    {
        const uikit::Value& number = CommandArgument(call, 0);
        const float value = number.Type() == uikit::kValueNumber ? float(number.GetNumber()) : float(number.GetInt());
        // The default format applies only when the argument is missing. A second argument that is
        // present but not a string reads as the empty text and is passed on as such.
        const SymbolHandle format(call.argCount < 2 ? "separatedInt" : CommandText(call, 1));
        const fStringW options = call.argCount > 2 ? WidenBytes(CommandText(call, 2)) : fStringW();
        fStringW text;
        if (manager && manager->GameInterface())
            manager->GameInterface()->LocaliseNumber(text, value, format, options);
        SetWideResult(call, text);
        break;
    }
    case kCloseMovie:
        // All arguments are handed to Close, not just an array in one position as with
        // SendEventToGame and DoAction.
        movie->Close(UIDataValue::FromKitValues(call.argCount, call.args));
        break;
    case kGetData:
        if (manager)
        {
            const uikit::Value& index = CommandArgument(call, 1);
            // An Int index is read signed, so -1 stays -1 in 64 bits; the unsigned read would
            // widen it to a large positive number.
            const int64_t i = index.Type() == uikit::kValueInt ? int64_t(index.GetInt()) : int64_t(index.GetUInt());
            manager->DispatchData(movie, SymbolHandle(CommandText(call, 0)), i, call.result);
        }
        break;
    case kDoAction:
        if (manager)
            manager->DispatchAction(movie, SymbolHandle(CommandText(call, 0)),
                                    ArrayArgument(call.argCount >= 2 ? &call.args[1] : nullptr), call.result);
        break;
    case kUIClosed:
        // A report that arrives while the movie counts as opened must not switch it off, so only a
        // movie that is not opened becomes inactive.
        if (!movie->Opened())
            movie->SetActive(false);
        break;
    case kGetMovieName:
        SetWideResult(call, WidenBytes(movie->Name().GetText()));
        break;
    case kSetNeedsTouch:
    {
        const uikit::Value& flag = CommandArgument(call, 0);
        // Only a Boolean true switches touch on; a missing argument or a number such as 1 counts
        // as off.
        const bool on = flag.Type() == uikit::kValueBoolean && flag.GetBoolean();
        // The hook hears only the change from on to off, not a repeated off. It is notified before
        // the flag changes, so it still finds NeedsTouch true on the movie.
        if (!on && movie->NeedsTouch() && manager)
            if (UICloseHook* hook = manager->GetCloseHook())
                hook->Notify(movie);
        movie->SetNeedsTouch(on);
        break;
    }
    case kGetMappedFontName:
    {
        InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
        // Any missing link, from the system to the loader to its map, ends as a null map. An
        // unmapped font then gives the empty text, not the name that was asked for.
        uikit::FontMap* map = system && system->Loader() ? system->Loader()->FontMap() : nullptr;
        const uikit::FontMap::Entry* entry = map ? map->Find(CommandText(call, 0)) : nullptr;
        SetWideResult(call, WidenBytes(entry ? entry->target.CStr() : ""));
        break;
    }
    case kGetUntranslatedTextSymbol:
    {
        fStringW text;
        InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
        TextResourceType* type = TextResourceType::Get();
        const char* key = CommandText(call, 0);
        // An empty key is not looked up. It gives the same empty text as a symbol that is not
        // found.
        if (system && system->RootContext() && type && *key)
        {
            const fStringA symbol = type->MakeSymbolKey(key);
            // The lock covers both the lookup and ReadPacked, so the entry and its data are read
            // within one scope. The kit string is made after the lock has been let go.
            ResourceLockScope lock;
            const ResourceEntry* entry = LookupInProvider(system->RootContext(), symbol, SymbolHash(symbol));
            if (entry && entry->Data())
                fStringW::ReadPacked(entry->Data(), text);
        }
        SetWideResult(call, text);
        break;
    }
    case kReleaseString:
        if (manager && manager->GameInterface())
            manager->GameInterface()->ReleaseString(movie, CommandText(call, 0));
        break;
    case kMethodCount:
        MakeObject(call.result);
        break;
    case kLoadImage:
    case kLoadMovie:
        if (m_loaders)
        {
            // Script passes name, target, context, while the loaders take the target first.
            // Missing arguments reach them as undefined values.
            const SymbolHandle name(CommandText(call, 0));
            const uikit::Value& target = CommandArgument(call, 1);
            const uikit::Value& context = CommandArgument(call, 2);
            if (method == kLoadImage)
                m_loaders->LoadImage(target, name, context);
            else
                m_loaders->LoadMovie(target, name, context);
        }
        break;
    case kUnload:
        if (m_loaders)
            m_loaders->Unload(CommandArgument(call, 0));
        break;
    default:
        // Assert, Break and UIOpened ask nothing of the game.
        break;
    }
}
}  // namespace movies
