-- A park guest as the entrances make it: its place, demographic values, name and brain record, and
-- its looks, which the game script builds as its child "Visuals"; it is saved with the park. Its
-- velocity is measured for the sounds that follow it.
return {GetRoot = function()
    return {
        Properties = {
            GroupID = {Type = "uint32", Default = 0},
            Gender = {Type = "uint8", Default = 0},
            Age = {Type = "uint8", Default = 0},
            Ethnicity = {Type = "uint8", Default = 0},
            GroupType = {Type = "uint8", Default = 0},
            GroupPos = {Type = "uint8", Default = 0},
            VoiceActor = {Type = "uint8", Default = 0},
            VisualsSeed = {Type = "uint64", Default = 0},
            NameSeed = {Type = "uint64", Default = 0},
            MinRideIntensity = {Type = "float", Default = 0},
            MaxRideIntensity = {Type = "float", Default = 0},
            MaxRideNauseaComfortable = {Type = "float", Default = 0},
            MaxRideNauseaTolerable = {Type = "float", Default = 0},
            -- Kept for saves; every group starts with the brain's own money.
            CashInHand = {Type = "uint32", Default = 0},
            CashInReserve = {Type = "uint32", Default = 0},
        },
        Components = {
            Transform = {},
            GuestData = {Gender = {__property = "Gender"}, Age = {__property = "Age"},
                         Ethnicity = {__property = "Ethnicity"}, GroupType = {__property = "GroupType"},
                         GroupPos = {__property = "GroupPos"}, VoiceActor = {__property = "VoiceActor"},
                         VisualsSeed = {__property = "VisualsSeed"}},
            GuestName = {NameSeed = {__property = "NameSeed"}},
            GuestBrain = {GroupId = {__property = "GroupID"},
                          MinRideIntensity = {__property = "MinRideIntensity"},
                          MaxRideIntensity = {__property = "MaxRideIntensity"},
                          MaxRideNauseaComfortable = {__property = "MaxRideNauseaComfortable"},
                          MaxRideNauseaTolerable = {__property = "MaxRideNauseaTolerable"}},
            GuestLogical = {},
            GuestInventory = {},
            GuestVisualCreator = {},
            GuestSerialisation = {},
            Velocity = {},
        },
    }
end}
