// The loaded form of a "supportset" resource, read in place from its archive: the parts from
// which supports are assembled. CheckSupportSetData has walked every pointer, count and name
// before anything reads them.
#pragma once

#include <cstdint>

namespace Game::Supports
{
struct SupportBendPieceRecord
{
    const char* model;
    const char* bone;  // optional
    float angleDegrees;
    uint32_t pad;
};

struct SupportLegRecord
{
    const char* startBone;
    const char* endBone;
    const char* startCutBone;
    const char* endCutBone;
    uint32_t flags;
    int32_t columnType;  // -1: none (the leg fails when solved)
};

struct SupportPieceTypeRecord
{
    const char* model;
    const SupportLegRecord* legs;
    uint32_t legCount;  // at most 4
    float leastHeight;
    float greatestHeight;
    uint32_t flags;
};

struct SupportColumnTypeRecord
{
    const char* tube;
    const char* capModel1;
    const char* capModel2;
    float radius;
    float braceSpacing;
};

struct SupportFooterTypeRecord
{
    const char* model;
    const char* foundationTube;
    const char* heightBone;
    float clearance;
    float unused;
};

struct SupportBraceTypeRecord
{
    const char* levelTube;
    const char* jointModel;
    const char* slantedTube;
    const char* slantedEndModel;
};

struct SupportSwivelRecord
{
    const char* tube;
    const char* model;
    float scale1;
    float scale2;
    float radius;
    float length;
};

struct SupportSetRecord
{
    const SupportBendPieceRecord* bendPieces;
    const SupportPieceTypeRecord* pieceTypes;
    const SupportColumnTypeRecord* columnTypes;
    const SupportFooterTypeRecord* footerTypes;
    const SupportBraceTypeRecord* braceTypes;
    uint32_t flags;  // 1: a top that no bend piece fits fails
    uint32_t bendPieceCount;
    uint32_t pieceTypeCount;
    uint32_t columnTypeCount;
    uint32_t footerTypeCount;
    uint32_t braceTypeCount;
    float leastLeanDegrees;
    float greatestLeanDegrees;
    float topDrop;
    float probeOffset;
    const SupportSwivelRecord* swivel;  // optional
};

static_assert(sizeof(SupportBendPieceRecord) == 24 && sizeof(SupportLegRecord) == 40 &&
                  sizeof(SupportPieceTypeRecord) == 32 && sizeof(SupportColumnTypeRecord) == 32 &&
                  sizeof(SupportFooterTypeRecord) == 32 && sizeof(SupportBraceTypeRecord) == 32 &&
                  sizeof(SupportSwivelRecord) == 32 && sizeof(SupportSetRecord) == 88,
              "the support set's records keep their stored sizes");

constexpr uint32_t kSupportMaxLegs = 4;
} // namespace Game::Supports
