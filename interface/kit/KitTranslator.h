// The interface kit's translator state: every text a movie's file gives a text field passes
// through it when a movie starts. The host derives from it; calls come on the thread that
// starts the movie.
#pragma once

#include "interface/kit/KitState.h"
#include "kestro/src/core/strings/fStringW.h"

#include <cstdint>

namespace uikit
{
class Movie;

// One text to translate: the source as the file has it, the movie that shows it; the
// translator writes result and sets kTranslated in flags, else the source is shown.
struct TranslateInfo
{
    static constexpr uint32_t kTranslated = 2;
    fStringW source;
    Movie* movie = nullptr;
    fStringW result;
    uint32_t flags = 0;
};

class Translator : public State
{
public:
    explicit Translator(uint32_t wordWrapping) : State(kStateTranslator), m_wordWrapping(wordWrapping) {}

    virtual uint32_t Capabilities() const = 0;
    virtual void Translate(TranslateInfo& info) = 0;
    // A line-break decision the host may take; false leaves the kit's own.
    virtual bool HandleWordWrap(TranslateInfo& info, uint32_t a, uint32_t b) = 0;
    uint32_t WordWrapping() const { return m_wordWrapping; }

private:
    uint32_t m_wordWrapping;
};
}  // namespace uikit
