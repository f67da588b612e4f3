// Text templates: "[Name:key=value:...]" names a "Text" resource and gives its "{key}"
// placeholders values: 'literal', #string.key#, (number) or a nested [template]. A template
// owns its nodes; templates live for one translation, on one thread.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

class ResourceProvider;

namespace uikit
{
class Movie;
}

namespace movies
{
class UIGameInterface;

// Where a template's values come from while it is evaluated.
struct TextTemplateScope
{
    uikit::Movie* movie = nullptr;
    UIGameInterface* services = nullptr;  // null: string keys and numbers give no text
    ResourceProvider* context = nullptr;
};

class TextTemplateNode
{
public:
    virtual ~TextTemplateNode() = default;
    // Appends the node's text; false when the text cannot be made (the whole result is empty).
    // format is the placeholder's format name, argument its argument text (null when none).
    virtual bool Evaluate(fStringW& out, const TextTemplateScope& scope, const SymbolHandle& format,
                          const fStringW* argument) const = 0;
};

class TextTemplateLiteral final : public TextTemplateNode
{
public:
    explicit TextTemplateLiteral(const fStringW& text) : m_text(text) {}
    bool Evaluate(fStringW& out, const TextTemplateScope&, const SymbolHandle&, const fStringW*) const override;

private:
    fStringW m_text;
};

class TextTemplateStringKey final : public TextTemplateNode
{
public:
    explicit TextTemplateStringKey(const fStringA& key) : m_key(key) {}
    bool Evaluate(fStringW& out, const TextTemplateScope& scope, const SymbolHandle&, const fStringW*) const override;
    const fStringA& Key() const { return m_key; }

private:
    fStringA m_key;
};

class TextTemplateNumber final : public TextTemplateNode
{
public:
    explicit TextTemplateNumber(float value) : m_value(value) {}
    bool Evaluate(fStringW& out, const TextTemplateScope& scope, const SymbolHandle& format,
                  const fStringW* argument) const override;
    float Value() const { return m_value; }

private:
    float m_value;
};

class TextTemplate final : public TextTemplateNode
{
public:
    explicit TextTemplate(const SymbolHandle& name) : m_name(name) {}
    ~TextTemplate() override;
    TextTemplate(const TextTemplate&) = delete;
    TextTemplate& operator=(const TextTemplate&) = delete;

    // Parses from the character after a '[' up to and including its ']'; at moves past it.
    // Null when the text is no template (everything parsed so far is freed).
    static TextTemplate* Parse(const char16_t*& at, const char16_t* end);
    // The text of a template text (one starting with '['), or the parse-error text.
    static void Translate(fStringW& out, const fStringW& text, const TextTemplateScope& scope);

    // Appends the named resource's text with every placeholder replaced; false (out unchanged) when the
    // resource is not loaded, a brace is not closed or a placeholder names no parameter.
    bool Evaluate(fStringW& out, const TextTemplateScope& scope, const SymbolHandle& format,
                  const fStringW* argument) const override;

    const SymbolHandle& Name() const { return m_name; }
    // The parameter's node, null when the template has none of that name.
    const TextTemplateNode* Find(const SymbolHandle& key) const;

private:
    struct Parameter
    {
        SymbolHandle key;
        TextTemplateNode* node;
    };
    // A repeated key keeps the last value.
    void Set(const SymbolHandle& key, TextTemplateNode* node);

    SymbolHandle m_name;
    fArray<Parameter> m_parameters;
};
}  // namespace movies
