// Reading files into the document model and writing them back in the engine's layout.
#include "core/files/FilesTestFixture.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"
#include "kestro/src/core/files/fFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The tests build or read documents through four helpers, each of which opens its own fFile for
// one call and lets it go before returning, so a test can save a path and read it back on the next
// line. WriteFile and ReadFile move raw bytes past the XML code, which lets a test check the
// writer and the reader separately. Load and Save go through fXML, and ParseText hands a string to
// the document's reader without touching a file.
class XMLFiles : public FilesTest
{
protected:
    bool WriteFile(const char* path, const std::string& text)
    {
        fFile f(path, FileOpenWrite | FileOpenCreate, 65536);
        // Close is reached only after a full write, so a short write or a failed close both give
        // false. An empty text passes when Write returns 0, which the zero.xml case relies on.
        return f.IsOpen() && f.Write(text.data(), text.size()) == int64_t(text.size()) && f.Close();
    }
    std::string ReadFile(const char* path)
    {
        fFile f(path, FileOpenRead, 65536);
        int64_t size = f.GetSize();
        // The string starts as zero bytes of the file's size, so bytes that Read did not deliver
        // would show up as a mismatch in the comparison. A size of zero or less gives an empty
        // string.
        std::string s(size > 0 ? size_t(size) : 0, '\0');
        if (size > 0)
            f.Read(s.data(), s.size());
        return s;
    }
    bool Load(fXML& doc, const char* path, fStringA* error = nullptr)
    {
        fFile f(path, FileOpenRead, 65536);
        return doc.Load(&f, error);
    }
    bool Save(fXML& doc, const char* path)
    {
        fFile f(path, FileOpenWrite | FileOpenCreate, 65536);
        // Close counts towards the result, so a save is good only when the file also closed
        // without an error.
        return doc.Save(&f) && f.Close();
    }
    bool ParseText(fXML& doc, const std::string& text, fStringA* error = nullptr)
    {
        // A test may parse several texts into one document, so the old tree goes first and the new
        // root is the only one.
        doc.DeleteRoot();
        fXMLReader* reader = doc.GetReader();
        reader->Begin();
        // The last argument marks this piece as the end of the text, which is what turns an
        // unclosed element into an error. The result is kept while End runs, so the reader is
        // ended after a failed parse too.
        bool ok = reader->Parse(text.data(), text.size(), error, true);
        reader->End();
        return ok;
    }
    static std::string Text(const fXMLNode* node)
    {
        fStringA s;
        node->ToString(s, 0);
        return s.CStr();
    }
};

// The layout the writer must match: CR LF line ends, one tab per depth and " />" for an element
// with nothing in it. Text stands inline in a leaf but on a line of its own when children follow,
// as "intro text" does. LF and CR in an attribute become character references because a parser
// would otherwise turn them into spaces.
const char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
    "<Config version=\"3\" name=\"a&amp;b &quot;q&quot; &apos;s&apos; &lt;&gt;&#xA;&#xD;\ttab\">\r\n"
    "\tintro text\r\n"
    "\t<Volume>0.750000</Volume>\r\n"
    "\t<Empty />\r\n"
    "\t<Group id=\"1\">\r\n"
    "\t\t<Leaf>x &lt; y</Leaf>\r\n"
    "\t\t<Leaf />\r\n"
    "\t</Group>\r\n"
    "</Config>\r\n";
} // namespace

