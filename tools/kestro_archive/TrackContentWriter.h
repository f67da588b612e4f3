// Writes the coaster track's resources: track meshes ("trackmesh"), track elements
// ("trackelement"), their spline sets ("xtrkspl") and splines ("spl"). Each resource is one block
// whose pointer slots hold offsets into the block until the archive's fix-ups make them addresses.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TrackContentWriter
{
// One resource's block: its bytes and the pointer slots within it (slot offset, target offset).
struct Image
{
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> pointers;
};

struct MeshBone
{
    std::string name, model, bone;  // model and bone empty: none
    float offset[2] = {0.0f, 0.0f};
    uint32_t kept[2] = {0, 0};
    uint32_t flags = 0;
};
struct MeshPart
{
    std::string name, model, startBone, endBone;  // model, endBone empty: none
    uint32_t kind = 0;
    uint32_t kept = 0;
};
struct MeshElement
{
    std::string name;
    std::vector<std::string> lists[5];  // the common parts, then the four variants
};
struct Mesh
{
    std::string name;
    std::string platformPrefab;  // empty: none
    std::vector<MeshBone> bones;
    std::vector<MeshPart> parts;
    std::vector<MeshElement> elements;
};

// A train type: its car prefabs at the front, in the middle (repeated) and at the rear, and its
// motion constants.
struct TrainType
{
    std::vector<std::string> lists[3];  // front, middle, rear
    float airDrag = 0.0f, rollingFriction = 0.0f, staticFriction = 0.0f;
};

struct SplineNode
{
    float position[3], inHandle[3], outHandle[3];
};

// Text forms, one statement a line ('#' starts a comment):
//   mesh:    "name N", "bone NAME X Y [model=M] [bone=B] [kept=A,B] [flags=F]",
//            "part NAME MODEL|- KIND KEPT START [END]",
//            "element NAME [common=a,b] [v0=...] [v1=...] [v2=...] [v3=...]"
//   splines: "point x y z heading slope bank twist" (a spline set) or
//            "node px py pz ix iy iz ox oy oz" (a spline)
//   trains:  "front|middle|rear PREFAB...", "airdrag K", "rolling K", "static K"
// False with a message naming the line.
bool ParseMesh(const std::string& text, Mesh& out, std::string& error);
bool ParseTrainType(const std::string& text, TrainType& out, std::string& error);
Image WriteTrainType(const TrainType& type);
bool ParseSplineSet(const std::string& text, std::vector<float>& points, std::string& error);
bool ParseSpline(const std::string& text, std::vector<SplineNode>& nodes, std::string& error);

Image WriteMesh(const Mesh& mesh);
Image WriteElement(const std::string& splineSetName, uint32_t flags);
// points: seven floats a join point.
Image WriteSplineSet(const std::vector<float>& points);
Image WriteSpline(const std::vector<SplineNode>& nodes);

enum class Kind
{
    TrainType,
    TrackMesh,
    TrackElement,
    SplineSet,
    Spline
};
// Adds the entry "name" of the kind's type with the image as its block; returns the entry's index.
uint32_t AddResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, Kind kind, const std::string& name,
                     const Image& image);
// The same for an image of any type whose block holds its pointer slots' offsets.
uint32_t AddImageResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part,
                          const ArchiveWriter::TypeDesc& type, const std::string& name, const Image& image);
} // namespace TrackContentWriter
