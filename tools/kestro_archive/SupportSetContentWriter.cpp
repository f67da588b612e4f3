// Support set writer: the root record first, then the tables, the legs, the swivel and the names.
#include "tools/kestro_archive/SupportSetContentWriter.h"

#include <cstring>

namespace SupportSetContentWriter
{
namespace
{
// Grows one flat block of bytes while noting which 8-byte slots hold pointers. Records are
// addressed by offset, not by C++ pointer, since a Reserve may move the vector's storage. Finish
// comes last, once the records have been reserved and filled.
class SupportImageBuilder
{
public:
    uint32_t Reserve(uint32_t bytes)
    {
        // Rounding up to 8 keeps the 64-bit pointer slots aligned: an end at 88 stays 88, an end
        // at 89 would start the next record at 96. New bytes are zero, so padding and unset slots
        // need no writing.
        const uint32_t at = uint32_t((image.bytes.size() + 7) & ~size_t(7));
        image.bytes.resize(at + bytes, 0);
        return at;
    }
    void U32(uint32_t at, uint32_t v) { std::memcpy(&image.bytes[at], &v, 4); }
    void F32(uint32_t at, float v) { std::memcpy(&image.bytes[at], &v, 4); }
    void Pointer(uint32_t slot, uint32_t target) { image.pointers.push_back({slot, target}); }
    // Names are placed after all records; their slots are filled in Finish.
    void Name(uint32_t slot, const std::string& text)
    {
        // An empty text queues nothing, so its slot stays zero and gets no entry in the pointer
        // list.
        if (!text.empty())
            m_names.push_back({slot, text});
    }
    void Finish()
    {
        // Each text is appended with its own terminator, and equal texts are stored again. A
        // second call would append them all once more.
        for (const auto& [slot, text] : m_names)
        {
            const uint32_t at = uint32_t(image.bytes.size());
            image.bytes.insert(image.bytes.end(), text.begin(), text.end());
            image.bytes.push_back(0);
            Pointer(slot, at);
        }
        image.bytes.resize((image.bytes.size() + 15) & ~size_t(15), 0);
        // Pointer slots hold their target offsets until fixed up.
        for (const auto& [slot, target] : image.pointers)
        {
            // The target is 32 bits but the slot is 8 bytes, so the value is widened before the
            // copy.
            const uint64_t v = target;
            std::memcpy(&image.bytes[slot], &v, 8);
        }
    }

