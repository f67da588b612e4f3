// The interface's translator, installed on the kit loader: "&text" shows as written, a
// "[template]" shows its evaluated text and anything else shows empty, so a movie shows no
// text the game did not mean. Calls come on the thread that builds a movie's text.
#pragma once

#include "interface/kit/KitTranslator.h"

class ResourceProvider;

namespace movies
{
class UIGameInterface;

class UITextTranslator final : public uikit::Translator
{
public:
    // Word-wrapping mode of the interface's text fields.
    static constexpr uint32_t kWordWrapping = 0x80;

    // services may be null until the game interface exists; context is where "Text" resources
    // are looked up.
    UITextTranslator(UIGameInterface* services, ResourceProvider* searchContext);

    uint32_t Capabilities() const override { return 2; }
    void Translate(uikit::TranslateInfo& info) override;
    bool HandleWordWrap(uikit::TranslateInfo& info, uint32_t a, uint32_t b) override;

    void SetServices(UIGameInterface* services) { m_services = services; }

private:
    UIGameInterface* m_services;
    ResourceProvider* m_searchContext;
};
}  // namespace movies
