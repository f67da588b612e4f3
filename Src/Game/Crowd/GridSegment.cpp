// Grid segment records, the segment table, height samples and the per-update speed and cost fields.
#include "Src/Game/Crowd/GridSegment.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace Game::Crowd
{
namespace
{
constexpr uint32_t kSegmentSampleSide = 12;  // padded side times two samples
constexpr float kDensityEpsilon = 1.1920929e-7f;
} // namespace

GridSegmentTable::~GridSegmentTable()
{
    DeleteAll();
}

uint64_t GridSegmentTable::Add(GridSegment* segment)
{
    uint64_t index;
    if (!m_free.empty())
    {
        index = m_free.front();
        m_free.erase(m_free.begin());
        m_slots[index] = segment;
    }
    else
    {
        index = m_slots.size();
        m_slots.push_back(segment);
    }
    segment->index = index;
    return index;
}

GridSegment* GridSegmentTable::Remove(uint64_t index)
{
    if (index >= m_slots.size() || !m_slots[index])
        return nullptr;
    GridSegment* s = m_slots[index];
    m_slots[index] = nullptr;
    if (index + 1 == m_slots.size())
        m_slots.pop_back();
    else
        m_free.insert(std::lower_bound(m_free.begin(), m_free.end(), index), index);
    // Trailing free slots go with the count.
    while (!m_slots.empty() && !m_slots.back())
    {
        m_slots.pop_back();
        auto it = std::lower_bound(m_free.begin(), m_free.end(), uint64_t(m_slots.size()));
        if (it != m_free.end() && *it == m_slots.size())
            m_free.erase(it);
    }
    if (m_slots.empty())
        m_free.clear();
    return s;
}

void GridSegmentTable::DeleteAll()
{
    for (GridSegment* s : m_slots)
        delete s;
    m_slots.clear();
    m_free.clear();
}

GridSegment::GridSegment(uint32_t cellIndex, EntityID e, float ox, float oy, float oz)
    : heights(kSegmentSampleSide * kSegmentSampleSide, 0.0f), entity(e), cell(cellIndex)
{
    std::memset(velocitySum, 0, sizeof(velocitySum));
    std::memset(density, 0, sizeof(density));
    std::memset(dynamicDiscomfort, 0, sizeof(dynamicDiscomfort));
    for (float& d : staticDiscomfort)
        d = 0.64f;
    for (float* a : {speedPosX, speedNegX, costPosX, costNegX, speedPosZ, speedNegZ, costPosZ, costNegZ})
        std::memset(a, 0, sizeof(float) * kFaceCount);
    std::memset(blocked, 1, sizeof(blocked));
    std::memset(coverage, 0, sizeof(coverage));
    std::memset(guestCounts, 0, sizeof(guestCounts));
    heightValid.Resize(kSegmentSampleSide * kSegmentSampleSide);
    heightValid.ClearAll();
    for (fBitArray* b : {&linkedX, &linkedZ, &openX, &openZ})
    {
        b->Resize(kFaceCount);
        b->ClearAll();
    }
    origin[0] = ox;
    origin[1] = oy;
    origin[2] = oz;
    StepsChanged();
}

namespace
{
// Segments of every crowd draw from it (tests run several crowds at once): only its order matters.
std::atomic<uint64_t> g_gridSegmentStepsRevision{0};
} // namespace

void GridSegment::StepsChanged()
{
    CostsChanged();
    shapeRevision = stepsRevision;
}

void GridSegment::CostsChanged()
{
    stepsRevision = g_gridSegmentStepsRevision.fetch_add(1, std::memory_order_relaxed) + 1;
    stepsDirty = false;
}

uint64_t GridSegment::LastStepsRevision()
{
    return g_gridSegmentStepsRevision.load(std::memory_order_relaxed);
}

void GridSegment::SetCovered(int32_t col, int32_t row, bool covered, float h)
{
    if (col < 1 || col > kSubCellsPerSide || row < 1 || row > kSubCellsPerSide)
        return;
    const uint32_t sub = Sub(col, row);
    coverage[sub] = covered ? 1 : 0;
    for (uint32_t sz = 0; sz < 2; ++sz)
        for (uint32_t sx = 0; sx < 2; ++sx)
        {
            const uint32_t i = (uint32_t(col) * 2 + sx) + kSegmentSampleSide * (uint32_t(row) * 2 + sz);
            heights[i] = h;
            heightValid.Assign(i, covered);
        }
    // Faces towards covered interior neighbours open with the sub-cell.
    const int32_t dc[4] = {0, 0, 1, -1}, dr[4] = {1, -1, 0, 0};
    for (uint32_t d = 0; d < 4; ++d)
    {
        const int32_t nc = col + dc[d], nr = row + dr[d];
        uint32_t face;
        bool xFace;
        if (!FaceOf(sub, d, face, xFace))
            continue;
        // Faces to the border belong to the links.
        if (nc < 1 || nc > kSubCellsPerSide || nr < 1 || nr > kSubCellsPerSide)
            continue;
        (xFace ? openX : openZ).Assign(face, covered && coverage[Sub(nc, nr)] >= 1);
    }
    StepsChanged();
}

bool GridSegment::FirstSample(uint32_t sub, float& h) const
{
    const uint32_t col = sub % kPaddedSide, row = sub / kPaddedSide;
    const uint32_t i = 2 * col + kSegmentSampleSide * 2 * row;
    if (!heightValid.Test(i))
        return false;
    h = heights[i];
    return true;
}

float GridSegment::SampleHeight(float px, float pz) const
{
    const float s = float(heightSamples);
    const int32_t side = width * heightSamples;
    const float scaledX = s * px, scaledZ = s * pz;
    const int32_t bx = int32_t(std::floor(scaledX - 0.5f)), bz = int32_t(std::floor(scaledZ - 0.5f));
    const float fx = std::clamp(scaledX - (float(bx) + 0.5f), 0.0f, 1.0f);
    const float fz = std::clamp(scaledZ - (float(bz) + 0.5f), 0.0f, 1.0f);
    float v[4];
    bool ok[4];
    float sum = 0.0f;
    int valid = 0;
    const int32_t ox[4] = {0, 1, 0, 1}, oz[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k)
    {
        const int32_t x = std::clamp(bx + ox[k], 0, side - 1), z = std::clamp(bz + oz[k], 0, side - 1);
        const uint32_t i = uint32_t(x + side * z);
        ok[k] = heightValid.Test(i);
        v[k] = heights[i];
        if (ok[k])
        {
            sum += v[k];
            ++valid;
        }
    }
    const float mean = valid ? sum / float(valid) : 0.0f;
    for (int k = 0; k < 4; ++k)
        if (!ok[k])
            v[k] = mean;
    return v[0] * (1.0f - fx) * (1.0f - fz) + v[1] * fx * (1.0f - fz) + v[2] * (1.0f - fx) * fz + v[3] * fx * fz;
}

namespace
{
// Clears an array unless every bit of it is already clear. Workers run the crowd's update in turn,
// so a segment line the update stores into, even with the value it holds, has to come back from
// the core that stored last; most segments stand empty frame after frame, and their lines stay
// shared when nothing is written. Four lanes a load and a store: a string store is slow to start on
// arrays this short.
template <size_t N>
void ClearFloats(float* out)
{
    __m128i any = _mm_setzero_si128();
    for (size_t i = 0; i < N / 4 * 4; i += 4)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)));
    uint32_t tail = 0;
    for (size_t i = N / 4 * 4; i < N; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &out[i], sizeof bits);
        tail |= bits;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF && tail == 0)
        return;
    const __m128 zero = _mm_setzero_ps();
    for (size_t i = 0; i < N / 4 * 4; i += 4)
        _mm_storeu_ps(out + i, zero);
    for (size_t i = N / 4 * 4; i < N; ++i)
        out[i] = 0.0f;
}

