// Level-of-detail pairs and sets and their priorities.
#include "kestro/src/core/streaming/StreamLOD.h"

#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/streaming/StreamProvider.h"

namespace Resource
{
// Builds request pairs for the two detail levels of a kind and turns one factor into their
// priorities. HasLevelStreams probes a provider, MakeLevelPair fills a pair, and a set keeps
// copies of pairs whose requests SetFactor drives. Probe and request both take their names from
// here, so "Textures" at level 1 is "Textures_L1" in either.
fStringA LevelStreamName(const char* kind, uint32_t level)
{
    return String::Format("%s_L%u", kind, level);
}

StreamLODPair::StreamLODPair(const StreamLODPair& other)
{
    *this = other;
}

StreamLODPair& StreamLODPair::operator=(const StreamLODPair& other)
{
    if (this == &other)
        return *this;
    for (uint32_t k = 0; k < kLevels; ++k)
    {
        // The new reference is taken before the old one is dropped, so the count of a stream held
        // by both sides never dips during the copy.
        Stream* s = other.elements[k].stream;
        if (s)
            s->AddRef();
        if (elements[k].stream)
            elements[k].stream->Release();
        elements[k].stream = s;
        elements[k].request = other.elements[k].request;
    }
    return *this;
}

StreamLODPair::~StreamLODPair()
{
    for (Element& e : elements)
    {
        e.request.Reset(nullptr, 0.0f);
        if (e.stream)
            e.stream->Release();
    }
}

void StreamLODSet::Add(const StreamLODPair& pair, const StreamLODWeights* weights)
{
    // Groups are matched by the table's address, not its values. Add does not apply m_factor; the
    // new pair follows the factor from the next SetFactor call.
    for (WeightGroup& g : m_groups)
        if (g.weights == weights)
        {
            g.pairs.PushBack(pair);
            return;
        }
    m_groups.PushBack(WeightGroup{{}, weights});
    m_groups.Back().pairs.PushBack(pair);
}

void StreamLODSet::AddAll(const StreamLODSet& other)
{
    // The other set must not be this one, since Add appends to the arrays being walked.
    for (const WeightGroup& g : other.m_groups)
        for (const StreamLODPair& p : g.pairs)
            Add(p, g.weights);
}

uint64_t StreamLODSet::PairCount() const
{
    uint64_t n = 0;
    for (const WeightGroup& g : m_groups)
        n += g.pairs.Count();
    return n;
}

float LevelPriority(const StreamLODWeights* weights, uint32_t level, float x)
{
    if (!weights || level >= StreamLODWeights::kCount)
        return x;
    // The result is 0 at x = 0 and equals the scale at x = 1. Between them a lower bias holds the
    // level back: with scale 1 and x = 0.5, bias 1 gives 0.5 and bias 0 gives 0.25.
    const float bias = weights->bias[level];
    return ((1.0f - bias) * x + bias) * x * weights->scale[level];
}

void StreamLODSet::SetFactor(float factor)
{
    m_factor = factor;
    for (WeightGroup& g : m_groups)
    {
        float p[StreamLODPair::kLevels];
        for (uint32_t k = 0; k < StreamLODPair::kLevels; ++k)
            p[k] = LevelPriority(g.weights, k, factor);
        for (StreamLODPair& pair : g.pairs)
            for (uint32_t k = 0; k < StreamLODPair::kLevels; ++k)
                pair.elements[k].request.SetPriority(p[k]);
    }
}

bool HasLevelStreams(StreamProvider* provider, const char* kind)
{
    for (uint32_t level = 0; level < StreamLODPair::kLevels; ++level)
    {
        Stream* s = provider->CreateStream(LevelStreamName(kind, level));
        if (!s)
            continue;
        // A provider answers a name it does not hold with a dummy stream, so a non-null result
        // alone proves nothing.
        const bool real = !s->IsDummy();
        s->Release();
        if (real)
            return true;
    }
    return false;
}

void MakeLevelPair(StreamLODPair& out, StreamManager& manager, const SymbolHandle& groupName, StreamProvider* provider,
                   const char* kind)
{
    // The index is signed so that the countdown can pass 0 and end; the reduced level is requested
    // first.
    for (int32_t level = StreamLODPair::kLevels - 1; level >= 0; --level)
    {
        const fStringA name = LevelStreamName(kind, uint32_t(level));
        StreamLODPair::Element& e = out.elements[level];
        if (e.stream)
            e.stream->Release();
        e.stream = provider->CreateStream(name);
        manager.RequestStream(e.request, groupName, provider, name);
    }
}
} // namespace Resource