TEST_F(XMLFiles, WrittenLayoutIsExactAndRoundTripsByteForByte)
{
    fXML doc;
    // A document made without an argument already has a root, so it only needs a name. One made
    // with fXML(true) has none until something is read.
    fXMLNode* root = doc.GetRoot();
    root->SetName(fStringA("Config"));
    root->SetAttribute(fStringA("version"), fStringA("3"));
    root->SetAttribute(fStringA("name"), fStringA("a&b \"q\" 's' <>\n\r\ttab"));
    root->GetText().SetValue(fStringA("intro text"));
    fXMLNode* volume = nullptr;
    root->AddChild(fStringA("Volume"), &volume);
    // The float is written with six decimals, hence 0.750000 in the expected text.
    volume->GetText().SetFloat(0.75f);
    root->AddChild(fStringA("Empty"));
    fXMLNode* group = nullptr;
    root->AddChild(fStringA("Group"), &group);
    group->SetAttribute(fStringA("id"), fStringA("1"));
    fXMLNode* leaf = nullptr;
    group->AddChild(fStringA("Leaf"), &leaf);
    leaf->GetText().SetValue(fStringA("x < y"));
    group->AddChild(fStringA("Leaf"));

    ASSERT_TRUE(Save(doc, "\\Scratch\\layout.xml"));
    EXPECT_EQ(ReadFile("\\Scratch\\layout.xml"), kLayout);

    // A literal tab in an attribute value is written as it stands, so the reader's attribute
    // normalisation makes it a space; everything else comes back unchanged.
    fXML back;
    fStringA error;
    ASSERT_TRUE(Load(back, "\\Scratch\\layout.xml", &error)) << error.CStr();
    // Index 1 is "name", as attributes keep the order in which they were set. The LF and CR
    // survive because they were written as references.
    EXPECT_STREQ(back.GetRoot()->GetAttributes()[1]->GetValue().CStr(), "a&b \"q\" 's' <>\n\r tab");
    // Puts the tab back so that Equals compares the two trees without the one difference already
    // checked above.
    back.GetRoot()->GetAttributes()[1]->SetValue(root->GetAttributes()[1]->GetValue());
    EXPECT_TRUE(back.GetRoot()->Equals(*doc.GetRoot()));
    EXPECT_EQ(back.GetRoot()->GetStartLine(), 2);
    EXPECT_EQ(back.GetRoot()->GetEndLine(), 10u);

    // Writing what was read and reading it again gives the same bytes.
    ASSERT_TRUE(Load(back, "\\Scratch\\layout.xml"));
    // The load just before replaced the tree, including the value patched by hand, so once.xml
    // holds the space and not the tab.
    ASSERT_TRUE(Save(back, "\\Scratch\\once.xml"));
    fXML twice;
    ASSERT_TRUE(Load(twice, "\\Scratch\\once.xml"));
    ASSERT_TRUE(Save(twice, "\\Scratch\\twice.xml"));
    std::string once = ReadFile("\\Scratch\\once.xml");
    EXPECT_EQ(ReadFile("\\Scratch\\twice.xml"), once);
    std::string expected = kLayout;
    // The first "\ttab" in the layout is the one in the attribute. Four characters replace four,
    // so the rest of the text keeps its place.
    expected.replace(expected.find("\ttab"), 4, " tab");
    EXPECT_EQ(once, expected);
}

