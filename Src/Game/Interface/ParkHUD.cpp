// The park's top bar and its log line.
#include "Src/Game/Interface/ParkHUD.h"

#include "interface/input/InputSystem.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/CommunicationManager.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UIMovieMessage.h"
#include "interface/movies/UINumberFormatter.h"
#include "interface/movies/UIWindowManager.h"
#include "interface/ui/UIMouseInput.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cinttypes>
#include <new>

namespace Game
{
ParkHUD* ParkHUD::Create(ResourceProvider* context, uint32_t screenWidth, uint32_t screenHeight)
{
    if (!movies::InterfaceMovieSystem::Get())
        return nullptr;
    return new (std::nothrow) ParkHUD(context, screenWidth, screenHeight);
}

namespace
{
// What a display object of the top bar shows (a text's "text", an image's "url"), as the player
// sees it; copied under the movie's lock (the strings live in its script state, which its advance
// may change).
// A number the top bar's scripts keep ("_root.cashTarget"), 0 when there is none.
double ShownNumber(movies::MovieInstance* instance, const char* path)
{
    if (!instance)
        return 0.0;
    instance->Lock();
    uikit::Value value;
    const double number =
        instance->GetDefinitionByName(path, &value) && value.Type() == uikit::kValueNumber ? value.GetNumber() : 0.0;
    instance->Unlock();
    return number;
}

fStringA Shown(movies::MovieInstance* instance, const char* object, const char* member)
{
    fStringA text;
    if (!instance)
        return text;
    instance->Lock();
    uikit::Value value;
    if (instance->GetDefinitionByName(String::Format("_root.%s.%s", object, member).CStr(), &value) &&
        value.Type() == uikit::kValueString && value.GetString())
        text = fStringA(value.GetString());
    instance->Unlock();
    return text;
}
}  // namespace

bool ParkHUDResources::IsLoaded(const SymbolHandle& name)
{
    if (!m_context || name.IsNull())
        return false;
    fStringA key(name.GetText());
    key.AppendCString(":tex");
    const ResourceReference texture(key, m_context);
    return texture.Data() != nullptr;
}

ParkHUD::ParkHUD(ResourceProvider* context, uint32_t screenWidth, uint32_t screenHeight)
    : ParkHUDResources(context), movies::InterfaceMovieManager(context), m_width(screenWidth), m_height(screenHeight)
{
    // The top bar's numbers in the game's own conventions until the UI layer sets the player's.
    movies::UINumberFormat format;
    format.decimalSeparator = fStringW::FromCString(".");
    format.groupSeparator = fStringW::FromCString(",");
    format.groupSize = 3;
    format.currencySymbol = fStringW::FromCString("$");
    format.negativeSign = fStringW::FromCString("-");
    if (GameInterface())
        GameInterface()->SetNumberFormat(format);
    // The window manager keeps its windows on this screen from the first frame.
    SetPendingScreenSize(screenWidth, screenHeight);
    RegisterDataProvider(SymbolHandle("ScreenHeight"), this);
}

void ParkHUD::GetData(movies::UIMovie*, const SymbolHandle&, int64_t, uikit::Value* out)
{
    out->SetNumber(double(m_height));
}

ParkHUD::~ParkHUD()
{
    // The base destroys the closing movies, not the open ones.
    CloseAllMovies();
    m_movie = nullptr;
    m_window = nullptr;
    RegisterDataProvider(SymbolHandle("ScreenHeight"), nullptr);
    // Its claim slot and context go before the pointer and the input system do.
    delete m_mouse;
    m_mouse = nullptr;
}

void ParkHUD::AttachMouse(InputSystem* input)
{
    if (m_mouse || !input)
        return;
    m_mouse = new (std::nothrow) ui::UIMouseInput(this, &input->GetPointer());
    if (m_mouse)
        m_mouse->Start(input->GetContextFactory());
}

movies::UIMovieDispatcher* ParkHUD::MouseDispatcher()
{
    return m_mouse;
}

void ParkHUD::GetScreenSize(uint32_t& width, uint32_t& height)
{
    width = m_width;
    height = m_height;
}

void ParkHUD::Step(float seconds, const Status& status)
{
    if (!m_movie)
    {
        // The texts are drawn in the font groups' faces ("$Body"), loaded once for the system.
        LoadFontGroups();
        m_movie = CreateMovie(SymbolHandle(kMovieName));
        if (!m_movie)
            return;
        m_movie->SetGameEventHandler(this);
        m_movie->Open();
        if ((m_window = CreateMovie(SymbolHandle(kWindowName))))
            m_window->Open();
    }
    // The texts are templates of the "Text" resources "HUDCash", "HUDGuests", "HUDRating" and
    // "HUDTime"; the movie has them translated, so the numbers show in the player's format.
    UIDataValueRef data = UIDataValue::CreateArray(5);
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(String::Format("[HUDCash:amount=(%" PRId64 ")]", status.cash)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(String::Format("[HUDGuests:count=(%" PRIu64 ")]", status.guests)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(String::Format("[HUDRating:value=(%" PRIu64 ")]", status.rating)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(
                                       String::Format("[HUDTime:hour=(%u):minute=(%u)]", status.hour, status.minute)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateNumber(float(status.cash)));
    m_movie->Enqueue(new (std::nothrow) movies::UINamedMessage(SymbolHandle("ParkStatus"), static_cast<UIDataValueRef&&>(data)));
    ++m_statusSent;
    if (m_mouse)
        m_mouse->Update();
    Update(seconds);
    BeginRender();
    EndRender();
}

void ParkHUD::OnMovieEvent(movies::UIMovie*, const SymbolHandle& name, UIDataValueRef data)
{
    if (name != SymbolHandle("HUDButton") || !data || data->Count() == 0 || !data->At(0))
        return;
    const SymbolHandle button(data->At(0)->GetString().CStr() ? data->At(0)->GetString().CStr() : "");
    static const char* const kButtons[3] = {"pause", "speed", "openPark"};
    for (uint32_t i = 0; i < 3; ++i)
        if (button == SymbolHandle(kButtons[i]))
            ++m_presses[i];
}

void ParkHUD::WriteLine(fStringA& line) const
{
    const movies::UIMovie* movie = m_movie;
    const movies::CommunicationManager* communication = movie ? const_cast<movies::UIMovie*>(movie)->Bridges().Communication() : nullptr;
    movies::MovieInstance* instance = movie ? movie->Instance() : nullptr;
    const uikit::Movie* kit = instance ? instance->Kit() : nullptr;
    line = String::Format("hud: %s, loaded %s, connected %s, kit frames %u, screen draws %" PRIu64 ", status sent %" PRIu64
                          ", buttons pause %" PRIu64 " speed %" PRIu64 " openPark %" PRIu64
                          "; shows \"%s\" \"%s\" \"%s\" \"%s\"; icons \"%s\" \"%s\" \"%s\"",
                          !movie ? "none" : movie->Opened() ? "opened" : "closed", movie && movie->Loaded() ? "yes" : "no",
                          communication && communication->ReadyForInvokes() ? "yes" : "no", kit ? kit->FramesPlayed() : 0u,
                          instance ? instance->ScreenDraws() : 0, m_statusSent, m_presses[0], m_presses[1], m_presses[2], Shown(instance, "cash", "text").CStr(),
                          Shown(instance, "guests", "text").CStr(), Shown(instance, "rating", "text").CStr(),
                          Shown(instance, "time", "text").CStr(), Shown(instance, "cashIcon", "url").CStr(),
                          Shown(instance, "guestsIcon", "url").CStr(), Shown(instance, "ratingIcon", "url").CStr());
    line.Append(String::Format("; cash figure target %.0f, coin bursts %.0f, scale %.3f", ShownNumber(instance, "_root.cashTarget"),
                               ShownNumber(instance, "_root.coinBursts"), ShownNumber(instance, "_root.uiScale")));
    // The information window as the window manager holds it: the one window of its movie.
    movies::UIWindowManager* windows = Windows();
    movies::UIWindowManager::State state;
    bool registered = false;
    if (windows)
        for (uint64_t id : windows->Stacking())
            if (windows->GetState(id, &state))
            {
                registered = true;
                break;
            }
    movies::MovieInstance* window = m_window ? m_window->Instance() : nullptr;
    line.Append(String::Format("; window %s draws %" PRIu64 ", registered %s depth %d at %d,%d size %dx%d on screen %dx%d", kWindowName,
                               window ? window->ScreenDraws() : 0, registered ? "yes" : "no", registered ? state.depth : 0, registered ? state.x : 0,
                               registered ? state.y : 0, registered ? state.width : 0, registered ? state.height : 0,
                               windows ? windows->ScreenWidth() : 0, windows ? windows->ScreenHeight() : 0));
}
}  // namespace Game
