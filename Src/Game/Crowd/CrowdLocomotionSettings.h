// The world's crowd locomotion settings: six records of interned walk and idle names, one per
// gender and age (slot gender * 3 + age), and the guest group templates, read from the resource
// "Default" of "crowdlocomotionmanagersettings". Invariant: the table is empty, or was read whole
// from a resource whose arrays and texts all lie inside its block.
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionSettingsFormat.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>
#include <vector>

struct fRandomState;

class ResourceProvider;

namespace Game::Crowd
{
struct CrowdLocomotionSettingsRecord
{
    struct NamedElement
    {
        SymbolHandle name;
        const uint8_t* element = nullptr;
    };
    struct Element
    {
        SymbolHandle first, second;
        const uint8_t* elementA = nullptr;
        const uint8_t* elementB = nullptr;
    };
    struct Pair
    {
        SymbolHandle name;
        const void* data = nullptr;
    };

    // names 0..18, then list A (19..43), list B (44..68) and list C (69..93).
    SymbolHandle names[CrowdLocomotionFormat::kNameCount];
    Pair pairs[3][25];  // not filled by the resource
    std::vector<NamedElement> namedElements;
    std::vector<Element> elements;
    const uint8_t* source = nullptr;

    const SymbolHandle& Name(uint32_t i) const { return names[i]; }
    const SymbolHandle& ListA(uint32_t i) const { return names[19 + i]; }
};

struct GuestGroupSlot
{
    uint8_t age = 3, gender = 2, byteA = 0, byteB = 0;
    float offset[3] = {0.0f, 0.0f, 0.0f};
};

struct GuestGroupTemplate
{
    uint8_t groupType = 0;
    std::vector<GuestGroupSlot> slots;
};

class CrowdLocomotionSettings : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "CrowdLocomotionManagerSettings";
    static constexpr const char* kResourceKey = "Default:crowdlocomotionmanagersettings";

    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Resolves "Default" in the world's resources; false (the table stays empty) without it.
    bool SetUp(ResourceProvider* resources);
    // Reads a loaded resource (pointers relocated): its block size is the root's own.
    bool SetUpFrom(const void* root);
    // Reads a block whose pointer slots hold addresses minus `bias` (0: block offsets). False, with
    // the table left empty, for a block whose root, arrays or texts do not fit.
    bool ReadBlock(const uint8_t* block, uint64_t size, uint64_t bias);

    const CrowdLocomotionSettingsRecord& Record(uint8_t gender, uint8_t age) const;
    // The name of a kind (0..6) for a gender and age, and how many to play; kind 7 and above give
    // the shared empty handle and leave the count alone. The count is drawn from `random` when
    // given (a caller that runs beside other threads' draws keeps its own sequence), else from the
    // process's generator.
    const SymbolHandle* GetLocomotionName(uint8_t gender, uint8_t age, uint32_t kind, uint8_t& count,
                                          fRandomState* random = nullptr) const;
    const std::vector<GuestGroupTemplate>& Templates() const { return m_templates; }
    const float* NeedValues() const { return m_needs; }
    bool Loaded() const { return m_resource != nullptr; }
    const void* Resource() const { return m_resource; }

private:
    CrowdLocomotionSettingsRecord m_records[6];
    std::vector<GuestGroupTemplate> m_templates;
    float m_needs[CrowdLocomotionFormat::kNeedValues] = {};
    const void* m_resource = nullptr;
};

// A member of a group being placed: its age and gender, and the slot values a template gives it.
struct GuestGroupMember
{
    uint8_t age = 0, gender = 0, byteA = 0, byteB = 0;
    float offset[3] = {0.0f, 0.0f, 0.0f};
};

namespace GuestGroupTemplates
{
// The first template of the type and member count that fits every member; members take the slots
// they fit in order (a template that fits only some still leaves its values with them).
void ApplyMemberTemplate(const CrowdLocomotionSettings& settings, uint8_t groupType, uint16_t count,
                         GuestGroupMember* members);
} // namespace GuestGroupTemplates
} // namespace Game::Crowd
