// The game's side of interface text: localised strings by key, localised numbers and the
// word-wrap measure. The game interface implements it; the text translator and the templates
// call it on the thread that builds a movie's text.
#pragma once

#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace uikit
{
class Movie;
struct TranslateInfo;
}  // namespace uikit

namespace movies
{
class UITextGameServices
{
public:
    virtual ~UITextGameServices() = default;
    // The string of key ("module.rest") for the movie; out stays empty when there is none.
    virtual void GetStringFor(fStringW& out, uikit::Movie* movie, const char* key, uint32_t a, uint32_t b) = 0;
    virtual void LocaliseNumber(fStringW& out, float value, const SymbolHandle& kind, const fStringW& options) = 0;
    virtual bool MeasureChanged(uikit::TranslateInfo& info) = 0;
    // The movie when it is one of the interface's own movies, else null.
    virtual uikit::Movie* FindInterfaceMovie(uikit::Movie* kitMovie) = 0;
};
}  // namespace movies
