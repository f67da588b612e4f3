// Render parameters, groups and parameter objects: applying groups by full names, the group text
// form and the parameter dump.
#include "render/core/fRenderParameterObject.h"
#include "render/core/fRenderParameterValues.h"
#include "tests/render/core/RenderScratchFiles.h"

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Counts the change calls the object's parameters make.
class CountingParameterObject : public fRenderParameterObject
{
public:
    // Without an argument the object has no slots; parameters are then found by name alone.
    explicit CountingParameterObject(uint32_t slots = 0) : fRenderParameterObject(slots) {}
    void OnParameterChanged(fRenderParameter& parameter) override
    {
        ++changes;
        // Borrowed address, kept only to compare against the parameter a test expects to have
        // changed.
        last = &parameter;
    }
    int changes = 0;
    fRenderParameter* last = nullptr;
};

// getline drops each newline and still returns a last line that has none, so ten lines joined by
// nine newlines come back as ten entries.
std::vector<std::string> SplitDumpLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
} // namespace

// Parameter names are symbols, so the table has to exist before the first parameter is built.
// Parameters local to a test body are destroyed before TearDown releases the table.
class RenderParameters : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

TEST_F(RenderParameters, NestedSubGroupsReachTheFlatNames)
{
    CountingParameterObject object;
    object.AddParameter(new fRenderParameterUInt("View.Bloom.DownSamples", 4, 1, 4, true));
    object.AddParameter(new fRenderParameterFloat("View.Bloom.RampThreshold", 7.0f, 0.0f, 100.0f, true));

    // The groups on the way down only give structure. Each leaf carries its full dotted name, and
    // that name is what gets matched against the object's flat list.
    fRenderParameterGroup incoming("");
    auto* view = new fRenderParameterGroup("View");
    auto* bloom = new fRenderParameterGroup("View.Bloom");
    bloom->AddChild(new fRenderParameterUInt("View.Bloom.DownSamples", 2, 1, 4, true));
    bloom->AddChild(new fRenderParameterFloat("View.Bloom.Unknown", 1.0f, 0.0f, 1.0f, true));
    view->AddChild(bloom);
    incoming.AddChild(view);
    incoming.AddChild(new fRenderParameterFloat("Elsewhere", 3.0f, 0.0f, 5.0f, true));

    // The result counts leaves that found no parameter: View.Bloom.Unknown and Elsewhere make 2.
    // The groups View and View.Bloom are not registered either, but they are walked and not
    // counted.
    EXPECT_EQ(object.ApplyParameters(incoming), 2u);
    auto* downSamples =
        static_cast<fRenderParameterUInt*>(object.FindParameter(SymbolHandle("View.Bloom.DownSamples")));
    ASSERT_NE(downSamples, nullptr);
    EXPECT_EQ(downSamples->GetValue(), 2u);
    EXPECT_EQ(object.changes, 1);
    EXPECT_EQ(object.last, downSamples);
    auto* threshold =
        static_cast<fRenderParameterFloat*>(object.FindParameter(SymbolHandle("View.Bloom.RampThreshold")));
    // The incoming tree has no RampThreshold, so the registered value stays at 7.
    EXPECT_EQ(threshold->GetValue(), 7.0f);
    EXPECT_FALSE(object.GetLastApplyDiagnostic().IsEmpty());

    // An object without parameters walks every sub-group and skips every leaf.
    CountingParameterObject empty;
    EXPECT_FALSE(empty.HasParameter(SymbolHandle("View")));
    // With nothing registered, DownSamples, Unknown and Elsewhere are all skipped, which gives 3.
    EXPECT_EQ(empty.ApplyParameters(incoming), 3u);
}

TEST_F(RenderParameters, ARegisteredGroupNameTakesTheWholeGroupByCopy)
{
    CountingParameterObject object;
    auto* grid = new fRenderParameterGroup("View.Grid");
    grid->AddChild(new fRenderParameterInt("View.Grid.Size", 3, 0, 10, true));
    object.AddParameter(grid);

    fRenderParameterGroup incoming("");
    auto* in = new fRenderParameterGroup("View.Grid");
    in->AddChild(new fRenderParameterInt("View.Grid.Size", 5, 0, 10, true));
    incoming.AddChild(in);
    // The group's own name is registered here, so the match happens at the group and its children
    // are copied in one go. Nothing is skipped, and the Size child of the registered group goes
    // from 3 to 5.
    EXPECT_EQ(object.ApplyParameters(incoming), 0u);
    EXPECT_EQ(static_cast<fRenderParameterInt*>(grid->FindChild(SymbolHandle("View.Grid.Size")))->GetValue(), 5);
}

