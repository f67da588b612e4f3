// The translator's three rules for a movie's text.
#include "interface/movies/UITextTranslator.h"

#include "interface/movies/TextTemplate.h"
#include "interface/movies/UIGameInterface.h"

namespace movies
{
// Picks a text's result by its first character and passes word wrapping to the game's services,
// which SetServices may supply later and which may be null at any call.
UITextTranslator::UITextTranslator(UIGameInterface* services, ResourceProvider* searchContext)
    : uikit::Translator(kWordWrapping), m_services(services), m_searchContext(searchContext)
{
}

void UITextTranslator::Translate(uikit::TranslateInfo& info)
{
    const fStringW& source = info.source;
    // An empty source takes the NUL and so ends in the last branch, with an empty result.
    const char16_t first = source.Length() ? source[0] : u'\0';
    if (first == u'&')
        info.result = source;
    else if (first == u'[')
    {
        TextTemplateScope scope;
        scope.movie = m_services ? m_services->FindInterfaceMovie(info.movie) : nullptr;
        scope.services = m_services;
        scope.context = m_searchContext;
        TextTemplate::Translate(info.result, source, scope);
    }
    else
        info.result = fStringW();
    // Set on all three paths, for an empty result too.
    info.flags |= uikit::TranslateInfo::kTranslated;
}

bool UITextTranslator::HandleWordWrap(uikit::TranslateInfo& info, uint32_t, uint32_t)
{
    return m_services ? m_services->MeasureChanged(info) : false;
}
}  // namespace movies
