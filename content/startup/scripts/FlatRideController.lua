-- The flat rides' controllers: a flat ride is its own station and its own cabin. Once the open
-- ride's station waits for a cabin (its access message says 'NotReady'), the controller reports
-- the cabin in; when the station lets it go (its train-can-leave message: loading is over and
-- every reserved guest sits) the cabin leaves, its arm turning for a while, and comes back in at
-- rest, bringing its riders to be unloaded. The station's messages are heard from the controller's
-- first ride on; each counts for the phase it arrives in.
local Base = require('Components.ScriptedComponentBase')
local FlatRideController = setmetatable({}, {__index = Base})
FlatRideController.__index = FlatRideController

-- Seconds of scaled time a ride lasts: a minute, about an hour and a half of the park's clock.
FlatRideController.kRideSeconds = 60
-- How fast the arm turns while the cabin is out [rad/s]: a turn every ten seconds.
FlatRideController.kArmTurnRate = 2 * math.pi / 10

local function Rides()
    local apis = api.world.GetWorldAPIs()
    return apis and apis.rides
end

-- Turns the ride's "Arm" child to the angle about the vertical; nothing for a ride without one.
local function TurnArm(r, ride, angle)
    local apis = api.world.GetWorldAPIs()
    local transform = apis and apis.transform
    if not r.arm and api.entity and api.entity.FindEntityByName then
        r.arm = api.entity.FindEntityByName('Arm', ride)
    end
    local Q = Quaternion or require('Quaternion')
    if transform and r.arm and Q then
        transform:SetOrientation(r.arm, Q.Identity:WithY(math.sin(angle * 0.5)):WithW(math.cos(angle * 0.5)))
    end
end

-- The per-ride state, made on first use.
function FlatRideController:Ride(ride)
    self.rides = self.rides or {}
    local r = self.rides[ride] or {phase = 'out'}
    self.rides[ride] = r
    return r
end

-- The station's moments, as its messages tell them: waiting with no cabin while the cabin is
-- out, free to leave while it is in. A message of another phase is stale and goes.
function FlatRideController:ListenToStations()
    local messaging = api.messaging
    if self.listening or not (messaging and messaging.RegisterReceiver) then
        return
    end
    self.listening = true
    -- Each delivery hands over the batch of messages posted since the last one, in order.
    messaging.RegisterReceiver(messaging.MsgType_StationAccessChangedMessage, function(batch)
        for _, t in ipairs(batch) do
            local r = self.entities and self.entities[t.stationID] and self:Ride(t.stationID)
            if r and r.phase == 'out' and t.sNewState == 'NotReady' then
                r.waiting = true
            end
        end
    end)
    messaging.RegisterReceiver(messaging.MsgType_TrainCanLeaveMessage, function(batch)
        for _, t in ipairs(batch) do
            local r = self.entities and self.entities[t.stationID] and self:Ride(t.stationID)
            if r and r.phase == 'in' then
                r.canLeave = true
            end
        end
    end)
end

function FlatRideController:AddComponentsToEntities(batch)
    self:ListenToStations()
    return Base.AddComponentsToEntities(self, batch)
end

function FlatRideController:Advance(step, realStep)
    Base.Advance(self, step, realStep)
    local rides = Rides()
    if not rides then
        return
    end
    for ride in pairs(self.entities) do
        local r = self:Ride(ride)
        if r.phase == 'out' and r.waiting then
            r.waiting = nil
            rides:OnTrainArrivedAtStation(ride, ride)
            r.phase = 'in'
        elseif r.phase == 'in' and r.canLeave then
            r.canLeave = nil
            rides:OnTrainLeftStation(ride)
            r.phase, r.time = 'riding', 0
        elseif r.phase == 'riding' then
            r.time = r.time + (step or 0)
            if r.time >= self.kRideSeconds then
                -- The arm comes in at rest, its seats over their places.
                TurnArm(r, ride, 0)
                rides:OnTrainArrivedAtStation(ride, ride)
                r.phase = 'in'
            else
                TurnArm(r, ride, (r.time * self.kArmTurnRate) % (2 * math.pi))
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