TEST_F(XMLFiles, TextIsTrimmedAndCollapsedWhileCdataStaysVerbatim)
{
    fXML doc;
    // Each child holds one rule. A line break given as a reference collapses in text (b, g) but
    // stays in an attribute (c). Text on both sides of a child is joined: "left " and " right"
    // give one space, while "left" and "right" give none.
    std::string text = "<r>\n"
                       "  <a>   two    words   </a>\n"
                       "  <b>line&#xA;break</b>\n"
                       "  <c v=\"x&#xA;y\"/>\n"
                       "  <d><![CDATA[  keep\n  this  ]]></d>\n"
                       "  <e>left <k/> right</e>\n"
                       "  <f>left<k/>right</f>\n"
                       "  <g>&#xA;edge&#xA;</g>\n"
                       "  <h> a_word_of_thirty_three_letters_xy\t\tb_sixteen_bytes_  fifteen_letters \r\n"
                       "    \u00e9t\u00e9_long_accented_word_here </h>\n"
                       "  <a>short</a><n a=\"short\"/>\n"
                       "</r>";
    fStringA error;
    ASSERT_TRUE(ParseText(doc, text, &error)) << error.CStr();
    fXMLElement r(doc.GetRoot());
    // FindChild gives the first child of that name, so this is the long <a> and not the later
    // <a>short</a>.
    EXPECT_STREQ(r.FindChild("a").GetNode()->GetText().GetValue().CStr(), "two words");
    EXPECT_STREQ(r.FindChild("b").GetNode()->GetText().GetValue().CStr(), "line break");
    fXMLAttribute* v = nullptr;
    ASSERT_TRUE(r.FindChild("c").GetNode()->GetAttributes().Find("v", &v));
    EXPECT_STREQ(v->GetValue().CStr(), "x\ny");
    EXPECT_STREQ(r.FindChild("d").GetNode()->GetText().GetValue().CStr(), "  keep\n  this  ");
    EXPECT_STREQ(r.FindChild("e").GetNode()->GetText().GetValue().CStr(), "left right");
    EXPECT_STREQ(r.FindChild("f").GetNode()->GetText().GetValue().CStr(), "leftright");
    EXPECT_STREQ(r.FindChild("g").GetNode()->GetText().GetValue().CStr(), "edge");
    // Words longer than the reader's sixteen-byte steps, and bytes above 127, are copied whole.
    EXPECT_STREQ(r.FindChild("h").GetNode()->GetText().GetValue().CStr(),
                 "a_word_of_thirty_three_letters_xy b_sixteen_bytes_ fifteen_letters "
                 "\u00e9t\u00e9_long_accented_word_here");
    // The root has only line breaks and indentation between its children, and these must not add
    // up to text.
    EXPECT_TRUE(doc.GetRoot()->GetText().GetValue().IsEmpty());

    // A piece is checked sixteen bytes at a time: white space that needs collapsing right at or
    // across a step's edge, and pieces that stand as written, ending anywhere in a step.
    const struct
    {
        // The raw text of an element, with the expected result beside it. In "fifteen_letters
        // tail" the two spaces are bytes 15 and 16, the last of one step and the first of the
        // next, so collapsing must remember the white space across the edge.
        // "thirty_one_bytes_of_one_word_x y" is 32 bytes long and ends exactly with the second
        // step.
        const char* text;
        const char* read;
    } edges[] = {
        {"fifteen_letters  tail", "fifteen_letters tail"},
        {"sixteen_bytes_xx\tword", "sixteen_bytes_xx word"},
        {"sixteen_bytes_xx ", "sixteen_bytes_xx"},
        {" sixteen_bytes_xx", "sixteen_bytes_xx"},
        {"sixteen_bytes_xx next_word_here", "sixteen_bytes_xx next_word_here"},
        {"thirty_one_bytes_of_one_word_x y", "thirty_one_bytes_of_one_word_x y"},
        {"a b c d e f g h i j k l m n o p q", "a b c d e f g h i j k l m n o p q"},
        {"a b c d e f g h i j k l m n o  p q", "a b c d e f g h i j k l m n o p q"},
    };
    for (const auto& edge : edges)
    {
        fXML one;
        ASSERT_TRUE(ParseText(one, std::string("<r>") + edge.text + "</r>"));
        EXPECT_STREQ(one.GetRoot()->GetText().GetValue().CStr(), edge.read) << edge.text;
    }

    // Equal names and short values read through one document share one string block.
    fXMLNode* firstA = r.FindChild("a").GetNode();
    fXMLNode* secondA = nullptr;
    ASSERT_TRUE(firstA->NextSameNameSibling(&secondA));
    // Compares addresses and not characters, since equal text in two separate blocks would pass a
    // string comparison.
    EXPECT_EQ(firstA->GetName().BlockAddress(), secondA->GetName().BlockAddress());
    fXMLAttribute* shortValue = nullptr;
    r.FindChild("n").GetNode()->GetAttributes().Find("a", &shortValue);
    // The sharing also holds between an attribute value and an element's text.
    EXPECT_EQ(shortValue->GetValue().BlockAddress(), secondA->GetText().GetValue().BlockAddress());
    // Element and attribute names come from one set.
    EXPECT_EQ(shortValue->GetName().BlockAddress(), firstA->GetName().BlockAddress());
}

TEST_F(XMLFiles, EmptyElementReadsBackAsEmptyText)
{
    fXML doc;
    doc.GetRoot()->SetName(fStringA("Root"));
    fXMLNode* child = nullptr;
    doc.GetRoot()->AddChild(fStringA("Child"), &child);
    // Empty text is written like no text at all, as <Child />, so a reader cannot tell the two
    // apart.
    child->GetText().SetValue(fStringA(""));
    ASSERT_TRUE(Save(doc, "\\Scratch\\empty.xml"));
    EXPECT_EQ(ReadFile("\\Scratch\\empty.xml"),
              std::string(fXML::kHeader) + "<Root>\r\n\t<Child />\r\n</Root>\r\n");
    fXML back;
    ASSERT_TRUE(Load(back, "\\Scratch\\empty.xml"));
    EXPECT_TRUE(back.GetRoot()->GetChildren()[0]->GetText().GetValue().IsEmpty());
}

