-- The park's toilet on the ring's plaza: guests walk to its doorway, wait in its freeform queue and
-- go in a group at a time while it has room; they leave by its exit door and walk out onto the
-- plaza, relieved by the toilet's free visit of the "Inventory" items. The park script makes it at
-- its place on the ground, so its points are the root's.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            GuestDestination = {GoalEntity = "EntranceExit", Kind = 2, Accessible = 1, Need4 = 0.7},
            FreeformQueue = {Rows = 2, Lanes = 3, QueueEndEntity = "QueueEnd", PlacementEntity = "QueuePlacement"},
            ToiletInteraction = {VisitTime = 20, Capacity = 4, InsideEntity = "Inside", ExitDoorEntity = "ExitDoor",
                                 ExitTargetEntity = "ExitTarget"},
            ShopInventory = {InventoryKey = "Toilet"},
        },
        Children = {
            EntranceExit = {
                Components = {
                    Transform = {},
                    CrowdGoal = {GroupType = "Toilet"},
                    RideAccessPoint = {Entrance = 1, Exit = 1},
                },
            },
            QueuePlacement = {Components = {Transform = {Position = vec3_const(-1, 0, 0)}}},
            QueueEnd = {Components = {Transform = {}}},
            Inside = {Components = {Transform = {Position = vec3_const(-3, 0, 0)}}},
            ExitDoor = {Components = {Transform = {Position = vec3_const(-3, 0, -1)}}},
            ExitTarget = {Components = {Transform = {Position = vec3_const(1, 0, -3)}}},
        },
    }
end}
