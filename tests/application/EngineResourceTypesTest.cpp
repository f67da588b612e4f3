// The engine resource type tables: every type registered under its key, found by its owners,
// refused under another version, and gone after the unregistration; the renderers' models and the
// models' physics under keys of their own.
#include "application/EngineResourceTypes.h"
#include "kestro/src/core/content/LanguagePackMapType.h"
#include "kestro/src/core/movie/FMVDescType.h"
#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "render/models/frModelResources.h"
#include "simulation/physics/ModelPhysicsResource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
uint32_t KeyOf(const EngineResourceTypes::Row& row)
{
    std::string ext = row.extension;
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ResourceTypeDesc::ComputeTypeKey(fStringA(row.category), fStringA(row.name), fStringA(ext.c_str()),
                                            row.version);
}

// The engine's types written out here, independent of the code's tables: a row missing from
// those tables, or one with a wrong version or extension, leaves its type unfound.
const EngineResourceTypes::Row kExpected[] = {
    {"Kestro", "EnumNamer", 1, "enumnamer"},
    {"Kestro", "RenderControllerDesc", 26, "render"},
    {"Kestro", "WorldDesc", 24, "world"},
    {"Kestro", "SharedResourceSetDesc", 1, "sharedresourceset"},
    {"Kestro", "AssetPackageRes", 2, "assetPkg"},
    {"Kestro", "TextureRegionDesc", 1, "treg"},
    {"Kestro", "LODManagerParamsDesc", 2, "lodmanagerparams"},
    {"Kestro", "UIFontGroupData", 3, "uifontgroupdata"},
    {"Kestro", "UIMovieDefinition", 1, "uimoviedefinition"},
    {"Kestro", "UserInterfaceIconData", 1, "UserInterfaceIconData"},
    {"Kestro", "PhysicsSurfaces", 3, "physicsSurfacesXMLRes"},
    {"Kestro", "MotionGraphVariableDefs", 1, "motiongraphvars"},
    {"VELK4", "DataStreamResourceDataList", 1, "datastreams"},
    {"Kestro", "EffectsManagerDesc", 9, "fxmgr"},
    {"Kestro", "EffectsStateBlockDesc", 2, "effectsState"},
    {"Kestro", "LightInfoDesc", 2, "lightInfo"},
    {"Kestro", "LanguagePackMap", 2, "languages"},
    {"Kestro", "StreamManagerSpec", 1, "stmspec"},
    {"Kestro", "AchievementData", 1, "achievementdata"},
    {"Kestro", "AvatarAssetData", 1, "AvatarAssetData"},
    {"Kestro", "ContextData", 1, "RichPresencecontexts"},
    {"Kestro", "PropertyData", 1, "RichPresenceproperties"},
    {"Kestro", "LeaderboardData", 1, "leaderboarddata"},
    {"Kestro", "FMVDesc", 1, "fmvdesc"},
    {"Kestro", "LogicalControls", 1, "logicalcontrols"},
    {"Kestro", "InputDevice", 1, "inputdevice"},
    {"Kestro", "PreparedStatement", 1, "preparedstatement"},
    {"Kestro", "PreparedStatementCollection", 1, "pscollection"},
    {"Kestro", "MergeDetails", 1, "mergedetails"},
    {"Kestro", "SpeedTreeLODProfile", 1, "stlodprofile"},
    {"Kestro", "ComponentSpec", 1, "spec"},
    {"Kestro", "Prefab", 9, "prefab"},
    {"Kestro", "SpecDef", 5, "specdef"},
    {"Kestro", "SplineRes", 1, "spl"},
    {"VELK4", "MotionGraph", 5, "motiongraph"},
    {"VELK4", "CinematicDesc", 4, "cinematic"},
    {"VELK", "Database", 1, "fDB"},
};
}  // namespace