TEST_F(XMLFiles, LoadFailuresAndTheirMessages)
{
    // Leading blank lines: skipped (Expat would refuse the declaration) and reported.
    ASSERT_TRUE(WriteFile("\\Scratch\\lead.xml", "\r\n\n  <?xml version=\"1.0\"?>\n<a>1</a>"));
    fXML doc;
    fStringA error;
    EXPECT_TRUE(Load(doc, "\\Scratch\\lead.xml", &error));
    // The line break in front separates this message from a parser message before it. There is
    // none here, so the text begins with the break; both.xml below shows the two together.
    EXPECT_STREQ(error.CStr(), "\nError : File contains leading whitespace not allowed by specification.");
    EXPECT_STREQ(doc.GetRoot()->GetText().GetValue().CStr(), "1");
    EXPECT_TRUE(Load(doc, "\\Scratch\\lead.xml"));  // reported through the log without a text

    ASSERT_TRUE(WriteFile("\\Scratch\\open.xml", "<a>\n<b>\n</b>\n"));
    // Emptied before each load, so that the comparison sees the messages of that load alone.
    error.Release();
    EXPECT_FALSE(Load(doc, "\\Scratch\\open.xml", &error));
    EXPECT_STREQ(error.CStr(), "parsing XML, line 4: no element found");
    ASSERT_NE(doc.GetRoot(), nullptr);  // the partial tree stays
    EXPECT_STREQ(doc.GetRoot()->GetName().CStr(), "a");

    ASSERT_TRUE(WriteFile("\\Scratch\\both.xml", "  <a></b>"));
    error.Release();
    EXPECT_FALSE(Load(doc, "\\Scratch\\both.xml", &error));
    EXPECT_STREQ(error.CStr(), "parsing XML, line 1: mismatched tag\n"
                               "Error : File contains leading whitespace not allowed by specification.");

    ASSERT_TRUE(WriteFile("\\Scratch\\blank.xml", " \n\t "));
    error.Release();
    EXPECT_FALSE(Load(doc, "\\Scratch\\blank.xml", &error));
    // The partial tree of an earlier load must not remain when the new file holds no element.
    EXPECT_EQ(doc.GetRoot(), nullptr);
    EXPECT_STREQ(error.CStr(), "\nError : File contains leading whitespace not allowed by specification.");

    ASSERT_TRUE(WriteFile("\\Scratch\\zero.xml", ""));
    error.Release();
    EXPECT_FALSE(Load(doc, "\\Scratch\\zero.xml", &error));
    EXPECT_TRUE(error.IsEmpty());
    // A null file and a file that could not be opened fail without a message, so the caller has
    // only the result to go by.
    EXPECT_FALSE(doc.Load(nullptr, &error));
    fFile missing("\\Scratch\\missing.xml", FileOpenRead, 65536);
    EXPECT_FALSE(doc.Load(&missing, &error));
    EXPECT_TRUE(error.IsEmpty());
}

TEST_F(XMLFiles, OutsideInputFetchesNothingAndCannotNestWithoutLimit)
{
    fXML doc;
    fStringA error;
    // An external entity is neither fetched nor expanded.
    std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>\n"
                           "<r>&ext;</r>";
    // The result is left unchecked because the test asks only what reached the tree: an element
    // whose entity reference added no text.
    ParseText(doc, external, &error);
    ASSERT_NE(doc.GetRoot(), nullptr);
    EXPECT_TRUE(doc.GetRoot()->GetText().GetValue().IsEmpty());

    std::string deep;
    // One start tag more than the limit: with a limit of 3 this would write four. None is closed,
    // yet the message must name the depth, which shows that the check comes before the end of the
    // text.
    for (uint32_t i = 0; i <= fXMLReader::kMaxDepth; ++i)
        deep += "<a>";
    EXPECT_FALSE(ParseText(doc, deep, &error));
    EXPECT_STREQ(error.CStr(), "parsing XML, line 1: elements nested too deeply");
    doc.DeleteRoot();

    std::string fine;
    // Exactly the limit, closed again, must still be accepted.
    for (uint32_t i = 0; i < fXMLReader::kMaxDepth; ++i)
        fine += "<a>";
    for (uint32_t i = 0; i < fXMLReader::kMaxDepth; ++i)
        fine += "</a>";
    EXPECT_TRUE(ParseText(doc, fine, &error)) << error.CStr();
}

TEST_F(XMLFiles, SaveStopsAtTheFirstShortWrite)
{
    fXML doc;
    doc.GetRoot()->SetName(fStringA("Big"));
    // An item takes at least 30 bytes in the file, so the whole is over 600,000 bytes and passes
    // the budget of 100,000 long before the end.
    for (int i = 0; i < 20000; ++i)
    {
        fXMLNode* item = nullptr;
        doc.GetRoot()->AddChild(fStringA("Item"), &item);
        item->GetText().SetValue(String::Format("entry number %d", i));
    }
    {
        fFile f("\\Scratch\\full.xml", FileOpenWrite | FileOpenCreate, 65536);
        ASSERT_TRUE(f.IsOpen());
        // The budget is set through a static call and is not tied to this file, so it must be
        // lifted with -1 before another test writes. Closing within it keeps bytes written by
        // Close under the same limit.
        PlatformFile::SetWriteBudget(100000);
        EXPECT_FALSE(doc.Save(&f));
        f.Close();
        PlatformFile::SetWriteBudget(-1);
    }
    EXPECT_LE(ReadFile("\\Scratch\\full.xml").size(), 100000u);

    EXPECT_FALSE(doc.Save(nullptr));
    fFile closed("\\Scratch\\none\\x.xml", FileOpenRead, 65536);
    EXPECT_FALSE(doc.Save(&closed));
    // Without a root there is nothing to write, so Save refuses even though the target is a file
    // opened for writing.
    fXML rootless(true);
    fFile target("\\Scratch\\rootless.xml", FileOpenWrite | FileOpenCreate, 65536);
    EXPECT_FALSE(rootless.Save(&target));
}

