// Writes a "supportset" resource: one block whose pointer slots hold offsets into the block until
// the archive's fix-ups make them addresses. An empty name is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SupportSetContentWriter
{
struct Image
{
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> pointers;  // (slot offset, target offset)
};

struct BendPiece
{
    std::string model, bone;
    float angleDegrees = 0.0f;
};
struct Leg
{
    std::string startBone, endBone, startCutBone, endCutBone;
    uint32_t flags = 0;
    int32_t columnType = 0;
};
struct PieceType
{
    std::string model;
    std::vector<Leg> legs;
    float leastHeight = 0.0f, greatestHeight = 0.0f;
    uint32_t flags = 0;
};
struct ColumnType
{
    std::string tube, capModel1, capModel2;
    float radius = 0.0f, braceSpacing = 0.0f;
};
struct FooterType
{
    std::string model, foundationTube, heightBone;
    float clearance = 0.0f, unused = 0.0f;
};
struct BraceType
{
    std::string levelTube, jointModel, slantedTube, slantedEndModel;
};
struct Swivel
{
    std::string tube, model;
    float scale1 = 1.0f, scale2 = 1.0f, radius = 0.0f, length = 0.0f;
};
struct Set
{
    uint32_t flags = 0;
    float leastLeanDegrees = 0.0f, greatestLeanDegrees = 0.0f, topDrop = 0.0f, probeOffset = 0.0f;
    std::vector<BendPiece> bendPieces;
    std::vector<PieceType> pieceTypes;
    std::vector<ColumnType> columnTypes;
    std::vector<FooterType> footerTypes;
    std::vector<BraceType> braceTypes;
    bool hasSwivel = false;
    Swivel swivel;
};

Image Write(const Set& set);
} // namespace SupportSetContentWriter
