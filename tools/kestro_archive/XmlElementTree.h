// A small element tree over Expat for the XML sources the content compiler reads: every element
// with its attributes, its text (all character data directly inside it) and its children in order.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ArchiveWriter
{
struct XmlElement
{
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<std::unique_ptr<XmlElement>> children;

    const std::string* Attribute(const char* key) const
    {
        auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    }
};

// The document's root element; false with the parser's line and message, or "no element".
bool ParseXmlTree(const std::string& xml, std::unique_ptr<XmlElement>& out, std::string& error);
} // namespace ArchiveWriter
