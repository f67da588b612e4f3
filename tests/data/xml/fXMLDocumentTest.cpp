// The document model: nodes, attributes, lists, copies across stores and the value rules.
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLStore.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Checks the XML document model, from building a tree to reading typed values out of it. Tests
// create nodes through an fXML document, change them in place and compare trees as printed text or
// with Equals. Nodes belong to a document's store, so list growth, copies between stores and the
// store's lifetime are covered too. The value tests parse short strings and look at both the
// result and the success flag.
std::string Text(const fXMLNode& node)
{
    fStringA s;
    node.ToString(s, 0);
    return s.CStr();
}

fXMLValue Value(const char* text)
{
    fXMLValue v;
    v.SetValue(fStringA(text));
    return v;
}
} // namespace

TEST(fXMLDocument, BuildsATreeWithAttributesInOrder)
{
    fXML doc;
    fXMLNode* root = doc.GetRoot();
    ASSERT_NE(root, nullptr);
    root->SetName(fStringA("Settings"));
    fXMLNode* audio = nullptr;
    ASSERT_TRUE(root->AddChild(fStringA("Audio"), &audio));
    EXPECT_EQ(audio->GetParent(), root);
    ASSERT_NE(audio->SetAttribute(fStringA("volume"), fStringA("0.5")), nullptr);
    audio->SetAttribute(fStringA("mute"), fStringA("false"));
    audio->SetAttribute(fStringA("volume"), fStringA("0.75"));  // replaces, adds none
    ASSERT_EQ(audio->GetAttributes().Count(), 2u);
    EXPECT_STREQ(audio->GetAttributes()[0]->GetValue().CStr(), "0.75");
    fXMLAttribute* a = nullptr;
    fXMLAttribute* b = nullptr;
    // Unlike SetAttribute, AddAttribute does not look for an existing name: two nameless
    // attributes are added side by side and the count goes from 2 to 4.
    ASSERT_TRUE(audio->AddAttribute(&a));
    ASSERT_TRUE(audio->AddAttribute(&b));
    EXPECT_NE(a, b);
    EXPECT_EQ(audio->GetAttributes().Count(), 4u);
    EXPECT_TRUE(a->GetName().IsEmpty());

    fXMLNode* hint = nullptr;
    root->AddChild(fStringA("Hint"), &hint);
    hint->GetText().SetValue(fStringA("a<b & \"c\""));
    // Expected layout: one tab per level, CRLF line ends, " />" for a node with no content, and
    // text kept on the line of its tags. The nameless attributes print as =\"\", and the markup
    // characters in the text come out as entities.
    EXPECT_EQ(Text(*root), "<Settings>\r\n\t<Audio volume=\"0.75\" mute=\"false\" =\"\" =\"\" />\r\n"
                           "\t<Hint>a&lt;b &amp; &quot;c&quot;</Hint>\r\n</Settings>\r\n");

    fXMLElement e(root);
    EXPECT_EQ(e.FindChild("Audio").GetNode(), audio);
    EXPECT_TRUE(e.FindChild("audio").IsNull());  // names match case-sensitively
    // A failed search returns a null element that can itself be searched, so a chain of lookups
    // needs one check at its end.
    EXPECT_TRUE(e.FindChild("Audio").FindChild("x").FindChild("y").IsNull());
    EXPECT_EQ(e.CountChildren("Hint"), 1u);
    EXPECT_STREQ(e.GetName().CStr(), "Settings");
    EXPECT_TRUE(fXMLElement().GetName().IsEmpty());
    EXPECT_EQ(fXMLElement().CountChildren("Hint"), 0u);
}

