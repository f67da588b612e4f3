-- A car of the coaster's "Aethon" train, the body its front, middle and rear cars share: track
-- points 1.8 m apart, coupling bases at its ends 3 m apart, 600 kg, two seats abreast. Its locators
-- are the names the train code looks for; a train's seats board left ones first, front to back.
return {GetRoot = function()
    return {
        Properties = {TrainEntity = {Type = "entity"}, CarIndexInTrain = {Type = "uint32", Default = 0}},
        Components = {
            Transform = {},
            TrackedRideCar = {TrainEntity = {__property = "TrainEntity"}, CarIndexInTrain = {__property = "CarIndexInTrain"},
                              Mass = 600},
            Velocity = {},
        },
        Children = {
            TrkF_Attach = {Components = {Transform = {Position = vec3_const(0, 0, 0.9)}}},
            TrkR_Attach = {Components = {Transform = {Position = vec3_const(0, 0, -0.9)}}},
            CarF_Attach = {Components = {Transform = {Position = vec3_const(0, 0.4, 1.5)}}},
            CarR_Attach = {Components = {Transform = {Position = vec3_const(0, 0.4, -1.5)}}},
            SeatL = {Components = {RideSeat = {Index = 1}, Transform = {Position = vec3_const(-0.4, 0.6, 0)}}},
            SeatR = {Components = {RideSeat = {Index = 2}, Transform = {Position = vec3_const(0.4, 0.6, 0)}}},
        },
    }
end}
