-- The flat rides' controllers: a flat ride is its own station and its own cabin. Once the open
-- ride's station waits, the controller reports the cabin in; when the station lets it go (its
-- loading is over and every reserved guest sits) the cabin leaves, rides for a while and comes
-- back in, bringing its riders to be unloaded.
local Base = require('Components.ScriptedComponentBase')
local FlatRideController = setmetatable({}, {__index = Base})
FlatRideController.__index = FlatRideController

-- Seconds of scaled time a ride lasts.
FlatRideController.kRideSeconds = 20

local function Rides()
    local apis = api.world.GetWorldAPIs()
    return apis and apis.rides
end

function FlatRideController:Advance(step, realStep)
    Base.Advance(self, step, realStep)
    local rides = Rides()
    if not rides then
        return
    end
    self.rides = self.rides or {}
    for ride in pairs(self.entities) do
        local r = self.rides[ride] or {phase = 'out'}
        self.rides[ride] = r
        local state, _, _, _, _, canLeave = rides:GetStationState(ride)
        if r.phase == 'out' and state == 'Waiting' then
            rides:OnTrainArrivedAtStation(ride, ride)
            r.phase = 'in'
        elseif r.phase == 'in' and canLeave then
            rides:OnTrainLeftStation(ride)
            r.phase, r.time = 'riding', 0
        elseif r.phase == 'riding' then
            r.time = r.time + (step or 0)
            if r.time >= self.kRideSeconds then
                rides:OnTrainArrivedAtStation(ride, ride)
                r.phase = 'in'
            end
        end
    end
end

function FlatRideController:RemoveComponentFromEntities(entities)
    for _, entity in ipairs(entities) do
        if self.rides then
            self.rides[entity] = nil
        end
    end
    Base.RemoveComponentFromEntities(self, entities)
end

return FlatRideController
