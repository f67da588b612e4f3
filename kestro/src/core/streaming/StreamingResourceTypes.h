// The resource types of streaming and the data they hold in place: content pack declarations
// ("assetPkg"), stream manager specifications ("stmspec") and level-of-detail weights
// ("lodweights", registered but not read), and the shared name of the always-resident part.
#pragma once

#include "kestro/src/core/resource/frXMLTypeDesc.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceProvider;

namespace Resource
{
// AssetPackageRes data: the pack archive's path relative to the content root, without extension.
struct AssetPackageResData
{
    const char* path;
    uint8_t flags;  // bit 0: global pack, visible to every other pack
};
static_assert(sizeof(AssetPackageResData) == 16, "AssetPackageRes layout");

struct StreamGroupSpecBudget
{
    uint32_t minimumVideoMemoryMiB;
    uint32_t gpuBudgetMiB;
};

struct StreamGroupSpec
{
    const char* name;
    uint32_t cpuBudgetMiB;
    uint32_t padding0;
    const StreamGroupSpecBudget* gpuTable;
    uint32_t gpuTableCount;
    uint32_t padding1;
};
static_assert(sizeof(StreamGroupSpec) == 32, "StreamManagerSpec group layout");

struct StreamManagerSpecData
{
    const StreamGroupSpec* groups;
    uint32_t groupCount;
    float settleThreshold;
};
static_assert(sizeof(StreamManagerSpecData) == 16, "StreamManagerSpec layout");

// One XML-described type per class, registered at start and destroyed at shutdown.
class AssetPackageResType final : public frXMLTypeDesc
{
public:
    static void Register();
    static void Unregister();
    static AssetPackageResType* Get() { return s_instance; }

private:
    AssetPackageResType();
    static AssetPackageResType* s_instance;
};

class StreamManagerSpecType final : public frXMLTypeDesc
{
public:
    static void Register();
    static void Unregister();
    static StreamManagerSpecType* Get() { return s_instance; }
    // The specification named "Default" as the context resolves it now, or null.
    static const StreamManagerSpecData* FindDefault(ResourceProvider* context);

private:
    StreamManagerSpecType();
    static StreamManagerSpecType* s_instance;
};

class StreamLODWeightsType final : public frXMLTypeDesc
{
public:
    static void Register();
    static void Unregister();
    static StreamLODWeightsType* Get() { return s_instance; }

private:
    StreamLODWeightsType();
    static StreamLODWeightsType* s_instance;
};

// "STATIC", made by the first use and released with the last.
void StaticPartNameAddUse();
void StaticPartNameReleaseUse();
// The shared name while in use; a name of the same text otherwise.
const fStringA& StaticPartName();
} // namespace Resource