// The same for one value: stored only when its bits differ.
template <typename T>
void StoreIfChanged(T& slot, T value)
{
    if (std::memcmp(&slot, &value, sizeof value) != 0)
        slot = value;
}
} // namespace

void GridSegment::ClearFlowFields()
{
    if (!flowFieldsWritten)
    {
        StoreIfChanged(totalDensity, 0.0f);
        return;
    }
    flowFieldsWritten = false;
    float total = 0.0f;
    for (float d : density)
        total += d;
    StoreIfChanged(totalDensity, total);
    ClearFloats<kPaddedCount>(density);
    ClearFloats<kPaddedCount * 2>(&velocitySum[0][0]);
    ClearFloats<kPaddedCount>(dynamicDiscomfort);
    static constexpr uint8_t kNoGuests[sizeof(guestCounts)] = {};
    if (std::memcmp(guestCounts, kNoGuests, sizeof(guestCounts)) != 0)
        std::memset(guestCounts, 0, sizeof(guestCounts));
    // The face speeds and costs stay: ComputeSpeedAndCost stores every one of them anew.
}

void GridSegment::AverageVelocities()
{
    for (uint32_t i = 0; i < kPaddedCount; ++i)
    {
        if (density[i] > kDensityEpsilon)
        {
            velocitySum[i][0] /= density[i];
            velocitySum[i][1] /= density[i];
        }
        else
        {
            StoreIfChanged(velocitySum[i][0], 0.0f);
            StoreIfChanged(velocitySum[i][1], 0.0f);
        }
    }
}

