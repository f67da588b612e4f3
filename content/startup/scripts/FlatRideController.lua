-- The flat rides' controllers: a flat ride is its own station and its own cabin. Once the ride is
-- open and its station waits for a cabin, the controller reports the cabin in, so the station
-- starts loading.
local Base = require('Components.ScriptedComponentBase')
local FlatRideController = setmetatable({}, {__index = Base})
FlatRideController.__index = FlatRideController

function FlatRideController:Advance(step, realStep)
    Base.Advance(self, step, realStep)
    local apis = api.world.GetWorldAPIs()
    local rides = apis and apis.rides
    if not rides then
        return
    end
    self.arrived = self.arrived or {}
    for ride in pairs(self.entities) do
        if not self.arrived[ride] and rides:GetStationState(ride) == 'Waiting' then
            rides:OnTrainArrivedAtStation(ride, ride)
            self.arrived[ride] = true
        end
    end
end

function FlatRideController:RemoveComponentFromEntities(entities)
    for _, entity in ipairs(entities) do
        if self.arrived then
            self.arrived[entity] = nil
        end
    end
    Base.RemoveComponentFromEntities(self, entities)
end

return FlatRideController