TEST_F(XMLFiles, DerivedDocumentsSeeElementsAsTheyAreRead)
{
    // Records the order of the reader's calls as sign, name and depth. The root has depth 0, and a
    // self-closing element gives a begin and an end like one with content.
    struct Recording : fXML
    {
        std::string events;
        void OnElementBegin(uint32_t depth, fXMLNode* node) override
        {
            events += "+" + std::string(node->GetName().CStr()) + std::to_string(depth);
        }
        void OnElementEnd(uint32_t depth, fXMLNode* node) override
        {
            events += "-" + std::string(node->GetName().CStr()) + std::to_string(depth);
        }
    } doc;
    std::string text = "<PoseData><Bone weight=\"1\"/><Bone/></PoseData>";
    ASSERT_TRUE(ParseText(doc, text));
    EXPECT_EQ(doc.events, "+PoseData0+Bone1-Bone1+Bone1-Bone1-PoseData0");
    // The callbacks come on top of building the tree: both Bone elements are still in it
    // afterwards.
    EXPECT_EQ(fXMLElement(doc.GetRoot()).CountChildren("Bone"), 2u);
}

// The reader counts lines itself over a text given whole; given in pieces, Expat counts them.
// Both must agree on every element's start and end line, whatever mix of CR, LF and CR LF ends
// the lines, also where a CR LF or a tag straddles the reader's 64-byte counting blocks.
TEST_F(XMLFiles, LineNumbersMatchExpatsWhetherTheTextComesWholeOrInPieces)
{
    // With the three bytes of "<r>" in front, 61 letters fill 64 bytes. In the third text the
    // first CR LF thus starts at byte 64, the lone CR is byte 127, and <b> covers bytes 255 to
    // 257, across a block's edge.
    const std::string padding(61, 'x');
    const std::vector<std::string> texts = {
        "<r>\n<a/>\r\n<b>\rtext\n</b>\r\r<c\nv=\"1\"\r\n/>\n\n</r>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<r>" + padding + "\r\n<a>" + padding + "\r\n</a>\r\n</r>",
        "<r>" + padding + "\r\n" + padding + "\r<a/>\n" + padding + padding + "<b>\r\n\r\n</b>" + padding + "\n</r>",
        "<r><![CDATA[\r\n\r]]>\r\n<a>&#xD;&#xA;</a>\n</r>\r\n",
    };
    // Writes a node and then its children as "name:start-end ". A lambda cannot name itself, so it
    // is passed to itself for the recursion.
    const auto lines = [](const fXMLNode* node, const auto& self) -> std::string {
        std::string out = std::string(node->GetName().CStr()) + ":" + std::to_string(node->GetStartLine()) + "-" +
                          std::to_string(node->GetEndLine()) + " ";
        for (const fXMLNode* child : node->GetChildren())
            out += self(child, self);
        return out;
    };
    for (const std::string& text : texts)
    {
        fXML whole(true);
        ASSERT_TRUE(ParseText(whole, text)) << text;
        fXML pieces(true);
        fXMLReader* reader = pieces.GetReader();
        reader->Begin();
        // Seven bytes at a time split tags and CR LF pairs. Only the last piece carries the end
        // flag: in a text of 14 bytes that is the one at 7, as 7 + 7 reaches the size.
        for (size_t i = 0; i < text.size(); i += 7)
            ASSERT_TRUE(reader->Parse(text.data() + i, std::min<size_t>(7, text.size() - i), nullptr,
                                      i + 7 >= text.size()));
        reader->End();
        EXPECT_EQ(lines(whole.GetRoot(), lines), lines(pieces.GetRoot(), lines)) << text;
    }
    // The first text's lines, written out: LF, CR LF and a lone CR each end one line.
    fXML doc(true);
    ASSERT_TRUE(ParseText(doc, texts[0]));
    EXPECT_EQ(lines(doc.GetRoot(), lines), "r:1-11 a:2-2 b:3-5 c:7-9 ");
}
