// Writers of the guests' "Default" content: the brain's AI settings, the spawner's demographic
// ranges, the thought definitions, the riders' reaction sets and the shops' counter animations. Each is one block whose pointer slots are listed as
// {slot offset, target offset} pairs for the archive to relocate.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GuestContentWriter
{
enum class Kind
{
    AISettings,       ///< "guestaisettings"
    Demographics,     ///< "guestdemographicsettings"
    ThoughtData,      ///< "guestthoughtdata"
    OnRideAnim,       ///< "guestonrideanimsettings"
    ShopInteraction,  ///< "shopinteractionsettings"
};

struct Block
{
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> pointers;
};

constexpr uint32_t kThoughtKinds = 35;
constexpr uint32_t kGroupTypes = 7;

Block WriteAISettings();
Block WriteDemographics();
Block WriteThoughtData();
Block WriteOnRideAnimSettings();
Block WriteShopInteractionSettings();

// Parses "guestai", "guestdemographics", "guestthoughts", "guestonrideanim" or "shopinteraction";
// false for anything else.
bool ParseKind(const std::string& prefix, Kind& out);

// Adds the resource NAME of the kind (its type registered once) to the part.
void AddResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, Kind kind, const std::string& name);
} // namespace GuestContentWriter