TEST_F(RenderParameters, DuplicatesKeepTheFirstAndFreeTheSecond)
{
    CountingParameterObject object;
    auto* first = new fRenderParameterInt("Atmospherics.Samples.Light", 5, 0, 64, true);
    EXPECT_TRUE(object.AddParameter(first));
    // The object takes the pointer even when it answers false, so a caller must not use or delete
    // a refused parameter afterwards.
    EXPECT_FALSE(object.AddParameter(new fRenderParameterInt("Atmospherics.Samples.Light", 9, 0, 64, true)));
    EXPECT_EQ(object.FindParameter(SymbolHandle("Atmospherics.Samples.Light")), first);

    fRenderParameterGroup group("G");
    auto* a = new fRenderParameterBool("G.On", 1, 0, 1, true);
    EXPECT_TRUE(group.AddChild(a));
    EXPECT_FALSE(group.AddChild(new fRenderParameterBool("G.On", 0, 0, 1, true)));
    EXPECT_EQ(group.FindChild(SymbolHandle("G.On")), a);
    // Adding a child also makes the group its owner.
    EXPECT_EQ(a->GetOwner(), &group);
}

TEST_F(RenderParameters, GroupBlendSkipsUnblendableChildrenThatACopyTakes)
{
    fRenderParameterGroup own("H");
    // Only the receiving child is marked unblendable; its counterpart in the target is blendable.
    // The receiver's flag therefore decides.
    auto* channel = new fRenderParameterUInt("H.Channel0", 0, 0, 10, false);
    auto* strength = new fRenderParameterFloat("H.Strength", 0.0f, 0.0f, 10.0f, true);
    own.AddChild(channel);
    own.AddChild(strength);
    fRenderParameterGroup target("H");
    target.AddChild(new fRenderParameterUInt("H.Channel0", 8, 0, 10, true));
    target.AddChild(new fRenderParameterFloat("H.Strength", 4.0f, 0.0f, 10.0f, true));

    // Halfway to the target, Strength becomes 0 + (4 - 0) * 0.5 = 2 while Channel0 keeps its 0.
    own.BlendFrom(target, 0.5f);
    EXPECT_EQ(channel->GetValue(), 0u);
    EXPECT_EQ(strength->GetValue(), 2.0f);
    // A copy pays no heed to the blend flag, so both children take the target's values.
    own.CopyFrom(target);
    EXPECT_EQ(channel->GetValue(), 8u);
    EXPECT_EQ(strength->GetValue(), 4.0f);

    // A clone holds clones of every child under the same names.
    std::unique_ptr<fRenderParameter> clone(own.Clone());
    EXPECT_EQ(clone->GetKind(), uint32_t(kRenderParameterGroup));
    EXPECT_EQ(clone->GetName(), own.GetName());
    auto* cloned = static_cast<fRenderParameterGroup*>(clone.get())->FindChild(SymbolHandle("H.Channel0"));
    ASSERT_NE(cloned, nullptr);
    // The clone's child must be a separate object, since the clone and the original each free
    // their own children.
    EXPECT_NE(cloned, channel);
    EXPECT_FALSE(cloned->IsBlendable());
}

TEST_F(RenderParameters, GroupTextIndentsNestedGroups)
{
    fRenderParameterGroup root("");
    // A group without a name prints its braces alone, with no "name = " in front.
    EXPECT_STREQ(root.ToString().CStr(), "{\n}");
    root.AddChild(new fRenderParameterGroup("View.Grid"));
    // The nested group appears under its short name, one tab deeper, and is followed by a comma
    // even as the last child.
    EXPECT_STREQ(root.ToString().CStr(), "{\n\tGrid = \n\t{\n\t},\n}");
}