void CrowdFaceSpeedAndCost(const CrowdTuning& t, float r, float flowAlong, float discomfort, float& speed, float& cost)
{
    const float flow = std::clamp(flowAlong, t.minSpeed, t.maxSpeed);
    const float topographic = t.maxSpeed;
    if (r >= t.minDensity && r <= t.maxDensity)
        speed = topographic + (r - t.minDensity) / t.densityRange * (flow - topographic);
    else if (r > t.maxDensity)
        speed = flow;
    else
        speed = topographic;
    cost = speed == 0.0f ? kCrowdFarTime
                         : (t.distanceWeight * speed + t.timeWeight + t.discomfortWeight * discomfort) / speed;
}

namespace
{
// The pair is stored into a face or link of `owner`, which is marked when either value's bits change;
// `stored` records that one did.
void StoreSpeedAndCost(float speed, float cost, float& speedSlot, float& costSlot, GridSegment& owner, bool& stored)
{
    // Unchanged slots are not written (see ClearFloats).
    if (std::memcmp(&speed, &speedSlot, sizeof speed) == 0 && std::memcmp(&cost, &costSlot, sizeof cost) == 0)
        return;
    stored = true;
    owner.stepsDirty = true;
    speedSlot = speed;
    costSlot = cost;
}

// Speed and cost of entering sub-cell `sub` of `s` moving along axis (0 x, 1 z) with sign.
void SegmentEnterCost(const GridSegment& s, uint32_t sub, int axis, float sign, const CrowdTuning& t, float& speed,
                      float& cost)
{
    CrowdFaceSpeedAndCost(t, s.density[sub], sign * s.velocitySum[sub][axis],
                          s.staticDiscomfort[sub] + s.dynamicDiscomfort[sub], speed, cost);
}

// One face between A (lower) and B (upper) along an axis: posDir/negDir are the link maps used.
// Each of the face's four values is stored every time (nothing where no side reaches it), so a
// face keeps no value from an earlier frame and its segment is marked only where one changed.
void FaceSpeedAndCost(GridSegment& seg, const GridSegmentTable& table, const CrowdTuning& t, uint32_t a, uint32_t b,
                      uint32_t face, int axis, float* speedPos, float* costPos, float* speedNeg, float* costNeg,
                      uint32_t posDir, uint32_t negDir, bool& stored)
{
    const bool wa = seg.Walkable(a), wb = seg.Walkable(b);
    float sp = 0.0f, cp = 0.0f, sn = 0.0f, cn = 0.0f;
    if (wb)
        SegmentEnterCost(seg, b, axis, 1.0f, t, sp, cp);
    if (wa)
        SegmentEnterCost(seg, a, axis, -1.0f, t, sn, cn);
    if (!wb && wa)
    {
        if (GridSegmentLink* link = seg.LinkFrom(posDir, a))
            if (GridSegment* target = table.At(link->targetSegment))
            {
                SegmentEnterCost(*target, link->targetSubCell, axis, 1.0f, t, sp, cp);
                StoreSpeedAndCost(sp, cp, link->speed, link->cost, seg, stored);
                if (GridSegmentLink* back = target->LinkFrom(negDir, link->targetSubCell))
                    if (back->targetSegment == seg.index)
                    {
                        float bs = 0.0f, bc = 0.0f;
                        SegmentEnterCost(seg, a, axis, -1.0f, t, bs, bc);
                        StoreSpeedAndCost(bs, bc, back->speed, back->cost, *target, stored);
                    }
            }
    }
    else if (!wa && wb)
    {
        if (GridSegmentLink* link = seg.LinkFrom(negDir, b))
            if (GridSegment* target = table.At(link->targetSegment))
            {
                SegmentEnterCost(*target, link->targetSubCell, axis, -1.0f, t, sn, cn);
                StoreSpeedAndCost(sn, cn, link->speed, link->cost, seg, stored);
                if (GridSegmentLink* back = target->LinkFrom(posDir, link->targetSubCell))
                    if (back->targetSegment == seg.index)
                    {
                        float bs = 0.0f, bc = 0.0f;
                        SegmentEnterCost(seg, b, axis, 1.0f, t, bs, bc);
                        StoreSpeedAndCost(bs, bc, back->speed, back->cost, *target, stored);
                    }
            }
    }
    StoreSpeedAndCost(sp, cp, speedPos[face], costPos[face], seg, stored);
    StoreSpeedAndCost(sn, cn, speedNeg[face], costNeg[face], seg, stored);
}
} // namespace

