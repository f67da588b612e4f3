// Settings elements for the tests of configurable objects: an element with one child per key,
// and the children an object's Save writes.
#pragma once

#include "data/xml/fXMLNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SettingsElements
{
// Builds XML settings nodes from key and text pairs and lists a node's children as pairs again, so
// a test can compare what an object saved. A Node owns its root and frees it through
// fXMLNode::Delete; the child pointers handed out are not to be deleted.
struct NodeDeleter
{
    void operator()(fXMLNode* n) const { fXMLNode::Delete(n); }
};
using Node = std::unique_ptr<fXMLNode, NodeDeleter>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline Node Element(const Pairs& children)
{
    Node e(fXMLNode::Create(nullptr));
    e->SetName(fStringA("Object"));
    for (const auto& [key, text] : children)
    {
        fXMLNode* child = nullptr;
        EXPECT_TRUE(e->AddChild(fStringA(key.c_str()), &child));
        child->GetText().SetValue(fStringA(text.c_str()));
    }
    return e;
}

inline fXMLNode* AddChild(fXMLNode* parent, const char* name, const char* text = "")
{
    fXMLNode* child = nullptr;
    EXPECT_TRUE(parent->AddChild(fStringA(name), &child));
    child->GetText().SetValue(fStringA(text));
    return child;
}

inline Pairs Children(const fXMLNode& e)
{
    Pairs out;
    // A null text value is listed as an empty text, so the two compare equal.
    for (fXMLNode* c : e.GetChildren())
        out.emplace_back(c->GetName().CStr(), c->GetText().GetValue().CStr() ? c->GetText().GetValue().CStr() : "");
    return out;
}

template <typename T>
Node Saved(T& object)
{
    Node e(fXMLNode::Create(nullptr));
    e->SetName(fStringA("Object"));
    // A false result marks the test failed without stopping it, and the node is still returned.
    EXPECT_TRUE(object.Save(e.get()));
    return e;
}
}  // namespace SettingsElements
