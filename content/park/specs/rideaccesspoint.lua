-- Where guests enter or leave a ride: the guest destination (0: the access point's parent, the
-- gate's ride) and whether it is the destination's entrance, its exit or both.
return {
    Properties = {
        {Name = "Destination", Type = "uint64", Default = 0},
        {Name = "Entrance", Type = "uint8", Default = 0},
        {Name = "Exit", Type = "uint8", Default = 0},
    },
}
