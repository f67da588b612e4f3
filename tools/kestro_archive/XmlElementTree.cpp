// Builds the element tree from Expat's callbacks; the stack holds the open elements.
#include "tools/kestro_archive/XmlElementTree.h"

#include <expat.h>

namespace ArchiveWriter
{
namespace
{
// Turns an XML text into a tree of elements that own their children. ParseXmlTree registers the
// static callbacks with the builder as user data; Start attaches an element to the innermost open
// one and pushes it, Text adds to it, and End pops it. The stack holds plain pointers, while
// ownership runs from the root down.
struct XmlTreeBuilder
{
    std::unique_ptr<XmlElement> root;
    std::vector<XmlElement*> stack;

    static void Start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<XmlTreeBuilder*>(user);
        auto element = std::make_unique<XmlElement>();
        element->name = name;
        for (int i = 0; attributes[i]; i += 2)
            element->attributes[attributes[i]] = attributes[i + 1];
        // Taken before the move below empties `element`; the heap object itself does not move, so
        // the pointer stays good.
        XmlElement* raw = element.get();
        if (self->stack.empty())
            self->root = std::move(element);
        else
            self->stack.back()->children.push_back(std::move(element));
        self->stack.push_back(raw);
    }
    static void End(void* user, const XML_Char*) { static_cast<XmlTreeBuilder*>(user)->stack.pop_back(); }
    static void Text(void* user, const XML_Char* text, int length)
    {
        // Expat may deliver one run of text in several calls, hence the append.
        auto* self = static_cast<XmlTreeBuilder*>(user);
        if (!self->stack.empty())
            self->stack.back()->text.append(text, size_t(length));
    }
};
} // namespace

bool ParseXmlTree(const std::string& xml, std::unique_ptr<XmlElement>& out, std::string& error)
{
    XmlTreeBuilder builder;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &XmlTreeBuilder::Start, &XmlTreeBuilder::End);
    XML_SetCharacterDataHandler(parser, &XmlTreeBuilder::Text);
    const bool ok = XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    // Line and message come from the parser, so they are read before it is freed.
    if (!ok)
        error = std::string("XML line ") + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (ok && !builder.root)
    {
        error = "no element";
        return false;
    }
    out = std::move(builder.root);
    return ok;
}
} // namespace ArchiveWriter
