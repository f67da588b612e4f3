// Delivery of queued messages to a movie's scripts.
#include "interface/movies/UIMovieMessage.h"

#include "interface/movies/CommunicationManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"

namespace movies
{
// Hands a queued message to a movie's scripts: a named one is broadcast by the movie's
// communication manager, a closure call turns its data into kit values and invokes its stored
// function. Either does nothing when the manager or the instance is missing.
void UINamedMessage::Deliver(UIMovie& movie)
{
    if (CommunicationManager* communication = movie.Bridges().Communication())
        communication->Broadcast(m_name, m_data);
}

fStringA UINamedMessage::Description() const
{
    return fStringA(m_name.IsNull() ? "" : m_name.GetText());
}

void UIClosureCall::Deliver(UIMovie& movie)
{
    MovieInstance* instance = movie.Instance();
    if (!instance)
        return;
    const uint32_t n = m_data ? m_data->Count() : 0;
    fArray<uikit::Value> args;
    for (uint32_t i = 0; i < n; ++i)
    {
        UIDataValue* element = m_data->At(i);
        // The temporary reference made by Adopt needs a count of its own, since the data array
        // still holds the element.
        if (element)
            element->AddRef();
        uikit::Value kit;
        instance->ToKitValue(&kit, UIDataValueRef::Adopt(element));
        args.PushBack(kit);
    }
    instance->InvokeFunction(m_function, args.Count() ? &args[0] : nullptr, n);
}
}  // namespace movies