TEST_F(RenderParameters, ShortNameIsTheLastPiece)
{
    fRenderParameterFloat plain("Exposure", 1.0f, 0.0f, 2.0f, true);
    EXPECT_STREQ(plain.GetShortName().CStr(), "Exposure");
    fRenderParameterFloat dotted("View.Bloom.RampScale", 5.0f, 0.0f, 20.0f, true);
    EXPECT_STREQ(dotted.GetShortName().CStr(), "RampScale");
    // An empty name gives a null symbol, and the short name must cope with that by coming back
    // empty.
    fRenderParameterFloat unnamed("", 5.0f, 0.0f, 20.0f, true);
    EXPECT_TRUE(unnamed.GetShortName().IsEmpty());
    EXPECT_TRUE(unnamed.GetName().IsNull());
}

TEST_F(RenderParameters, SlotsFindRegisteredParameters)
{
    // Six slots are numbered 0 to 5. Slot 1 was never set and 6 lies just past the end; both
    // lookups answer null.
    CountingParameterObject object(6);
    object.AddParameter(new fRenderParameterUInt("View.Bloom.DownSamples", 4, 1, 4, true));
    object.SetSlot(0, SymbolHandle("View.Bloom.DownSamples"));
    EXPECT_NE(object.FindParameter(0u), nullptr);
    EXPECT_EQ(object.FindParameter(1u), nullptr);
    EXPECT_EQ(object.FindParameter(6u), nullptr);
}

// Adds a scratch folder to the symbol table fixture. The two are set up in that order and taken
// down in reverse.
class RenderParameterDump : public RenderParameters
{
protected:
    void SetUp() override
    {
        RenderParameters::SetUp();
        ASSERT_TRUE(files.Open());
    }
    void TearDown() override
    {
        // TearDown also runs when Open failed in SetUp; Close then finds no mount config and
        // returns at once.
        files.Close();
        RenderParameters::TearDown();
    }
    // A file that was not written reads back as empty text, so a test has to check for that before
    // it looks at the last character.
    std::string ReadDump(const char* name) const { return files.ReadText(std::string("ParameterDump/") + name + ".lua"); }

    RenderScratchFiles files;
};

TEST_F(RenderParameterDump, BloomDumpsItsTenLines)
{
    CountingParameterObject object;
    object.SetName(fStringA("Bloom"));
    object.AddParameter(new fRenderParameterUInt("View.Bloom.DownSamples", 4, 1, 4, true));
    object.AddParameter(new fRenderParameterFloat("View.Bloom.RampThreshold", 7.0f, 0.0f, 100.0f, true));
    ASSERT_TRUE(object.WriteParameterDump());

    const std::string text = ReadDump("Bloom");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    std::vector<std::string> lines = SplitDumpLines(text);
    ASSERT_EQ(lines.size(), 10u);
    const std::string downSamples = "\t\t\tDownSamples = { type = \"uint\" value = 4 },";
    const std::string threshold = "\t\t\tRampThreshold = 7.000000,";
    // The order of the two leaves within their group is left open, so either arrangement passes.
    EXPECT_TRUE((lines[5] == downSamples && lines[6] == threshold) || (lines[5] == threshold && lines[6] == downSamples))
        << lines[5] << "\n" << lines[6];
    // The range is half open: entries 5 and 6 go, and the eight lines of braces and group names
    // remain for an exact comparison.
    lines.erase(lines.begin() + 5, lines.begin() + 7);
    const std::vector<std::string> frame = {"{", "\tView = ", "\t{", "\t\tBloom = ", "\t\t{", "\t\t},", "\t},", "}"};
    EXPECT_EQ(lines, frame);
    // The dump clones: the registered parameters are untouched and still reachable.
    EXPECT_TRUE(object.HasParameter(SymbolHandle("View.Bloom.DownSamples")));
    // Building the nested tree for the dump must not pass through the change calls of the live
    // parameters.
    EXPECT_EQ(object.changes, 0);
}

TEST_F(RenderParameterDump, EmptyAndFlatObjectsStillWriteTheirFiles)
{
    CountingParameterObject object;
    object.SetName(fStringA("Empty"));
    ASSERT_TRUE(object.WriteParameterDump());
    EXPECT_EQ(ReadDump("Empty"), "{\n}");

    // A second dump replaces the first; a name without a dot is a child of the root.
    object.AddParameter(new fRenderParameterBool("Enabled", 1, 0, 1, true));
    ASSERT_TRUE(object.WriteParameterDump());
    // The object keeps its name, so both dumps go to the same file. Had the second been appended,
    // the text would still begin with the first dump's empty braces.
    EXPECT_EQ(ReadDump("Empty"), "{\n\tEnabled = true,\n}");
}