TEST(EngineResourceTypes, AllThirtySevenRegisterByKeyAndGoAtUnregistration)
{
    const uint64_t before = ResourceTypeRegistrySize();
    EngineResourceTypes::RegisterTableA();
    EngineResourceTypes::RegisterTableB();
    EXPECT_EQ(ResourceTypeRegistrySize(), before + 37);
    static_assert(sizeof(kExpected) / sizeof(kExpected[0]) == 37);
    for (const auto& row : kExpected)
    {
        ResourceTypeDesc* type = FindTypeByKey(KeyOf(row));
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(EngineResourceTypes::Find(row.name), type) << row.name;
    }
    // Owners find their types; "Database" is the named database system's.
    EXPECT_EQ(EngineResourceTypes::Find("LanguagePackMap"), LanguagePackMapType::Get());
    EXPECT_EQ(EngineResourceTypes::Find("FMVDesc"), FMVDescType::Get());
    EXPECT_EQ(EngineResourceTypes::DatabaseType(), EngineResourceTypes::Find("Database"));
    // The plain data types share one class whose resource object holds the loaded data.
    for (const char* name : {"ComponentSpec", "Prefab", "SpecDef", "MotionGraph", "CinematicDesc"})
    {
        int payload = 0;
        std::unique_ptr<ResourceObject> object(EngineResourceTypes::Find(name)->CreateResource(&payload));
        auto* data = dynamic_cast<DataResourceObject*>(object.get());
        ASSERT_NE(data, nullptr) << name;
        EXPECT_EQ(data->Data(), &payload) << name;
    }
    // The version belongs to the type; extensions match in any letter case.
    EXPECT_EQ(FindType(fStringA("Kestro"), fStringA("WorldDesc"), fStringA("world"), 23), nullptr);
    EXPECT_NE(FindType(fStringA("Kestro"), fStringA("WorldDesc"), fStringA("WORLD"), 24), nullptr);
    EXPECT_NE(FindType(fStringA("Kestro"), fStringA("EffectsStateBlockDesc"), fStringA("effectsstate"), 2), nullptr);

    EngineResourceTypes::UnregisterTableB();
    EngineResourceTypes::UnregisterTableA();
    EXPECT_EQ(ResourceTypeRegistrySize(), before);
    EXPECT_EQ(LanguagePackMapType::Get(), nullptr);
    EXPECT_EQ(FMVDescType::Get(), nullptr);
    for (const auto& row : kExpected)
        EXPECT_EQ(FindTypeByKey(KeyOf(row)), nullptr) << row.name;
    EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u) << "the registry goes with its last type";
}

// The archive's "model2" entries belong to the renderers' type whatever was registered first: the
// physics stand-in has its own name and extension, so a model and its physics, named alike, are
// two resources and a model record is never read as a physics record.
TEST(EngineResourceTypes, TheModelTypeIsTheRenderersAndThePhysicsKeepsItsOwnKey)
{
    ModelPhysicsResourceType::Register();
    RegisterModelResourceTypes(nullptr);
    ResourceTypeDesc* model = ModelResourceType();
    ResourceTypeDesc* physics = ModelPhysicsResourceType::Get();
    ASSERT_TRUE(model && physics);
    EXPECT_EQ(FindType(fStringA("VELK"), fStringA("model2"), fStringA("mdl2"), 21), model);
    EXPECT_EQ(FindType(fStringA("VELK"), fStringA("Model2"), fStringA("MDL2"), 21), model) << "letter case is ignored";
    EXPECT_EQ(FindType(fStringA("VELK"), fStringA("ModelPhysics"), fStringA("mphys"), 21), physics);
    EXPECT_NE(model->MakeSymbolKey("Ground"), physics->MakeSymbolKey("Ground"));
    // A model's data is its whole record: the archive links none for a placeholder block shorter
    // than that, so a model whose set was refused or is not loaded yet has no data.
    EXPECT_EQ(model->DataRecordSize(), frModelLayout::kModelBytes);
    UnregisterModelResourceTypes();
    ModelPhysicsResourceType::Unregister();
    EXPECT_EQ(FindType(fStringA("VELK"), fStringA("model2"), fStringA("mdl2"), 21), nullptr);
}