bool GridSegment::ComputeSpeedAndCost(const GridSegmentTable& table, const CrowdTuning& t)
{
    bool stored = false;
    for (int32_t row = 1; row <= 5; ++row)
        for (int32_t col = 1; col <= 4; ++col)
            FaceSpeedAndCost(*this, table, t, Sub(col, row), Sub(col + 1, row), XFace(col, row), 0, speedPosX, costPosX,
                             speedNegX, costNegX, kDirPosCol, kDirNegCol, stored);
    for (int32_t col = 1; col <= 5; ++col)
        for (int32_t row = 1; row <= 4; ++row)
            FaceSpeedAndCost(*this, table, t, Sub(col, row), Sub(col, row + 1), ZFace(col, row), 1, speedPosZ, costPosZ,
                             speedNegZ, costNegZ, kDirPosRow, kDirNegRow, stored);
    return stored;
}

void GridSegment::RefreshInputSnapshot(uint64_t epoch, uint64_t frame)
{
    // Bitwise compares: a discomfort edited and edited back to the same bits reads the same.
    if (inputsFrame != 0 && inputsEpoch == epoch && stepsRevision <= inputsRevision && !stepsDirty &&
        std::memcmp(inputsStaticDiscomfort, staticDiscomfort, sizeof staticDiscomfort) == 0 &&
        std::memcmp(inputsBlocked, blocked, sizeof blocked) == 0 &&
        std::memcmp(inputsCoverage, coverage, sizeof coverage) == 0)
        return;
    inputsFrame = frame;
    inputsEpoch = epoch;
    inputsRevision = LastStepsRevision();
    std::memcpy(inputsStaticDiscomfort, staticDiscomfort, sizeof staticDiscomfort);
    std::memcpy(inputsBlocked, blocked, sizeof blocked);
    std::memcpy(inputsCoverage, coverage, sizeof coverage);
}

void GridSegment::UpdateDetailLevel(float cx, float cy, float cz)
{
    const float dx = cx - origin[0], dy = cy - origin[1], dz = cz - origin[2];
    StoreIfChanged(detailLevel, uint8_t((dx * dx + dy * dy + dz * dz) < 2500.0f ? 0 : 1));
}
} // namespace Game::Crowd
