// Writes a "supportset" resource: one block whose pointer slots hold offsets into the block until
// the archive's fix-ups make them addresses. An empty name is written as null.
#pragma once

#include "tools/kestro_archive/TrackContentWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SupportSetContentWriter
{
// The block and its pointer slots (slot offset, target offset), as the track writer's.
using Image = TrackContentWriter::Image;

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

// The park's set: a tube column type (two caps, radius 0.15, brace spacing 2) and a thinner strut
// column, a footer with its foundation tube (height bone "Top"), a brace type, two bend pieces and
// a sideways piece type with one dropped leg.
Set ParkSet();

// Adds the entry "name" of type "Game:SupportSet:supportset:16" with the image as its block.
uint32_t AddResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                     const Image& image);
} // namespace SupportSetContentWriter
