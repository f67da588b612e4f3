// The park's top bar and its log line.
#include "Src/Game/Interface/ParkHUD.h"

#include "interface/kit/KitMovie.h"
#include "interface/movies/CommunicationManager.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIMovieMessage.h"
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

ParkHUD::ParkHUD(ResourceProvider* context, uint32_t screenWidth, uint32_t screenHeight)
    : movies::InterfaceMovieManager(context), m_width(screenWidth), m_height(screenHeight)
{
}

ParkHUD::~ParkHUD()
{
    // The base destroys the closing movies, not the open ones.
    CloseAllMovies();
    m_movie = nullptr;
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
        m_movie = CreateMovie(SymbolHandle(kMovieName));
        if (!m_movie)
            return;
        m_movie->SetGameEventHandler(this);
        m_movie->Open();
    }
    UIDataValueRef data = UIDataValue::CreateArray(5);
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(String::Format("$%" PRId64, status.cash)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(String::Format("%" PRIu64 " guests", status.guests)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(String::Format("Rating %" PRIu64, status.rating)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateStringFromStringA(String::Format("%02u:%02u", status.hour, status.minute)));
    UIDataValue::ArrayAppend(data, UIDataValue::CreateNumber(float(status.cash)));
    m_movie->Enqueue(new (std::nothrow) movies::UINamedMessage(SymbolHandle("ParkStatus"), static_cast<UIDataValueRef&&>(data)));
    ++m_statusSent;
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
    const uikit::Movie* kit = movie && movie->Instance() ? movie->Instance()->Kit() : nullptr;
    line = String::Format("hud: %s, loaded %s, connected %s, kit frames %u, status sent %" PRIu64
                          ", buttons pause %" PRIu64 " speed %" PRIu64 " openPark %" PRIu64,
                          !movie ? "none" : movie->Opened() ? "opened" : "closed", movie && movie->Loaded() ? "yes" : "no",
                          communication && communication->ReadyForInvokes() ? "yes" : "no", kit ? kit->FramesPlayed() : 0u,
                          m_statusSent, m_presses[0], m_presses[1], m_presses[2]);
}
}  // namespace Game
