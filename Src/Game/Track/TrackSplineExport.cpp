// Track spline export.
#include "Src/Game/Track/TrackSplineExport.h"

#include "Src/Game/Track/TrackSelection.h"

#include <charconv>

namespace Game::TrackLib
{
namespace
{
// Six decimals, no exponent, -0 as 0, and a point whatever the process locale says.
void AppendFixed(fStringA& out, float value)
{
    // The longest finite float needs 39 digits, a sign, a point and six decimals, 47 characters in
    // all, so it fits.
    char buf[64];
    const double v = value == 0.0f ? 0.0 : double(value);
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    // to_chars writes no terminator, so the length is passed explicitly. 1.5 comes out as
    // 1.500000.
    if (result.ec == std::errc())
        out.AppendChars(buf, uint64_t(result.ptr - buf));
}

// The open text brings the indentation, the opening bracket and the element name; the attributes
// and the closing are added here.
void AppendTagged(fStringA& out, const char* open, const float v[3])
{
    out.AppendCString(open);
    out.AppendCString(" x=\"");
    AppendFixed(out, v[0]);
    out.AppendCString("\" y=\"");
    AppendFixed(out, v[1]);
    out.AppendCString("\" z=\"");
    AppendFixed(out, v[2]);
    out.AppendCString("\"/>\n");
}
} // namespace

// Writes one point per item, so the exit end of the last section is left out. An empty selection
// still gives a complete document with an empty point list.
fStringA ExportSelectionSpline(const TrackSelection& selection, const fStringA& symbol)
{
    fStringA out;
    out.AppendCString("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    out.AppendCString("<XMLResDocument version=\"1\">\n");
    out.AppendCString("\t<TrackSplineSet symbol=\"");
    out.Append(symbol);
    out.AppendCString("\">\n");
    out.AppendCString("\t\t<Points>\n");
    for (uint64_t i = 0; i < selection.GetLength(); ++i)
    {
        const TrackSelection::Item& item = selection.GetItem(i);
        const JoinPointData p = item.section->GetJoinPoint(int32_t(item.join), true);
        out.AppendCString("\t\t\t<item>\n");
        AppendTagged(out, "\t\t\t\t<Pos", p.pos);
        // Heading, slope and bank go out as x, y and z in the join point's own units.
        const float ypr[3] = {p.heading, p.slope, p.bank};
        AppendTagged(out, "\t\t\t\t<YPR", ypr);
        out.AppendCString("\t\t\t\t<Twist>");
        AppendFixed(out, p.twist);
        out.AppendCString("</Twist>\n");
        out.AppendCString("\t\t\t</item>\n");
    }
    out.AppendCString("\t\t</Points>\n");
    out.AppendCString("\t</TrackSplineSet>\n");
    out.AppendCString("</XMLResDocument>\n");
    return out;
}
} // namespace Game::TrackLib
