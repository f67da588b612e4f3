-- A costumed character ("VodiZovavar", "ZudoziDira" and "RaradAdev" are each this prefab), made at
-- the park's entrance by the staff spawner as a guest-like member of the group it gave the
-- character. Its motion-graph flag keeps it from choosing rides, shops or the exit: the brain walks
-- it from wander point to wander point among the guests, riding a motion-graph crowd particle. Its
-- costume is its child "Visuals", the five body parts a guest's looks have.
return {GetRoot = function()
    return {
        Properties = {
            GroupID = {Type = "uint32", Default = 0},
            Gender = {Type = "uint8", Default = 0},
            NameSeed = {Type = "uint64", Default = 0},
            MinRideIntensity = {Type = "float", Default = 0},
            MaxRideIntensity = {Type = "float", Default = 0},
            MaxRideNauseaComfortable = {Type = "float", Default = 0},
            MaxRideNauseaTolerable = {Type = "float", Default = 0},
        },
        Components = {
            Transform = {},
            GuestData = {Gender = {__property = "Gender"}, MotionGraph = 1, Age = 2},
            GuestName = {NameSeed = {__property = "NameSeed"}},
            GuestBrain = {GroupId = {__property = "GroupID"},
                          MinRideIntensity = {__property = "MinRideIntensity"},
                          MaxRideIntensity = {__property = "MaxRideIntensity"},
                          MaxRideNauseaComfortable = {__property = "MaxRideNauseaComfortable"},
                          MaxRideNauseaTolerable = {__property = "MaxRideNauseaTolerable"}},
            GuestLogical = {},
        },
        Children = {
            Visuals = {
                Components = {Transform = {}, GuestVisual = {}},
                Children = {
                    Legs = {Components = {Transform = {Position = vec3_const(0, 0.5, 0)}}},
                    Torso = {Components = {Transform = {Position = vec3_const(0, 1.2, 0)}}},
                    Head = {Components = {Transform = {Position = vec3_const(0, 1.8, 0)}}},
                    Hair = {Components = {Transform = {Position = vec3_const(0, 2.0, 0)}}},
                    Accessory = {Components = {Transform = {Position = vec3_const(0, 1.3, 0)}}},
                },
            },
        },
    }
end}
