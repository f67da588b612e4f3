// Level-of-detail streams: per kind ("Textures", "Models") a pack may hold the streamed parts
// "<kind>_L0" (full detail) and "<kind>_L1" (reduced). A set holds requests on them whose
// priorities follow one factor through a weight table per kind: with a small factor the reduced
// level comes first, and at factor 1 both levels have priority 1.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/streaming/Stream.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace Resource
{
class StreamManager;
class StreamProvider;

struct StreamLODWeights
{
    static constexpr uint32_t kCount = 3;
    float bias[kCount];
    float scale[kCount];
};

// The level stream name "%s_L%u".
fStringA LevelStreamName(const char* kind, uint32_t level);

// Two levels of one kind of one pack: each element holds a stream made directly by the provider
// (it belongs to no group) and a request on the group's stream of that name.
class StreamLODPair
{
public:
    static constexpr uint32_t kLevels = 2;
    struct Element
    {
        Stream* stream = nullptr;  // one reference
        StreamRequest request;
    };

    StreamLODPair() = default;
    StreamLODPair(const StreamLODPair& other);
    StreamLODPair& operator=(const StreamLODPair& other);
    ~StreamLODPair();

    Element elements[kLevels];
};

class StreamLODSet
{
public:
    struct WeightGroup
    {
        fArray<StreamLODPair> pairs;
        const StreamLODWeights* weights;  // shared, not owned
    };

    StreamLODSet() = default;
    StreamLODSet(const StreamLODSet&) = delete;
    StreamLODSet& operator=(const StreamLODSet&) = delete;

    // A copy of the pair (its own stream references and requests) under the weights' group.
    void Add(const StreamLODPair& pair, const StreamLODWeights* weights);
    void AddAll(const StreamLODSet& other);
    // Every request's priority follows the factor through its group's weights.
    void SetFactor(float factor);
    // Releases every request and stream reference; the factor stays.
    void Reset() { m_groups.Clear(); }

    float Factor() const { return m_factor; }
    const fArray<WeightGroup>& Groups() const { return m_groups; }
    uint64_t PairCount() const;

private:
    fArray<WeightGroup> m_groups;
    float m_factor = 0.0f;
};

// The priority of level `level` at factor x: ((1 - bias) x + bias) x scale within the table,
// else x.
float LevelPriority(const StreamLODWeights* weights, uint32_t level, float x);

// True when the provider holds a real stream of either level of the kind.
bool HasLevelStreams(StreamProvider* provider, const char* kind);
// Both levels of the kind, requested (priority 0) in the named group.
void MakeLevelPair(StreamLODPair& out, StreamManager& manager, const SymbolHandle& groupName, StreamProvider* provider,
                   const char* kind);
} // namespace Resource