    Image image;

private:
    std::vector<std::pair<uint32_t, std::string>> m_names;
};
} // namespace

Image Write(const Set& set)
{
    SupportImageBuilder b;
    // Reserved first, so the root sits at offset 0. Its 88 bytes are five table pointers (0 to
    // 39), the flags and five counts (40 to 63), four floats (64 to 79) and the swivel pointer at
    // 80. For ParkSet the bends follow at 88, the pieces at 136, the two leg tables at 200 and
    // 240, the columns at 280, the footer at 344, the brace at 376 and the first name at 408.
    const uint32_t root = b.Reserve(88);
    b.U32(root + 40, set.flags);
    b.U32(root + 44, uint32_t(set.bendPieces.size()));
    b.U32(root + 48, uint32_t(set.pieceTypes.size()));
    b.U32(root + 52, uint32_t(set.columnTypes.size()));
    b.U32(root + 56, uint32_t(set.footerTypes.size()));
    b.U32(root + 60, uint32_t(set.braceTypes.size()));
    b.F32(root + 64, set.leastLeanDegrees);
    b.F32(root + 68, set.greatestLeanDegrees);
    b.F32(root + 72, set.topDrop);
    b.F32(root + 76, set.probeOffset);

    auto table = [&](uint32_t slot, size_t count, uint32_t size) {
        // An empty table leaves its pointer slot zero. The 0 returned is the root's own offset,
        // not a place to write; the loops below make no pass for an empty list, so nothing is
        // written through it.
        if (count == 0)
            return uint32_t(0);
        const uint32_t at = b.Reserve(uint32_t(count) * size);
        b.Pointer(slot, at);
        return at;
    };
    const uint32_t bends = table(root + 0, set.bendPieces.size(), 24);
    for (size_t i = 0; i < set.bendPieces.size(); ++i)
    {
        const uint32_t at = bends + uint32_t(i) * 24;
        b.Name(at, set.bendPieces[i].model);
        b.Name(at + 8, set.bendPieces[i].bone);
        b.F32(at + 16, set.bendPieces[i].angleDegrees);
    }
    const uint32_t pieces = table(root + 8, set.pieceTypes.size(), 32);
    for (size_t i = 0; i < set.pieceTypes.size(); ++i)
    {
        const PieceType& p = set.pieceTypes[i];
        const uint32_t at = pieces + uint32_t(i) * 32;
        b.Name(at, p.model);
        b.U32(at + 16, uint32_t(p.legs.size()));
        b.F32(at + 20, p.leastHeight);
        b.F32(at + 24, p.greatestHeight);
        b.U32(at + 28, p.flags);
        // The legs land behind the whole piece array, which was reserved in one go, so the pieces
        // stay contiguous. The piece's position is an offset and stays valid when this call grows
        // the block.
        const uint32_t legs = table(at + 8, p.legs.size(), 40);
        for (size_t k = 0; k < p.legs.size(); ++k)
        {
            const Leg& l = p.legs[k];
            const uint32_t la = legs + uint32_t(k) * 40;
            b.Name(la, l.startBone);
            b.Name(la + 8, l.endBone);
            b.Name(la + 16, l.startCutBone);
            b.Name(la + 24, l.endCutBone);
            b.U32(la + 32, l.flags);
            b.U32(la + 36, uint32_t(l.columnType));
        }
    }
    const uint32_t columns = table(root + 16, set.columnTypes.size(), 32);
    for (size_t i = 0; i < set.columnTypes.size(); ++i)
    {
        const ColumnType& c = set.columnTypes[i];
        const uint32_t at = columns + uint32_t(i) * 32;
        b.Name(at, c.tube);
        b.Name(at + 8, c.capModel1);
        b.Name(at + 16, c.capModel2);
        b.F32(at + 24, c.radius);
        b.F32(at + 28, c.braceSpacing);
    }
    const uint32_t footers = table(root + 24, set.footerTypes.size(), 32);
    for (size_t i = 0; i < set.footerTypes.size(); ++i)
    {
        const FooterType& f = set.footerTypes[i];
        const uint32_t at = footers + uint32_t(i) * 32;
        b.Name(at, f.model);
        b.Name(at + 8, f.foundationTube);
        b.Name(at + 16, f.heightBone);
        b.F32(at + 24, f.clearance);
        b.F32(at + 28, f.unused);
    }
    const uint32_t braces = table(root + 32, set.braceTypes.size(), 32);
    for (size_t i = 0; i < set.braceTypes.size(); ++i)
    {
        const BraceType& t = set.braceTypes[i];
        const uint32_t at = braces + uint32_t(i) * 32;
        b.Name(at, t.levelTube);
        b.Name(at + 8, t.jointModel);
        b.Name(at + 16, t.slantedTube);
        b.Name(at + 24, t.slantedEndModel);
    }
    // The root holds no count for the swivel: a zero pointer at 80 marks its absence.
    if (set.hasSwivel)
    {
        const uint32_t at = table(root + 80, 1, 32);
        b.Name(at, set.swivel.tube);
        b.Name(at + 8, set.swivel.model);
        b.F32(at + 16, set.swivel.scale1);
        b.F32(at + 20, set.swivel.scale2);
        b.F32(at + 24, set.swivel.radius);
        b.F32(at + 28, set.swivel.length);
    }
    b.Finish();
    return b.image;
}
Set ParkSet()
{
    Set s;
    s.leastLeanDegrees = 10.0f;
    s.greatestLeanDegrees = 60.0f;
    s.topDrop = 0.5f;
    s.probeOffset = 1.5f;
    // The strut's empty first cap ends up as a null slot.
    s.columnTypes = {{"SupportTube", "SupportCapA", "SupportCapB", 0.15f, 2.0f}, {"StrutTube", "", "StrutCap", 0.1f, 2.0f}};
    s.footerTypes = {{"SupportFooter", "SupportFoundation", "Top", 0.2f, 0.0f}};
    s.braceTypes = {{"BraceTube", "BraceJoint", "SlantTube", "SlantEnd"}};
    s.bendPieces = {{"Bend30", "End", 30.0f}, {"Bend90", "End", 90.0f}};
    PieceType side;
    side.model = "SideArm";
    side.flags = 1;
    side.leastHeight = 0.0f;
    side.greatestHeight = 100.0f;
    side.legs = {{"ArmStart", "ArmEnd", "", "", 16, 0}};
    // Track upside down (a loop's top) hangs the same arm turned half round, its leg dropping to
    // the ground beside the loop.
    PieceType inverted = side;
    // The copy was taken after the model, heights and legs were filled in, so only the flags
    // differ. Its leg is written as a second table, not shared.
    inverted.flags = 2;
    s.pieceTypes = {side, inverted};
    return s;
}

uint32_t AddResource(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                     const Image& image)
{
    return TrackContentWriter::AddImageResource(desc, part, {"Game", "SupportSet", "supportset", 16}, name, image);
}
} // namespace SupportSetContentWriter
