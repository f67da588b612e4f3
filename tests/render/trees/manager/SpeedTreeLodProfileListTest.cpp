// The LOD profile list over a root context of profile resources: what each notification applies,
// and how changed and removed profile resources are followed.
#include "render/trees/manager/SpeedTreeLodProfileList.h"

#include "../../../core/resource/ResourceTestSupport.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Drives a profile list from a fake resource provider and watches what reaches the tree manager. A
// content notification makes the list enumerate the provider, resolve the names and hand the
// records to the manager, keeping a request for each one it could use. When a resource changes or
// goes, its request waits as pending until the next Update. The owner must be set before a
// notification has any effect. The record here is 24 bytes: 8 the checks ignore, then high detail,
// low detail, billboard start and billboard end.
struct LodProfileRecord
{
    uint8_t unread[8] = {};
    float d[4];
};

// A root context of profile resources that also enumerates them, in the order they were added.
class LodProfileProvider final : public FakeProvider
{
public:
    explicit LodProfileProvider(ResourceTypeDesc* type) : m_type(type) {}
    ResourceEntry* AddProfile(const char* name, LodProfileRecord* record)
    {
        std::string lower(name);
        // The entry is stored in lower case while the enumeration reports the name as given, so
        // the list has to cope with the difference. The cast matters because tolower is undefined
        // for negative char values.
        for (char& c : lower)
            c = char(std::tolower(uint8_t(c)));
        ResourceEntry* e = Add(lower, "stlodprofile");
        // The entry holds the record's address and not a copy, so the record must outlive any read
        // through the entry.
        e->data = reinterpret_cast<uint64_t>(record);
        names.push_back(name);
        return e;
    }
    void EnumerateResources(ResourceEnumerator& visitor, const fStringA&) override
    {
        // Names are visited whether or not an entry exists for them, which lets a case list a
        // resource that cannot be resolved.
        for (const std::string& n : names)
            visitor.VisitResource(n.c_str(), "stlodprofile", nullptr, m_type);
    }
    std::vector<std::string> names;

private:
    ResourceTypeDesc* m_type;
};

class SpeedTreeLodProfiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        type = new ResourceTypeDesc("Kestro", "SpeedTreeLODProfile", 1, fStringA("stlodprofile"));
        // 24 is the record's size: 8 leading bytes and four floats.
        type->SetDataLayout(24, nullptr);
        provider = new LodProfileProvider(type);
        trees = new frSpeedTreeManager();
        trees->InitRT({});
    }
    void TearDown() override
    {
        // The list is a fixture member and outlives this method, so it is emptied while the
        // provider, type and manager it was given still exist.
        list.Clear();
        delete trees;
        delete provider;
        delete type;
        SymbolTable::ReleaseGlobal();
    }

    ResourceTypeDesc* type = nullptr;
    LodProfileProvider* provider = nullptr;
    frSpeedTreeManager* trees = nullptr;
    SpeedTreeLodProfileList list;
};
} // namespace

TEST_F(SpeedTreeLodProfiles, ANotificationAppliesEveryProfileAndDefaultInAnyCase)
{
    LodProfileRecord near{{}, {10, 50, 80, 200}}, wide{{}, {100, 300, 400, 1000}};
    provider->AddProfile("Birch", &near);
    provider->AddProfile("dEfAuLt", &wide);
    list.OnContentChanged();
    EXPECT_EQ(list.ActiveCount(), 0u) << "no owner, nothing done";
    list.SetOwner(provider, type, trees);
    list.OnContentChanged();
    EXPECT_EQ(list.ActiveCount(), 2u);
    TreeKit::LodProfile birch;
    ASSERT_TRUE(trees->FindLodProfile(SymbolHandle("Birch"), &birch));
    // Both ranges are derived from the record: 50 - 10 = 40 and 200 - 80 = 120.
    const float expected[6] = {10, 40, 80, 120, 50, 200};
    const float got[6] = {birch.highDetail3D, birch.range3D, birch.billboardStart, birch.billboardRange,
                          birch.lowDetail3D, birch.billboardFinal};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(got[k], expected[k]) << k;
    EXPECT_TRUE(birch.present);
    EXPECT_FLOAT_EQ(trees->DefaultLodProfile().highDetail3D, 100.0f);
    // The default profile goes into its own slot and is not also filed under its name.
    EXPECT_FALSE(trees->FindLodProfile(SymbolHandle("dEfAuLt"), nullptr));

    // A second notification keeps only its own requests.
    provider->names.erase(provider->names.begin());
    list.OnContentChanged();
    EXPECT_EQ(list.ActiveCount(), 1u);
}

TEST_F(SpeedTreeLodProfiles, ChangedProfilesReturnAtTheNextFrameAndRemovedOnesGo)
{
    LodProfileRecord a{{}, {1, 2, 3, 4}}, b{{}, {5, 6, 7, 8}};
    ResourceEntry* ea = provider->AddProfile("oak", &a);
    provider->AddProfile("fir", &b);
    provider->names.push_back("missing");  // enumerated but not resolvable: skipped
    list.SetOwner(provider, type, trees);
    list.OnContentChanged();
    EXPECT_EQ(list.ActiveCount(), 2u);
    EXPECT_EQ(list.SkippedCount(), 1u);

    // Re-resolved to the same data: pending, then back at the end of the active requests.
    {
        ResourceLockScope lock;
        // The next reference is read before resolving, since resolving may change the ring. The
        // references form a closed ring, so coming back to the first one ends the walk.
        for (ResourceReference* r = ea->firstReference; r;)
        {
            ResourceReference* next = r->RingNext() == ea->firstReference ? nullptr : r->RingNext();
            ResourceReference::Resolve(*r);
            r = next;
        }
    }
    EXPECT_EQ(list.PendingCount(), 1u);
    EXPECT_EQ(list.ActiveCount(), 1u);
    // A changed profile is not applied again on the spot; it stays pending until this call.
    list.Update();
    EXPECT_EQ(list.PendingCount(), 0u);
    EXPECT_EQ(list.ActiveCount(), 2u);

    // Gone: dropped at the next frame; its profile stays with the trees.
    {
        ResourceLockScope lock;
        provider->Remove("oak", "stlodprofile");
        ResourceReference::EvictReferences(ea);
    }
    EXPECT_EQ(list.PendingCount(), 1u);
    list.Update();
    EXPECT_EQ(list.ActiveCount(), 1u);
    // Dropping the request does not take the profile back from the manager.
    EXPECT_TRUE(trees->FindLodProfile(SymbolHandle("oak"), nullptr));
}

TEST_F(SpeedTreeLodProfiles, ATypeThatCanLinkShortDataGivesNoProfiles)
{
    LodProfileRecord a{{}, {1, 2, 3, 4}};
    provider->AddProfile("oak", &a);
    // The type now promises only 16 bytes where a profile needs 24. The list must go by that
    // declared size and skip the resource, even though this record is complete in memory.
    type->SetDataLayout(16, nullptr);
    list.SetOwner(provider, type, trees);
    list.OnContentChanged();
    EXPECT_EQ(list.ActiveCount(), 0u);
    EXPECT_EQ(list.SkippedCount(), 1u);
    EXPECT_FALSE(trees->FindLodProfile(SymbolHandle("oak"), nullptr));
}
