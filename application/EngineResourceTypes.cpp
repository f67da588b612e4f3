// The engine resource type tables. Types whose data classes are built elsewhere register through
// their own Register/Unregister so that their owners find them; the rest are XML types of their
// own name whose data the resource system keeps as loaded.
#include "application/EngineResourceTypes.h"

#include "application/players/PlayerDataRecords.h"
#include "data/database/DatabaseResourceTypes.h"
#include "interface/input/ControlDefinitions.h"
#include "interface/input/ControlsRecordCheck.h"
#include "data/prefab/PrefabImage.h"
#include "data/prefab/PrefabImageCheck.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecDataCheck.h"
#include "data/spec/SpecNameList.h"
#include "kestro/src/core/content/LanguagePackMapType.h"
#include "kestro/src/core/movie/FMVDescType.h"
#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "kestro/src/core/resource/SplineResourceType.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"
#include "kestro/src/core/worlds/WorldDescription.h"

#include <cstring>
#include <new>

namespace EngineResourceTypes
{
namespace
{
// Two constant tables drive the creation, lookup and removal of the engine's resource types, and
// each row has a slot of the same index in g_tableA or g_tableB. Registering fills the empty
// slots: a row named in kOwnedTypes goes through that type's own functions, and the others get a
// new XML type from table A or a plain data type from table B, with a data layout if kLayouts
// names one. Unregistering empties the slots by the same split. The row name joins all the tables,
// so a name changed in one place must change in the others.
const Row kTableA[kTableACount] = {
    {"Kestro", "EnumNamer", 1, "enumnamer"},
    {"Kestro", "RenderControllerDesc", 26, "render"},
    {"Kestro", "WorldDesc", 24, "world"},
    {"Kestro", "SharedResourceSetDesc", 1, "sharedresourceset"},
    {"Kestro", "AssetPackageRes", 2, "assetPkg"},
    {"Kestro", "TextureRegionDesc", 1, "treg"},
    {"Kestro", "LODManagerParamsDesc", 2, "lodmanagerparams"},
    {"Kestro", "ScaleformLanguageData", 3, "scaleformlanguagedata"},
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
};

// Row order matters here, since kDatabaseRow picks a row by its position.
const Row kTableB[kTableBCount] = {
    {"Kestro", "ComponentSpec", 1, "spec"},
    {"Kestro", "Prefab", 9, "prefab"},
    {"Kestro", "SpecDef", 5, "specdef"},
    {"Kestro", "SplineRes", 1, "spl"},
    {"VELK4", "MotionGraph", 5, "motiongraph"},
    {"VELK4", "CinematicDesc", 4, "cinematic"},
    {"VELK", "Database", 1, "fDB"},
};

// Position of the "Database" row in kTableB, counted from 0. A row inserted before it shifts that
// position, and this constant must follow.
constexpr uint32_t kDatabaseRow = 6;

// Rows whose type classes live with their data: registered and destroyed through them.
struct OwnedType
{
    // Compared with the row name by strcmp. A spelling that matches no row raises no error: the
    // row then simply gets a plain type.
    const char* name;
    void (*registerType)();
    void (*unregisterType)();
    // Called straight after registerType to fetch the type for the row's slot.
    ResourceTypeDesc* (*get)();
};

// The four database entries share one pair of functions but belong to different tables: "Database"
// is in table B, the other three in table A. Registering both tables from empty therefore calls
// the register function four times. The leading :: on DatabaseType matters, as the function of
// that name in this namespace only reads the table B slot, which is still empty while the type is
// being created.
const OwnedType kOwnedTypes[] = {
    {"LanguagePackMap", &LanguagePackMapType::Register, &LanguagePackMapType::Unregister,
     [] { return static_cast<ResourceTypeDesc*>(LanguagePackMapType::Get()); }},
    {"FMVDesc", &FMVDescType::Register, &FMVDescType::Unregister,
     [] { return static_cast<ResourceTypeDesc*>(FMVDescType::Get()); }},
    {"SplineRes", &SplineResourceType::Register, &SplineResourceType::Unregister,
     [] { return static_cast<ResourceTypeDesc*>(SplineResourceType::Get()); }},
    {"AssetPackageRes", &Resource::AssetPackageResType::Register, &Resource::AssetPackageResType::Unregister,
     [] { return static_cast<ResourceTypeDesc*>(Resource::AssetPackageResType::Get()); }},
    {"StreamManagerSpec", &Resource::StreamManagerSpecType::Register, &Resource::StreamManagerSpecType::Unregister,
     [] { return static_cast<ResourceTypeDesc*>(Resource::StreamManagerSpecType::Get()); }},
    // The named databases' four types come and go together.
    {"Database", &RegisterDatabaseResourceTypes, &UnregisterDatabaseResourceTypes,
     [] { return static_cast<ResourceTypeDesc*>(::DatabaseType()); }},
    {"PreparedStatement", &RegisterDatabaseResourceTypes, &UnregisterDatabaseResourceTypes,
     [] { return static_cast<ResourceTypeDesc*>(PreparedStatementType()); }},
    {"PreparedStatementCollection", &RegisterDatabaseResourceTypes, &UnregisterDatabaseResourceTypes,
     [] { return static_cast<ResourceTypeDesc*>(PreparedStatementCollectionType()); }},
    {"MergeDetails", &RegisterDatabaseResourceTypes, &UnregisterDatabaseResourceTypes,
     [] { return static_cast<ResourceTypeDesc*>(MergeDetailsType()); }},
};


// The layouts of the table types read in place through pointers: an archive refuses their data
// unless every slot those readers follow is its own.
struct DataLayout
{
    const char* name;
    uint32_t recordBytes;
    // Null where a type gives only its record size, as SpeedTreeLODProfile does.
    ResourceDataCheckFn check;
};

// Only types created here get a layout. CreateXMLType and CreateDataType return an owned type
// before WithLayout is reached, so an entry here for a name in kOwnedTypes would have no effect.
const DataLayout kLayouts[] = {
    {"WorldDesc", sizeof(WorldDescRecord), &WorldDescription::CheckData},
    {"EnumNamer", sizeof(SpecNameList), &SpecDataCheck::CheckNameListData},
    {"ComponentSpec", sizeof(ComponentSpec), &SpecDataCheck::CheckComponentSpecData},
    {"SpecDef", sizeof(ComponentSpec), &SpecDataCheck::CheckComponentSpecData},
    {"Prefab", sizeof(Kestro::PrefabRes::Prefab), &PrefabImageCheck::CheckPrefabData},
    {"AchievementData", sizeof(PlayerData::NamedIdList), &PlayerData::CheckNamedIdList},
    {"AvatarAssetData", sizeof(PlayerData::NamedIdList), &PlayerData::CheckNamedIdList},
    {"ContextData", sizeof(PlayerData::ContextData), &PlayerData::CheckContextData},
    {"PropertyData", sizeof(PlayerData::PropertyData), &PlayerData::CheckPropertyData},
    {"InputDevice", sizeof(InputDeviceRecord), &ControlsRecordCheck::CheckInputDeviceData},
    {"LogicalControls", sizeof(LogicalControlsRecord), &ControlsRecordCheck::CheckLogicalControlsData},
    // Read in place by the tree LOD profile list: 8 bytes, then four distances.
    {"SpeedTreeLODProfile", 24, nullptr},
};

// Returns the type it was given, so that it can wrap the allocation directly. A null from a failed
// allocation passes through untouched, and a row without an entry keeps its type without a layout.
ResourceTypeDesc* WithLayout(const Row& row, ResourceTypeDesc* type)
{
    for (const DataLayout& layout : kLayouts)
        if (type && strcmp(layout.name, row.name) == 0)
            type->SetDataLayout(layout.recordBytes, layout.check);
    return type;
}

// One slot per row, at the same index. Null means the row is not registered, or that its creation
// failed.
ResourceTypeDesc* g_tableA[kTableACount] = {};
ResourceTypeDesc* g_tableB[kTableBCount] = {};

// Null tells the caller that the row's type is created and deleted here.
const OwnedType* OwnedTypeOf(const Row& row)
{
    for (const OwnedType& owned : kOwnedTypes)
        if (strcmp(owned.name, row.name) == 0)
            return &owned;
    return nullptr;
}

// Makes the type for a table A row. An owned type is only borrowed by the slot, while an
// frXMLTypeDesc belongs to it and is deleted by Destroy. The allocation does not throw: on failure
// the slot stays null, and a later RegisterTableA tries that row again.
ResourceTypeDesc* CreateXMLType(const Row& row)
{
    if (const OwnedType* owned = OwnedTypeOf(row))
    {
        owned->registerType();
        return owned->get();
    }
    return WithLayout(row, new (std::nothrow) frXMLTypeDesc(fStringA(row.category), fStringA(row.name), row.version,
                                                           fStringA(row.extension), false));
}

// The table B counterpart of CreateXMLType; only the class made for rows without an owner differs.
ResourceTypeDesc* CreateDataType(const Row& row)
{
    if (const OwnedType* owned = OwnedTypeOf(row))
    {
        owned->registerType();
        return owned->get();
    }
    // The one class the plain data types share: a resource object holds the loaded data's address.
    return WithLayout(row, new (std::nothrow)
                               DataResourceTypeDesc(row.category, row.name, row.version, fStringA(row.extension)));
}

// Takes the slot by reference and empties it before the type goes, so a second call finds null and
// does nothing.
void Destroy(const Row& row, ResourceTypeDesc*& slot)
{
    ResourceTypeDesc* type = slot;
    slot = nullptr;
    if (const OwnedType* owned = OwnedTypeOf(row))
    {
        // The owner's function runs only if this slot was filled, which keeps an unregister
        // without a register from reaching it. The pointer is only tested here, never followed,
        // because another database row may already have run the shared unregister function.
        if (type)
            owned->unregisterType();
        return;
    }
    delete type;
}
}  // namespace

// The index is not checked and must be below kTableACount, unlike in TypeA, which answers null
// beyond the end.
const Row& TableA(uint32_t index) { return kTableA[index]; }
const Row& TableB(uint32_t index) { return kTableB[index]; }

// Filled slots are skipped, so a repeated call creates nothing twice and only retries rows whose
// slot is still null.
void RegisterTableA()
{
    for (uint32_t i = 0; i < kTableACount; ++i)
        if (!g_tableA[i])
            g_tableA[i] = CreateXMLType(kTableA[i]);
}

void RegisterTableB()
{
    for (uint32_t i = 0; i < kTableBCount; ++i)
        if (!g_tableB[i])
            g_tableB[i] = CreateDataType(kTableB[i]);
}

// The "Database" row calls the same unregister function as three rows of table A, so this reaches
// beyond table B's own types.
void UnregisterTableB()
{
    for (uint32_t i = 0; i < kTableBCount; ++i)
        Destroy(kTableB[i], g_tableB[i]);
}

void UnregisterTableA()
{
    for (uint32_t i = 0; i < kTableACount; ++i)
        Destroy(kTableA[i], g_tableA[i]);
}

// Null has two meanings: the index is past the table, or the row has no type at present.
ResourceTypeDesc* TypeA(uint32_t index) { return index < kTableACount ? g_tableA[index] : nullptr; }
ResourceTypeDesc* TypeB(uint32_t index) { return index < kTableBCount ? g_tableB[index] : nullptr; }
// The same slot as TypeB(6), null until RegisterTableB has filled it.
ResourceTypeDesc* DatabaseType() { return g_tableB[kDatabaseRow]; }

// Matches the exact, case-sensitive type name, not the extension: "Prefab" is found, "prefab" is
// not. The name must not be null, as it goes straight to strcmp. A known name whose row is not
// registered returns null, just like an unknown one.
ResourceTypeDesc* Find(const char* name)
{
    for (uint32_t i = 0; i < kTableACount; ++i)
        if (strcmp(kTableA[i].name, name) == 0)
            return g_tableA[i];
    for (uint32_t i = 0; i < kTableBCount; ++i)
        if (strcmp(kTableB[i].name, name) == 0)
            return g_tableB[i];
    return nullptr;
}
}  // namespace EngineResourceTypes