TEST(fXMLDocument, ChildListsGrowByDoublingInTheBumpRegion)
{
    fXML doc;
    fXMLNode* root = doc.GetRoot();
    uint32_t seen[5] = {};
    // Capacity is sampled after the 1st, 5th and 9th additions, the ones that outgrow 0, 4 and 8
    // entries. The 17th outgrows 16 and leads to 32. Names alternate from "Even" at index 0,
    // giving 9 "Even" and 8 "Odd" children.
    for (uint32_t i = 0; i < 17; ++i)
    {
        ASSERT_TRUE(root->AddChild(fStringA(i % 2 ? "Odd" : "Even")));
        if (i == 0)
            seen[0] = root->GetChildren().Capacity();
        if (i == 4)
            seen[1] = root->GetChildren().Capacity();
        if (i == 8)
            seen[2] = root->GetChildren().Capacity();
    }
    EXPECT_EQ(seen[0], 4u);
    EXPECT_EQ(seen[1], 8u);
    EXPECT_EQ(seen[2], 16u);
    EXPECT_EQ(root->GetChildren().Capacity(), 32u);

    fXMLNodeList evens;
    EXPECT_TRUE(root->FindChildren("Even", evens));
    EXPECT_EQ(evens.Count(), 9u);
    EXPECT_FALSE(root->FindChildren("None", evens));

    // Without a name the result is the node's own list and owned stays null, so there is nothing
    // to delete. With a name a separate list is built, and the caller has to delete it.
    fXMLChildListResult all = fXMLNode::GetChildList(root, nullptr);
    EXPECT_EQ(all.list, &root->GetChildren());
    EXPECT_EQ(all.owned, nullptr);
    fXMLChildListResult odd = fXMLNode::GetChildList(root, "Odd");
    ASSERT_NE(odd.owned, nullptr);
    EXPECT_EQ(odd.list->Count(), 8u);
    delete odd.owned;
    // No match still allocates an empty list, so it needs deleting as well. A null node, checked
    // below, gives no list at all.
    fXMLChildListResult none = fXMLNode::GetChildList(root, "None");
    ASSERT_NE(none.owned, nullptr);
    EXPECT_EQ(none.list->Count(), 0u);
    delete none.owned;
    EXPECT_EQ(fXMLNode::GetChildList(nullptr, "Odd").list, nullptr);

    fXMLNode* sibling = nullptr;
    // Child 0 is "Even"; the search skips "Odd" at index 1 and stops at index 2.
    EXPECT_TRUE(root->GetChildren()[0]->NextSameNameSibling(&sibling));
    EXPECT_EQ(sibling, root->GetChildren()[2]);
    // Index 16 is the last child. The failed search also resets sibling, which still held the node
    // from the call above.
    EXPECT_FALSE(root->GetChildren()[16]->NextSameNameSibling(&sibling));
    EXPECT_EQ(sibling, nullptr);
    EXPECT_FALSE(root->NextSameNameSibling());
}

