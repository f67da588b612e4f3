// Track resources held in memory for the tests: elements, spline sets, splines and track meshes
// by name, the same for every entity.
#pragma once

#include "Src/Game/Track/TrackResourceRecords.h"
#include "Src/Game/Track/TrackResourceSource.h"
#include "kestro/src/core/kestromath/SplineRes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TrackTest
{
// Answers the track library's four lookups from maps in memory, so a test can describe a track
// piece by piece and hand it over as a resource source. The Add functions build records and own
// them through unique_ptr, while meshes are borrowed pointers that a test puts straight into the
// public map. An element refers to its spline set by name only, so the two may be added in either
// order. A name that was not added gives nullptr.
class Resources final : public Game::TrackLib::TrackResourceSource
{
public:
    const Game::TrackLib::TrackMeshRecord* FindTrackMesh(EntityID, const char* name) const override
    {
        auto it = meshes.find(name);
        return it == meshes.end() ? nullptr : it->second;
    }
    const Game::TrackLib::TrackElementRecord* FindElement(EntityID, const char* name) const override
    {
        auto it = m_elements.find(name);
        return it == m_elements.end() ? nullptr : it->second.get();
    }
    const Game::TrackLib::TrackSplineSetRecord* FindSplineSet(EntityID, const char* name) const override
    {
        auto it = m_sets.find(name);
        return it == m_sets.end() ? nullptr : &it->second->record;
    }
    const SplineRes* FindSpline(EntityID, const char* name) const override
    {
        // Raised before the search, so misses count as well as hits; the method is const, which is
        // why the counter is mutable.
        ++splineLookups;
        auto it = m_splines.find(name);
        return it == m_splines.end() ? nullptr : &it->second->record;
    }

    void AddElement(const std::string& name, const std::string& splineSet, uint32_t flags)
    {
        // The record keeps a bare char pointer, so the text needs an owner that stays put. Each
        // string has its own allocation, and growth of the vector moves just the unique_ptrs.
        m_names.push_back(std::make_unique<std::string>(splineSet));
        auto e = std::make_unique<Game::TrackLib::TrackElementRecord>();
        e->splineSetName = m_names.back()->c_str();
        e->flags = flags;
        e->unused = 0;
        m_elements[name] = std::move(e);
    }
    void AddSplineSet(const std::string& name, const std::vector<Game::TrackLib::JoinPointData>& points)
    {
        auto s = std::make_unique<SplineSet>();
        s->points = points;
        // The record points into the vector beside it, so it is filled after the copy, and points
        // must not be resized later. Moving the unique_ptr into the map leaves the set at its
        // address. Adding the same name again destroys the earlier set and any record pointer
        // taken from it.
        s->record = {s->points.data(), uint32_t(s->points.size()), 0};
        m_sets[name] = std::move(s);
    }
    // A straight spline of one segment from a to b.
    void AddStraightSpline(const std::string& name, const float a[3], const float b[3])
    {
        auto s = std::make_unique<Spline>();
        SplineNode n0{}, n1{};
        for (int i = 0; i < 3; ++i)
        {
            n0.position[i] = a[i];
            n1.position[i] = b[i];
            // Handles are differences, not positions: from 0 to 9 on one axis, n0 gets 3 and n1
            // gets -3.
            n0.outHandle[i] = (b[i] - a[i]) / 3.0f;
            n1.inHandle[i] = (a[i] - b[i]) / 3.0f;
        }
        s->nodes = {n0, n1};
        s->record.nodes = s->nodes.data();
        s->record.nodeCount = 2;
        s->record.unused = 0;
        s->record.flags = 0;
        // The length is not worked out from a and b, so tests can't take it from this record.
        s->record.length = 0.0f;
        m_splines[name] = std::move(s);
    }

    std::map<std::string, const Game::TrackLib::TrackMeshRecord*> meshes;
    mutable uint32_t splineLookups = 0;

private:
    struct SplineSet
    {
        std::vector<Game::TrackLib::JoinPointData> points;
        Game::TrackLib::TrackSplineSetRecord record;
    };
    struct Spline
    {
        std::vector<SplineNode> nodes;
        SplineRes record;
    };
    std::vector<std::unique_ptr<std::string>> m_names;
    std::map<std::string, std::unique_ptr<Game::TrackLib::TrackElementRecord>> m_elements;
    std::map<std::string, std::unique_ptr<SplineSet>> m_sets;
    std::map<std::string, std::unique_ptr<Spline>> m_splines;
};

inline Game::TrackLib::JoinPointData Point(float x, float y, float z, float heading, float slope = 0.0f,
                                           float bank = 0.0f, float twist = 0.0f)
{
    return Game::TrackLib::JoinPointData{{x, y, z}, heading, slope, bank, twist};
}
} // namespace TrackTest
