// The engine resource type tables: every type registered under its key, found by its owners,
// refused under another version, and gone after the unregistration.
#include "application/EngineResourceTypes.h"
#include "kestro/src/core/content/LanguagePackMapType.h"
#include "kestro/src/core/movie/FMVDescType.h"
#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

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
}  // namespace

TEST(EngineResourceTypes, AllThirtySevenRegisterByKeyAndGoAtUnregistration)
{
    const uint64_t before = ResourceTypeRegistrySize();
    EngineResourceTypes::RegisterTableA();
    EngineResourceTypes::RegisterTableB();
    EXPECT_EQ(ResourceTypeRegistrySize(), before + 37);
    for (uint32_t i = 0; i < EngineResourceTypes::kTableACount; ++i)
    {
        const auto& row = EngineResourceTypes::TableA(i);
        ASSERT_NE(EngineResourceTypes::TypeA(i), nullptr) << row.name;
        EXPECT_EQ(FindTypeByKey(KeyOf(row)), EngineResourceTypes::TypeA(i)) << row.name;
    }
    for (uint32_t i = 0; i < EngineResourceTypes::kTableBCount; ++i)
    {
        const auto& row = EngineResourceTypes::TableB(i);
        EXPECT_EQ(FindTypeByKey(KeyOf(row)), EngineResourceTypes::TypeB(i)) << row.name;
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
    for (uint32_t i = 0; i < EngineResourceTypes::kTableACount; ++i)
        EXPECT_EQ(FindTypeByKey(KeyOf(EngineResourceTypes::TableA(i))), nullptr);
    EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u) << "the registry goes with its last type";
}