TEST(fXMLDocument, CopiedSubtreeOutlivesItsSourceDocument)
{
    // Allocated on the heap so that the document can be deleted halfway through the test.
    auto* source = new fXML;
    source->GetRoot()->SetName(fStringA("Preset"));
    fXMLNode* group = nullptr;
    source->GetRoot()->AddChild(fStringA("Group"), &group);
    group->SetAttribute(fStringA("name"), fStringA("Low"));
    for (int i = 0; i < 10; ++i)
    {
        fXMLNode* item = nullptr;
        group->AddChild(fStringA("Item"), &item);
        item->GetText().SetValue(String::Format("value %d", i));
    }
    // Taken now because group goes away with the source document; the copy is compared with this
    // text afterwards.
    const std::string expected = Text(*group);

    fXML target;
    fXMLNode* copy = fXMLNode::CreateCopy(*group, target.GetStore());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetStore(), target.GetStore());
    // Children of the copy must name the copy as their parent, not the source node.
    EXPECT_EQ(copy->GetChildren()[3]->GetParent(), copy);
    target.GetRoot()->SetName(fStringA("Config"));
    // Attaching a copy by hand takes two steps: the entry in the parent's list and the parent
    // pointer in the node. Leaving out either one makes the tree inconsistent.
    target.GetRoot()->GetChildren().PushBack(copy);
    copy->SetParent(target.GetRoot());

    // A node taken from the source's store but kept beyond it keeps that store alive.
    fXMLNode* detached = nullptr;
    ASSERT_TRUE(source->CreateNode(&detached));
    detached->SetName(fStringA("Loose"));
    // Fetched before the document is deleted. Reading it afterwards works because detached still
    // holds the store, which is the single reference counted below.
    fXMLStore* sourceStore = source->GetStore();
    delete source;
    EXPECT_EQ(sourceStore->RefCount(), 1);
    EXPECT_EQ(Text(*detached), "<Loose />\r\n");
    // Gives up that last hold on the source store, so sourceStore is not to be used from here on.
    fXMLNode::Delete(detached);

    EXPECT_EQ(Text(*copy), expected);
    EXPECT_TRUE(copy->Equals(*copy));

    // Assign copies into the node's own store and keeps its parent; a source inside the
    // node's own subtree is copied out before the old children go.
    fXMLNode* other = nullptr;
    target.GetRoot()->AddChild(fStringA("Other"), &other);
    ASSERT_TRUE(other->Assign(*copy));
    EXPECT_EQ(other->GetParent(), target.GetRoot());
    EXPECT_TRUE(other->Equals(*copy));
    // The node takes over the child's name as well as its content: "Group" with ten items turns
    // into a single "Item" holding "value 2".
    ASSERT_TRUE(copy->Assign(*copy->GetChildren()[2]));
    EXPECT_EQ(Text(*copy), "<Item>value 2</Item>\r\n");
    EXPECT_TRUE(copy->Assign(*copy));
}

TEST(fXMLDocument, EqualsComparesAttributeOrder)
{
    fXML doc;
    fXMLNode* a = nullptr;
    fXMLNode* b = nullptr;
    doc.GetRoot()->AddChild(fStringA("N"), &a);
    doc.GetRoot()->AddChild(fStringA("N"), &b);
    a->SetAttribute(fStringA("x"), fStringA("1"));
    a->SetAttribute(fStringA("y"), fStringA("2"));
    b->SetAttribute(fStringA("y"), fStringA("2"));
    b->SetAttribute(fStringA("x"), fStringA("1"));
    // Both nodes have x=1 and y=2, but stored as x, y in one and y, x in the other, which is
    // enough to make them unequal.
    EXPECT_FALSE(a->Equals(*b));
    // Passing true gives a document without a root, so GetRoot can return null.
    fXML without(true);
    EXPECT_EQ(without.GetRoot(), nullptr);
}

