// Train debug text. Numbers are written by std::to_chars, so the text reads the same whatever
// the process's locale.
#include "Src/Game/Trains/TrainDebug.h"

#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Trains/TrackedRideTrain.h"
#include "kestro/src/core/debug/DebugInspectOutput.h"

#include <charconv>
#include <cmath>

namespace TrackedRides
{
namespace
{
// "%f" of the C locale.
fStringA TrainFixed(double value)
{
    // The longest double in this form is a minus sign, 309 digits, the point and 6 decimals, 317
    // characters in all, so 400 hold any value and the conversion can't run out of room.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    fStringA out;
    // The conversion writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    out.AppendChars(text, uint64_t(r.ptr - text));
    return out;
}

// A location without a rail gives 0, which prints as an empty flag list.
uint32_t TrainRailFlags(const TrackLocation& location)
{
    return location.rail ? location.rail->flags : 0u;
}
} // namespace

fStringA TrackFlagsText(uint32_t flags)
{
    // The position in this table is the bit number, so flags 0x12 (bits 1 and 4) give "ChainLift
    // BlockSection "; bits from 5 up print nothing.
    static const char* const kNames[] = {"Station ", "ChainLift ", "Brakes ", "Booster ", "BlockSection "};
    fStringA text;
    for (uint32_t bit = 0; bit < 5; ++bit)
        if (flags & (1u << bit))
            text.AppendCString(kNames[bit]);
    return text;
}

void WriteDebugText(const TrackedRideTrain& train, DebugInspectOutput& out)
{
    for (uint32_t i = 0; i < train.SubTrainCount(); ++i)
    {
        const SubTrain& sub = train.Sub(i);
        DebugInspectOutput::Printf(&out, "subtrain[%u]", i);
        DebugInspectOutput::Printf(&out, " state=%s", GetStateName(sub.State()));
        // The temporary string lives until the end of the whole call, so its CStr() pointer is
        // still valid while Printf formats it.
        DebugInspectOutput::Printf(&out, " track speed=%s m/s", TrainFixed(sub.Speed()).CStr());
        DebugInspectOutput::Printf(&out, " track flags: %s", TrackFlagsText(sub.TrackFlags()).CStr());
        for (uint32_t c = sub.First(); c <= sub.Last(); ++c)
        {
            const TrainCar& car = train.Car(c);
            DebugInspectOutput::Printf(&out, " car[%u]: Front: %s", c,
                                       TrackFlagsText(TrainRailFlags(car.front.current.Location())).CStr());
            DebugInspectOutput::Printf(&out, " car[%u]: Rear: %s", c,
                                       TrackFlagsText(TrainRailFlags(car.rear.current.Location())).CStr());
        }
        // A gap belongs to the rear car of a pair, so the loop starts at the second car and a
        // subtrain of one car prints none. A measured gap of 0.75 against a rest gap of 0.5 shows
        // as 150.000000%.
        for (uint32_t c = sub.First() + 1; c <= sub.Last(); ++c)
        {
            const TrainCar& car = train.Car(c);
            // Without a rest gap there is no ratio to show.
            const fStringA ratio = car.restGap != 0.0f ? TrainFixed(100.0 * double(car.measuredGap) / double(car.restGap))
                                                       : fStringA("-");
            DebugInspectOutput::Printf(&out, " car[%u-%u] current gap %s/%s= %s%%", c - 1, c,
                                       TrainFixed(car.measuredGap).CStr(), TrainFixed(car.restGap).CStr(), ratio.CStr());
        }
    }
}
} // namespace TrackedRides
