// Building the runtime support set: tables in the order the resource lists them, each named part
// registered once per use with the set's extrusion instance (tubes kind 0, models kind 1).
#include "Src/Game/Supports/RuntimeSupportSet.h"

#include "Src/Game/Track/TrackModelSource.h"
#include "render/models/RenderObjectFrame.h"

#include <cmath>

namespace Game::Supports
{
namespace
{
// Turns a support set record into indices, vectors and frames ready for use. Build checks the
// record first, creates the extrusion instance and then fills the type lists in record order.
// Named parts pass through ResolveTube or ResolveModel, which append to the part lists and hand
// back the index that the types store. Bones are read once through SupportFindBone, with the
// identity frame standing in for a missing one. The record is kept by pointer, so it must outlive
// the built set.
constexpr float kSupportDegreesToRadians = 0.017453292f;

fTransform SupportIdentityFrame()
{
    return {fVector3(1, 0, 0, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 1, 0), fVector3(0, 0, 0, 1)};
}

fTransform SupportFindBone(const TrackLib::TrackModelBones* bones, EntityID entity, const char* model, const char* bone)
{
    fTransform t = SupportIdentityFrame();
    // Resets the frame after a failed lookup, so the result does not depend on what the lookup may
    // have written to it.
    if (bones && model && bone && !bones->FindBoneModelTransform(entity, model, bone, t))
        t = SupportIdentityFrame();
    return t;
}

// Unit direction, or (0, 0, 0, 1) for none.
fVector3 SupportDirection(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    // The negated test also catches a NaN length, so neither case reaches the division.
    if (!(l > 0.0f))
        return fVector3(0, 0, 0, 1);
    return fVector3(x / l, y / l, z / l, 0);
}

fVector3 SupportDirectionBetween(const fVector3& from, const fVector3& to)
{
    return SupportDirection(to.X() - from.X(), to.Y() - from.Y(), to.Z() - from.Z());
}

// A cut normal: the way out of the leg through its cut bone plus the way along the leg.
fVector3 SupportCutNormal(const fTransform* cut, bool ownAxis, const fTransform& at, const fTransform& other)
{
    // A zero vector stands for a square cut.
    if (!cut)
        return fVector3(0, 0, 0, 0);
    // Both parts have unit length, so the sum points halfway between them: (1, 0, 0) and (0, -1,
    // 0) give about (0.71, -0.71, 0). If they cancel out, SupportDirection returns (0, 0, 0, 1).
    const fVector3 a = ownAxis ? SupportDirection(cut->U.X(), cut->U.Y(), cut->U.Z()) : SupportDirectionBetween(cut->P, at.P);
    const fVector3 b = SupportDirectionBetween(at.P, other.P);
    return SupportDirection(a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z());
}
} // namespace

void RuntimeSupportSet::Clear()
{
    // Leaves m_models alone; Build replaces it before the first part is resolved.
    record = nullptr;
    extrusion = {};
    tubes.clear();
    models.clear();
    bendPieces.clear();
    pieceTypes.clear();
    columnTypes.clear();
    footerTypes.clear();
    braceTypes.clear();
    hasSwivel = false;
    swivel = {};
}

ExtrusionRef<ExtrusionMeshEntry> RuntimeSupportSet::MeshEntry(const char* name, uint8_t pointMode)
{
    // Without a resolver or a matching model the part gets an empty mesh reference instead of
    // failing the build. The extrusion instance must exist by now, so this is usable only after
    // Build has assigned it.
    const void* model = m_models ? m_models(name) : nullptr;
    return model ? extrusion->AcquireMeshEntry(model, pointMode) : ExtrusionRef<ExtrusionMeshEntry>();
}

// Tubes stretch between the two frames of a segment; models are placed once per frame.
int32_t RuntimeSupportSet::ResolveTube(const char* name)
{
    // An unnamed part yields -1 and adds no entry. A named one is appended even when its mesh is
    // empty, so the index is valid, and a name used twice gets two entries.
    if (!name)
        return -1;
    tubes.push_back({name, MeshEntry(name, 0)});
    return int32_t(tubes.size() - 1);
}

int32_t RuntimeSupportSet::ResolveModel(const char* name)
{
    if (!name)
        return -1;
    models.push_back({name, MeshEntry(name, 1)});
    return int32_t(models.size() - 1);
}

bool RuntimeSupportSet::Build(const SupportSetRecord& r, EntityID entity, const TrackLib::TrackModelBones* bones,
                              const std::function<const void*(const char*)>& drawnModels, ResourceProvider* materials)
{
    Clear();
    // All checks run before anything is built, so a refusal leaves the cleared set. The leg count
    // comes first because it bounds the leg loop here and the writes into the fixed leg array
    // later.
    for (uint32_t i = 0; i < r.pieceTypeCount; ++i)
    {
        if (r.pieceTypes[i].legCount > kSupportMaxLegs)
            return false;
        for (uint32_t k = 0; k < r.pieceTypes[i].legCount; ++k)
        {
            const int32_t c = r.pieceTypes[i].legs[k].columnType;
            // With two column types, -1, 0 and 1 pass while -2 and 2 are refused.
            if (c < -1 || (c >= 0 && uint32_t(c) >= r.columnTypeCount))
                return false;
        }
    }
    record = &r;
    m_models = drawnModels;
    // The support set's own level-of-detail table.
    ExtrusionLodLevel levels[3];
    // The steps hold squared distances: 2500, 40000 and 160000 are 50, 200 and 400 units.
    for (uint32_t i = 0; i < 3; ++i)
        levels[i] = {kLodSteps[i].level, kLodSteps[i].a, kLodSteps[i].b, kLodSteps[i].distanceSquared};
    extrusion.Assign(new ExtrusionManager(RenderObjectFrame::ClientExtrusionDesc(nullptr, levels, 3)));
    extrusion->SetMaterialContext(materials);
    bendPieces.reserve(r.bendPieceCount);
    pieceTypes.reserve(r.pieceTypeCount);
    columnTypes.reserve(r.columnTypeCount);
    footerTypes.reserve(r.footerTypeCount);
    braceTypes.reserve(r.braceTypeCount);
    // The sums count each possible tube and model once, with the final 1 for the swivel. A new
    // part kind resolved below needs its own term to keep the lists from reallocating.
    tubes.reserve(r.columnTypeCount + 2 * r.braceTypeCount + r.footerTypeCount + 1);
    models.reserve(r.pieceTypeCount + 2 * r.braceTypeCount + 2 * r.columnTypeCount + r.bendPieceCount + r.footerTypeCount + 1);

    for (uint32_t i = 0; i < r.bendPieceCount; ++i)
    {
        const SupportBendPieceRecord& b = r.bendPieces[i];
        SupportBendPiece piece{};
        piece.model = ResolveModel(b.model);
        piece.angle = b.angleDegrees * kSupportDegreesToRadians;
        const fTransform bone = SupportFindBone(bones, entity, b.model, b.bone);
        // Only the bone's position is used, with w 0 as for an offset; a missing bone gives a zero
        // offset.
        piece.boneOffset = fVector3(bone.P.X(), bone.P.Y(), bone.P.Z(), 0);
        bendPieces.push_back(piece);
    }
    for (uint32_t i = 0; i < r.pieceTypeCount; ++i)
    {
        const SupportPieceTypeRecord& p = r.pieceTypes[i];
        SupportPieceType piece{};
        piece.model = ResolveModel(p.model);
        // Bit 0 turns the model a quarter turn about Z (right to -Y, up to +X), bit 1 a half turn.
        fRotation turn = fRotation::Identity();
        // Bit 0 wins when both bits are set.
        if (p.flags & 1u)
            turn = {fVector3(0, -1, 0, 0), fVector3(1, 0, 0, 0), fVector3(0, 0, 1, 0)};
        else if (p.flags & 2u)
            turn = {fVector3(-1, 0, 0, 0), fVector3(0, -1, 0, 0), fVector3(0, 0, 1, 0)};
        fQuaternion::FromRotation(piece.orientation, turn);
        piece.leastHeight = p.leastHeight;
        piece.greatestHeight = p.greatestHeight;
        piece.flags = p.flags;
        piece.legCount = p.legCount;
        for (uint32_t k = 0; k < p.legCount; ++k)
        {
            const SupportLegRecord& l = p.legs[k];
            SupportLeg& leg = piece.legs[k];
            leg.start = SupportFindBone(bones, entity, p.model, l.startBone);
            leg.end = SupportFindBone(bones, entity, p.model, l.endBone);
            // SupportFindBone hides a miss behind the identity frame, so the lookup is repeated
            // here to tell a bone at the origin from no bone at all.
            bool endFound = bones && p.model && l.endBone;
            if (endFound)
            {
                fTransform probe{};
                endFound = bones->FindBoneModelTransform(entity, p.model, l.endBone, probe);
            }
            if (!endFound)
                leg.end.P = fVector3(leg.start.P.m - 4.0f * leg.start.U.m);
            // The subtraction works on all four lanes, so w is set back to that of a point. The
            // end must be final here, as both cut normals below read it.
            leg.end.P[3] = 1.0f;
            fTransform startCut{}, endCut{};
            // Whether a leg has a cut depends on the record naming a bone, not on finding it. A
            // named but missing bone acts as an identity frame at the model origin, not as a
            // square cut.
            const bool hasStartCut = l.startCutBone != nullptr;
            const bool hasEndCut = l.endCutBone != nullptr;
            if (hasStartCut)
                startCut = SupportFindBone(bones, entity, p.model, l.startCutBone);
            if (hasEndCut)
                endCut = SupportFindBone(bones, entity, p.model, l.endCutBone);
            leg.startCut = SupportCutNormal(hasStartCut ? &startCut : nullptr, l.flags & kSupportLegStartCutOwnAxis, leg.start, leg.end);
            // Start and end swap places, so each normal is measured at its own end and looks along
            // the leg towards the other.
            leg.endCut = SupportCutNormal(hasEndCut ? &endCut : nullptr, l.flags & kSupportLegEndCutOwnAxis, leg.end, leg.start);
            leg.flags = l.flags;
            leg.columnType = l.columnType;
        }
        pieceTypes.push_back(piece);
    }
    for (uint32_t i = 0; i < r.columnTypeCount; ++i)
    {
        const SupportColumnTypeRecord& c = r.columnTypes[i];
        SupportColumnType column{};
        column.tube = ResolveTube(c.tube);
        column.capModel1 = ResolveModel(c.capModel1);
        column.capModel2 = ResolveModel(c.capModel2);
        column.radius = c.radius;
        column.braceSpacing = c.braceSpacing;
        columnTypes.push_back(column);
    }
    for (uint32_t i = 0; i < r.footerTypeCount; ++i)
    {
        const SupportFooterTypeRecord& f = r.footerTypes[i];
        SupportFooterType footer{};
        footer.model = ResolveModel(f.model);
        footer.foundationTube = ResolveTube(f.foundationTube);
        // The height is the bone's Y in model space, and 0 both when no bone is named and when it
        // is not found.
        footer.height = f.heightBone ? SupportFindBone(bones, entity, f.model, f.heightBone).P.Y() : 0.0f;
        footer.clearance = f.clearance;
        footerTypes.push_back(footer);
    }
    for (uint32_t i = 0; i < r.braceTypeCount; ++i)
    {
        const SupportBraceTypeRecord& b = r.braceTypes[i];
        // Braced initialisers are evaluated left to right, so the level tube always comes before
        // the slanted tube in the list.
        braceTypes.push_back({ResolveTube(b.levelTube), ResolveModel(b.jointModel), ResolveTube(b.slantedTube),
                              ResolveModel(b.slantedEndModel)});
    }
    if (r.swivel)
    {
        hasSwivel = true;
        swivel.tube = ResolveTube(r.swivel->tube);
        swivel.model = ResolveModel(r.swivel->model);
        swivel.scale1 = r.swivel->scale1;
        swivel.scale2 = r.swivel->scale2;
        swivel.radius = r.swivel->radius;
        swivel.length = r.swivel->length;
    }
    // Unresolved meshes and missing bones do not count as failure; only the checks at the top
    // return false.
    return true;
}
} // namespace Game::Supports
