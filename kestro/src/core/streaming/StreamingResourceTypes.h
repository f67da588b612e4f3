// The resource types of streaming and the data they hold in place: content pack declarations
// ("assetPkg"), stream manager specifications ("stmspec") and level-of-detail weights
// ("lodweights", registered but not read), and the shared name of the always-resident part.
#pragma once

#include "kestro/src/core/resource/frXMLTypeDesc.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <new>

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

// One XML-described type per class, registered at start and destroyed at shutdown (archives
// forget it); the next Register makes it again.
template <typename Derived>
class RegisteredXMLType : public frXMLTypeDesc
{
public:
    static void Register()
    {
        if (!s_instance)
            s_instance = new (std::nothrow) Derived();
    }
    static void Unregister()
    {
        Derived* t = s_instance;
        s_instance = nullptr;
        delete t;
    }
    static Derived* Get() { return s_instance; }

protected:
    using frXMLTypeDesc::frXMLTypeDesc;

private:
    static inline Derived* s_instance = nullptr;
};

class AssetPackageResType final : public RegisteredXMLType<AssetPackageResType>
{
    friend class RegisteredXMLType<AssetPackageResType>;
    AssetPackageResType();
};

class StreamManagerSpecType final : public RegisteredXMLType<StreamManagerSpecType>
{
public:
    // The specification named "Default" as the context resolves it now, or null.
    static const StreamManagerSpecData* FindDefault(ResourceProvider* context);

private:
    friend class RegisteredXMLType<StreamManagerSpecType>;
    StreamManagerSpecType();
};

class StreamLODWeightsType final : public RegisteredXMLType<StreamLODWeightsType>
{
    friend class RegisteredXMLType<StreamLODWeightsType>;
    StreamLODWeightsType();
};

// "STATIC", made by the first use and released with the last.
void StaticPartNameAddUse();
void StaticPartNameReleaseUse();
// The shared name while in use; a name of the same text otherwise.
const fStringA& StaticPartName();
} // namespace Resource
