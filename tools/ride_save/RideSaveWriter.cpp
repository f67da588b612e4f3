// Writes the content park's flat ride through the real "FlatRide" save client as a plain world
// save: the carousel on the ground east of the path ring's south, turned a quarter so that its
// entrance (3 m) and exit (4 m) gates face the ring, requested open, under a name outside ASCII.
// Usage: qlm_ride_save_writer <out file>
#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/FlatRideSaveClient.h"
#include "Src/Game/Rides/OfflineRideWorld.h"
#include "Src/Game/Rides/RideTransforms.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cstdio>
#include <cstring>

using namespace Game::Rides;

namespace
{
fTransformQ At(float x, float y, float z, float yaw)
{
    fTransformQ t = IdentityTransform();
    t.position = fVector3(x, y, z, 0.0f);
    t.orientation = YawQuaternion(yaw);
    return t;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qlm_ride_save_writer <out file>\n");
        return 2;
    }
    OfflineRideWorld world;
    FlatRideComponentManager rides;
    rides.SetServices(&world);
    // The save records each ride's requested open state from the open-state records.
    Game::Guests::AttractionOpenStateComponentManager openStates;
    rides.SetLinks(nullptr, &openStates, nullptr, nullptr);

    FlatRideTokenRef carousel(new FlatRideEditToken(fStringA("FlatRide_Carousel"), At(98.0f, -22.0f, 107.0f, 1.5707964f)));
    // The gates face the ride's front (west in the park, toward the ring): the entrance on the
    // front's right (north), the exit on its left (south).
    carousel->SetEntranceToken(new RideEntranceExitEditToken(fStringA("RideEntrance_3m"), At(-3.0f, 0.0f, -7.0f, 3.1415927f), kGateEntrance));
    carousel->SetExitToken(new RideEntranceExitEditToken(fStringA("RideExit_4m"), At(3.0f, 0.0f, -7.0f, 3.1415927f), kGateExit));
    FlatRideSavedState state;
    state.openState = 2;
    const char* name = "Karussell \xc3\x9c" "ber der Wiese";
    state.name = fStringW::FromUtf8(name, std::strlen(name));
    if (!rides.LoadRide(*carousel, state))
        return 1;
    rides.Update();

    Serialisation::WorldSerialisation save;
    save.Initialise(nullptr, nullptr, "Park");
    FlatRideSaveClient client(save, rides);
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    save.WriteWorld(writer);

    // A world file of the content ends in the check its load holds it to.
    Serialisation::WorldSerialisation::AppendContentCheck(stream);
    FILE* file = std::fopen(argv[1], "wb");
    const bool ok = file && std::fwrite(stream.GetData(), 1, stream.GetSize(), file) == stream.GetSize();
    if (file && std::fclose(file) != 0)
        return 1;
    if (!ok)
    {
        std::fprintf(stderr, "qlm_ride_save_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
