-- The guests on rides: each boarded guest with its station, ride, place and group. A guest that
-- reaches its place takes the seat of the train standing there; when its train (or its flat
-- ride's cabin) is reported back at the station it gets off and walks to the exit; once the whole
-- group is out the group is reported finished (its visit is applied and paid) and released.
-- A forced close takes every group off at once; a guest whose component goes away mid-ride frees
-- its place and seat.
local Base = require('Components.ScriptedComponentBase')
local GuestOnRide = setmetatable({}, {__index = Base})
GuestOnRide.__index = GuestOnRide

-- A seated rider reacts to its ride through its visuals; it stops when it gets off.
local function AddReactions(guest)
    local entity = api.entity
    if not (entity and entity.AddComponentsToEntity) then
        return
    end
    local visuals = entity.FindEntityByName and entity.FindEntityByName('Visuals', guest) or 0
    entity.AddComponentsToEntity(guest, {{name = 'GuestOnRideReactions', tParams = {AnimationEntity = visuals or 0}}})
end

local function RemoveReactions(guest)
    local entity, managers = api.entity, api.componentmanager
    local id = managers and managers.LookupComponentManagerID and managers.LookupComponentManagerID('GuestOnRideReactions')
    if entity and entity.RemoveComponentsFromEntity and id then
        entity.RemoveComponentsFromEntity(guest, {id})
    end
end

-- An exit route ends anywhere within its goal's radius of the exit gate, which may still be on
-- the platform or short of the gate's path: a group that is out stands at the ride's teleport
-- point beyond its exit gate, on the path, where its crowd particle takes it back.
local function StandAtTeleportPoint(rides, ride, members)
    local apis = api.world.GetWorldAPIs()
    local transform = apis and apis.transform
    if not (transform and rides.GetGuestTeleportPointTransform) then
        return
    end
    local at = rides:GetGuestTeleportPointTransform(ride)
    for _, m in ipairs(members) do
        transform:SetParentToRoot(m, true)
        transform:SetTransform(m, at)
    end
end

-- A rider sits in its seat where it stands and goes where the seat goes: its ride and train are
-- above it, and its walk out starts from where the seat stopped.
local function SitDown(guest, seat)
    local apis = api.world.GetWorldAPIs()
    local transform = apis and apis.transform
    if transform and transform.SetParent and seat and seat ~= 0 then
        transform:SetParent(guest, seat, true)
    end
    AddReactions(guest)
end

-- The walk's route kinds (the guests' navigation splines).
local kRouteToExit = 2

local function Rides()
    local apis = api.world.GetWorldAPIs()
    return apis and apis.rides
end

-- Its riders' trains and cabins reported back: a tracked ride's train calls OnTrainArrivedAtStation,
-- a flat ride's cabin is told by the station's train-in-station message.
function GuestOnRide:ListenToStations()
    local messaging = api.messaging
    if self.listening or not (messaging and messaging.RegisterReceiver) then
        return
    end
    self.listening = true
    -- Each delivery hands over the batch of messages posted since the last one, in order.
    messaging.RegisterReceiver(messaging.MsgType_TrainInStationMessage, function(batch)
        for _, t in ipairs(batch) do
            if t.sMsgType == 'Arriving' then
                self:OnTrainArrivedAtStation(t.rideID, t.trainID)
            end
        end
    end)
end

function GuestOnRide:AddComponentsToEntities(batch)
    self:ListenToStations()
    self.guests = self.guests or {}
    for _, entry in ipairs(batch) do
        local p = entry.tParams or {}
        local g = {station = p.StationID, ride = p.RideID, place = p.PlaceID, group = p.GroupID, phase = 'walking'}
        -- A loaded park's rider starts in the seat it was saved in; it sits down at the next step,
        -- once its components are all there.
        if p.TrainSeatID and p.TrainSeatID ~= 0 then
            g.phase, g.train, g.seat, g.sitDown = 'seated', p.TrainID, p.TrainSeatID, true
        end
        self.guests[entry.entityID] = g
    end
    return Base.AddComponentsToEntities(self, batch)