TEST(fXMLValue, IntegerReadsCheckDigitsAndThe32BitRange)
{
    // Empty text and a lone "-" count as a successful 0, while a leading plus sign, a space or a
    // decimal point is refused. The range cases sit on both sides of the limits: 2147483647 is
    // read and 2147483648 is not.
    struct Case
    {
        const char* text;
        int32_t value;
        bool ok;
    } ints[] = {
        {"-12", -12, true},
        {"1-2", 0, false},
        {"", 0, true},
        {"-", 0, true},
        {"+5", 0, false},
        {" 5", 0, false},
        {"1.5", 0, false},
        {"2147483647", 2147483647, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"4294967297", 0, false},  // 2^32 + 1: would read as 1 if cut to 32 bits
        {"99999999999999999999", 0, false},
    };
    for (const Case& c : ints)
    {
        // Preset to the opposite of the expected flag, so a read that never writes it fails the
        // test.
        bool ok = !c.ok;
        EXPECT_EQ(Value(c.text).GetInt(&ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // Without a flag the read is more lenient: the digits before the first bad character are kept,
    // so "12abc" gives 12. A number out of range still gives 0.
    EXPECT_EQ(Value("12abc").GetInt(), 12);
    EXPECT_EQ(Value("4294967297").GetInt(), 0);

    // The prefix picks the base: "0x" is hexadecimal and another leading 0 is octal, so "010" is 8
    // and "09" is refused. The last case is octal for 4 * 8^10 = 2^32, one more than 32 bits can
    // hold.
    struct UCase
    {
        const char* text;
        uint32_t value;
        bool ok;
    } uints[] = {
        {"0x1F", 31, true},
        {"0xfF", 255, true},
        {"0X1F", 0, false},
        {"010", 8, true},
        {"09", 0, false},  // not octal: must not read as 0 with success
        {"08", 0, false},
        {"0", 0, true},
        {"", 0, true},
        {"-1", 0, false},
        {"1x5", 0, false},
        {"0x", 0, false},
        {"0x1G", 0, false},
        {"4294967295", 0xFFFFFFFFu, true},
        {"0xFFFFFFFF", 0xFFFFFFFFu, true},
        {"4294967296", 0, false},
        {"0x100000000", 0, false},
        {"040000000000", 0, false},
    };
    for (const UCase& c : uints)
    {
        bool ok = !c.ok;
        EXPECT_EQ(Value(c.text).GetUInt(&ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // Without a flag, text refused above may still give a number: "0X1F" reads as 31 and "-1"
    // wraps to 0xFFFFFFFF. Too large a value gives 0.
    EXPECT_EQ(Value("0X1F").GetUInt(), 31u);
    EXPECT_EQ(Value("4294967296").GetUInt(), 0u);
    EXPECT_EQ(Value("-1").GetUInt(), 0xFFFFFFFFu);
}

TEST(fXMLValue, BoolsFloatsAndAttributeReads)
{
    bool ok = false;
    EXPECT_TRUE(Value("TRUE").GetBool(&ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Value("1").GetBool(&ok));
    EXPECT_FALSE(Value("False").GetBool(&ok));
    EXPECT_TRUE(ok);
    // Unknown text also reads as false, so the flag is what tells it from a real "False". Empty
    // text fails here, although the integer reads accept it as 0.
    EXPECT_FALSE(Value("yes").GetBool(&ok));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(Value("").GetBool(&ok));
    EXPECT_FALSE(ok);

    fXMLValue v;
    v.SetFloat(1.5f);
    EXPECT_STREQ(v.GetValue().CStr(), "1.500000");
    // Negative zero is written without its sign.
    v.SetFloat(-0.0f);
    EXPECT_STREQ(v.GetValue().CStr(), "0.000000");
    v.SetBool(false);
    EXPECT_STREQ(v.GetValue().CStr(), "false");

    fXML doc;
    fXMLNode* root = doc.GetRoot();
    root->SetAttribute(fStringA("abc"), fStringA("abc"));
    root->SetAttribute(fStringA("tail"), fStringA("2.5x"));
    root->SetAttribute(fStringA("good"), fStringA("2.5"));
    root->SetAttribute(fStringA("priority"), fStringA("0x10"));
    root->SetAttribute(fStringA("huge"), fStringA("4294967296"));
    fXMLElement e(root);
    // The default stands in for a missing attribute or a null element. An attribute that is
    // present but unreadable gives 0 instead, even when it starts with a number, as "2.5x" does.
    EXPECT_EQ(e.GetAttributeFloat("missing", 1.0f), 1.0f);
    EXPECT_EQ(e.GetAttributeFloat("abc", 1.0f), 0.0f);
    EXPECT_EQ(e.GetAttributeFloat("tail", 1.0f), 0.0f);
    EXPECT_EQ(e.GetAttributeFloat("good", 1.0f), 2.5f);
    EXPECT_EQ(fXMLElement().GetAttributeFloat("good", 3.0f), 3.0f);
    EXPECT_EQ(e.GetAttributeUInt("priority"), 16u);
    // 4294967296 is 2^32, which does not fit and reads as 0, the same result as for the missing
    // attribute below.
    EXPECT_EQ(e.GetAttributeUInt("huge"), 0u);
    EXPECT_EQ(e.GetAttributeUInt("missing"), 0u);
}
