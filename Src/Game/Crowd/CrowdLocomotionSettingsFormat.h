// The "crowdlocomotionmanagersettings" resource: its layout and the project's writer of it. The
// block holds the 80-byte root, then the entry and template arrays, then names; pointer slots hold
// block offsets in the written form (the archive relocates them). The root's u32 at 76 is the
// block's byte size, which lets a reader check that nothing leaves the block.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Game::Crowd
{
namespace CrowdLocomotionFormat
{
constexpr uint32_t kRootSize = 80;
constexpr uint32_t kNeedValues = 12;  ///< six need thresholds, then six weights (bytes 0..47)
constexpr uint32_t kEntriesAt = 48, kEntryCountAt = 56, kTemplatesAt = 64, kTemplateCountAt = 72, kBlockSizeAt = 76;
constexpr uint32_t kEntrySize = 792;
constexpr uint32_t kNameCount = 94;  ///< 19 names, then lists A, B and C of 25 each
constexpr uint32_t kNamesAt = 8, kNamedElementsAt = 760, kNamedElementCountAt = 768, kElementsAt = 776,
                   kElementCountAt = 784;
constexpr uint32_t kNamedElementSize = 16, kElementSize = 48;
constexpr uint32_t kTemplateSize = 24, kSlotSize = 16;
constexpr uint32_t kTypeVersion = 2;
constexpr const char* kTypeName = "CrowdLocomotionManagerSettingsData";
constexpr const char* kExtension = "crowdlocomotionmanagersettings";
} // namespace CrowdLocomotionFormat

struct CrowdLocomotionEntryDesc
{
    uint8_t age = 0;
    uint8_t gender = 0;
    std::string names[CrowdLocomotionFormat::kNameCount];  // empty: none
    std::vector<std::string> namedElements;
    uint32_t elementCount = 0;
};

struct GuestGroupSlotDesc
{
    uint8_t age = 3;     ///< 3: any age
    uint8_t gender = 2;  ///< 2: any gender
    uint8_t byteA = 0, byteB = 0;
    float offset[3] = {0.0f, 0.0f, 0.0f};  ///< [m]
};

struct GuestGroupTemplateDesc
{
    uint8_t groupType = 0;
    std::vector<GuestGroupSlotDesc> slots;
};

struct CrowdLocomotionResourceDesc
{
    float needs[CrowdLocomotionFormat::kNeedValues] = {};
    std::vector<CrowdLocomotionEntryDesc> entries;
    std::vector<GuestGroupTemplateDesc> templates;
};

struct CrowdLocomotionResourceBlock
{
    std::vector<uint8_t> bytes;
    // {slot offset, target offset}: every pointer of the block.
    std::vector<std::pair<uint32_t, uint32_t>> pointers;
};

namespace CrowdLocomotionWriter
{
namespace detail
{
inline void Put(std::vector<uint8_t>& b, uint32_t at, uint64_t v, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline void PutFloat(std::vector<uint8_t>& b, uint32_t at, float f)
{
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    Put(b, at, u, 4);
}
inline uint32_t Items(std::vector<uint8_t>& b, size_t count, uint32_t size)
{
    while (b.size() % 8)
        b.push_back(0);
    const uint32_t at = uint32_t(b.size());
    b.resize(b.size() + count * size, 0);
    return at;
}
} // namespace detail

// The block of a description, pointers as block offsets.
inline CrowdLocomotionResourceBlock Write(const CrowdLocomotionResourceDesc& d)
{
    using namespace CrowdLocomotionFormat;
    CrowdLocomotionResourceBlock out;
    std::vector<uint8_t>& b = out.bytes;
    b.assign(kRootSize, 0);
    std::vector<std::pair<uint32_t, std::string>> texts;
    auto point = [&](uint32_t slot, uint32_t target) {
        detail::Put(b, slot, target, 8);
        out.pointers.emplace_back(slot, target);
    };
    for (uint32_t i = 0; i < kNeedValues; ++i)
        detail::PutFloat(b, i * 4, d.needs[i]);
    detail::Put(b, kEntryCountAt, d.entries.size(), 2);
    detail::Put(b, kTemplateCountAt, d.templates.size(), 2);
    const uint32_t entries = detail::Items(b, d.entries.size(), kEntrySize);
    if (!d.entries.empty())
        point(kEntriesAt, entries);
    const uint32_t templates = detail::Items(b, d.templates.size(), kTemplateSize);
    if (!d.templates.empty())
        point(kTemplatesAt, templates);
    for (size_t i = 0; i < d.entries.size(); ++i)
    {
        const CrowdLocomotionEntryDesc& e = d.entries[i];
        const uint32_t at = entries + uint32_t(i) * kEntrySize;
        detail::Put(b, at + 0, e.age, 1);
        detail::Put(b, at + 1, e.gender, 1);
        for (uint32_t n = 0; n < kNameCount; ++n)
            if (!e.names[n].empty())
                texts.emplace_back(at + kNamesAt + n * 8, e.names[n]);
        detail::Put(b, at + kNamedElementCountAt, e.namedElements.size(), 8);
        if (!e.namedElements.empty())
        {
            const uint32_t named = detail::Items(b, e.namedElements.size(), kNamedElementSize);
            point(at + kNamedElementsAt, named);
            for (size_t k = 0; k < e.namedElements.size(); ++k)
                texts.emplace_back(named + uint32_t(k) * kNamedElementSize, e.namedElements[k]);
        }
        detail::Put(b, at + kElementCountAt, e.elementCount, 8);
        if (e.elementCount)
            point(at + kElementsAt, detail::Items(b, e.elementCount, kElementSize));
    }
    for (size_t i = 0; i < d.templates.size(); ++i)
    {
        const GuestGroupTemplateDesc& t = d.templates[i];
        const uint32_t at = templates + uint32_t(i) * kTemplateSize;
        detail::Put(b, at, t.groupType, 1);
        detail::Put(b, at + 16, t.slots.size(), 2);
        if (t.slots.empty())
            continue;
        const uint32_t slots = detail::Items(b, t.slots.size(), kSlotSize);
        point(at + 8, slots);
        for (size_t s = 0; s < t.slots.size(); ++s)
        {
            const GuestGroupSlotDesc& slot = t.slots[s];
            const uint32_t sa = slots + uint32_t(s) * kSlotSize;
            detail::Put(b, sa + 0, slot.age, 1);
            detail::Put(b, sa + 1, slot.gender, 1);
            detail::Put(b, sa + 2, slot.byteA, 1);
            detail::Put(b, sa + 3, slot.byteB, 1);
            for (int k = 0; k < 3; ++k)
                detail::PutFloat(b, sa + 4 + uint32_t(k) * 4, slot.offset[k]);
        }
    }
    // Each text once, after everything else.
    std::vector<std::pair<std::string, uint32_t>> written;
    for (const auto& [slot, text] : texts)
    {
        uint32_t target = 0;
        bool found = false;
        for (const auto& w : written)
            if (w.first == text)
            {
                target = w.second;
                found = true;
            }
        if (!found)
        {
            target = uint32_t(b.size());
            b.insert(b.end(), text.begin(), text.end());
            b.push_back(0);
            written.emplace_back(text, target);
        }
        point(slot, target);
    }
    while (b.size() % 8)
        b.push_back(0);
    detail::Put(b, kBlockSizeAt, b.size(), 4);
    return out;
}

// The game's "Default": one entry per gender and age with its walk names, and templates for the
// group types 0 to 6 of one to six members.
inline CrowdLocomotionResourceDesc DefaultResource()
{
    CrowdLocomotionResourceDesc d;
    for (uint32_t i = 0; i < 6; ++i)
        d.needs[i] = 0.25f;
    for (uint32_t i = 6; i < 12; ++i)
        d.needs[i] = 1.0f;
    static const char* const kBody[6] = {"CM", "CF", "TM", "TF", "AM", "AF"};
    for (uint8_t age = 0; age < 3; ++age)
        for (uint8_t gender = 0; gender < 2; ++gender)
        {
            CrowdLocomotionEntryDesc e;
            e.age = age;
            e.gender = gender;
            const std::string body = kBody[gender + 2 * age];
            for (uint32_t n = 0; n < 19; ++n)
                e.names[n] = body + "_Loco_" + std::to_string(n);
            for (uint32_t n = 0; n < 25; ++n)
            {
                e.names[19 + n] = body + "_Walk_" + std::to_string(n);
                e.names[44 + n] = body + "_Turn_" + std::to_string(n);
                e.names[69 + n] = body + "_Idle_" + std::to_string(n);
            }
            e.namedElements = {body + "_Stand", body + "_Sit"};
            e.elementCount = 2;
            d.entries.push_back(std::move(e));
        }
    // Members stand round the group's point: the first in the middle, the rest beside, before and
    // behind it; adults take the first slots where a type names them.
    const float kPlaces[6][3] = {{0, 0, 0}, {-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    for (uint8_t type = 0; type <= 6; ++type)
        for (uint8_t members = 1; members <= 6; ++members)
        {
            GuestGroupTemplateDesc t;
            t.groupType = type;
            for (uint8_t m = 0; m < members; ++m)
            {
                GuestGroupSlotDesc s;
                if (m == 0 && type != 0 && members > 1)
                    s.age = 2;
                s.byteA = m;
                s.byteB = uint8_t(type);
                for (int k = 0; k < 3; ++k)
                    s.offset[k] = kPlaces[m][k];
                t.slots.push_back(s);
            }
            d.templates.push_back(std::move(t));
        }
    return d;
}
} // namespace CrowdLocomotionWriter
} // namespace Game::Crowd