end

-- The members of a group still on the ride, in entity order.
function GuestOnRide:Members(group)
    local members = {}
    for guest, g in pairs(self.guests or {}) do
        if g.group == group then
            members[#members + 1] = guest
        end
    end
    table.sort(members)
    return members
end

function GuestOnRide:OnGuestsStartingToWait(guests)
end

function GuestOnRide:OnGuestsReadyToMove(guests)
end

function GuestOnRide:OnGuestsReachedTarget(guests)
    local rides = Rides()
    if not rides then
        return
    end
    local done = {}
    for _, guest in ipairs(guests) do
        local g = self.guests and self.guests[guest]
        if g and g.phase == 'walking' then
            local train, seat = rides:TryAddGuestToTrain(g.ride, g.station, g.place, 0)
            if train then
                g.phase, g.train, g.seat = 'seated', train, seat
                SitDown(guest, seat)
            end
        elseif g and g.phase == 'leaving' then
            g.phase = 'out'
            done[g.group] = g
        end
    end
    local finished = {}
    for group in pairs(done) do
        finished[#finished + 1] = group
    end
    table.sort(finished)
    for _, group in ipairs(finished) do
        local g = done[group]
        local members = self:Members(group)
        local allOut = true
        for _, m in ipairs(members) do
            allOut = allOut and self.guests[m].phase == 'out'
        end
        if allOut then
            for _, m in ipairs(members) do
                self.guests[m] = nil
            end
            StandAtTeleportPoint(rides, g.ride, members)
            -- The group rode: its visit counts (and is paid) before its release.
            rides:GroupFinishedRide(g.ride, group)
            rides:RemoveGroupFromRideStation(g.station, group, members)
        end
    end
end

-- Riders of a train that is back in its station get off and walk out.
function GuestOnRide:Advance(step, realStep)
    Base.Advance(self, step, realStep)
    local rides = Rides()
    if not rides or not self.guests then
        return
    end
    -- In entity order, so that riders get off in the same order every run.
    local seated = {}
    for guest, g in pairs(self.guests) do
        if g.phase == 'seated' then
            seated[#seated + 1] = guest
        end
    end
    table.sort(seated)
    for _, guest in ipairs(seated) do
        local g = self.guests[guest]
        if g.sitDown then
            g.sitDown = nil
            SitDown(guest, g.seat)
        end
        if g.arrived then
            g.arrived = nil
            rides:RemoveGuestFromTrain(g.ride, g.train, g.seat, 0)
            RemoveReactions(guest)
            g.phase = 'leaving'
            if rides.SetRouteType then
                rides:SetRouteType(guest, kRouteToExit)
            end
        end
    end
end

-- The riders of a train that came back to its station have finished their ride.
function GuestOnRide:OnTrainArrivedAtStation(ride, train)
    for _, g in pairs(self.guests or {}) do
        if g.phase == 'seated' and g.train == train then
            g.arrived = true
        end
    end
end

function GuestOnRide:OnGuestsForceRemoved(ride)
    local rides = Rides()
    local groups, seen = {}, {}
    for guest, g in pairs(self.guests or {}) do
        if g.ride == ride then
            if not seen[g.group] then
                seen[g.group] = true
                groups[#groups + 1] = g.group
            end
            self.guests[guest] = nil
        end
    end
    table.sort(groups)
    if rides then
        rides:RemoveAllGroupsFromRide(ride, groups)
    end
end

function GuestOnRide:RemoveComponentFromEntities(entities)
    local rides = Rides()
    for _, guest in ipairs(entities) do
        local g = self.guests and self.guests[guest]
        if g then
            self.guests[guest] = nil
            if g.phase == 'seated' and not g.sitDown then
                RemoveReactions(guest)
            end
            if rides then
                rides:OnGuestOnRideDeleted(g.ride, guest)
            end
        end
    end
    Base.RemoveComponentFromEntities(self, entities)
end

return GuestOnRide
