-- The ride seats: each seat entity with its index on its ride. A ride's (or a cabin's) reservation
-- data lists the seats below it in index order; the station's places board in that order and the
-- guest of place i takes seat i.
local Base = require('Components.ScriptedComponentBase')
local RideSeat = setmetatable({}, {__index = Base})
RideSeat.__index = RideSeat

-- How far up a seat's transform parents a ride is looked for.
local kMaxDepth = 8

function RideSeat:AddComponentsToEntities(batch)
    self.index = self.index or {}
    for _, entry in ipairs(batch) do
        self.index[entry.entityID] = entry.tParams and entry.tParams.Index or 0
    end
    return Base.AddComponentsToEntities(self, batch)
end

function RideSeat:RemoveComponentFromEntities(entities)
    for _, entity in ipairs(entities) do
        if self.index then
            self.index[entity] = nil
        end
    end
    Base.RemoveComponentFromEntities(self, entities)
end

local function IsBelow(transform, entity, root)
    local e = entity
    for _ = 1, kMaxDepth do
        e = transform:GetParent(e)
        if not e then
            return false
        end
        if e == root then
            return true
        end
    end
    return false
end

function RideSeat:GetReservationDataForRide(ride)
    local apis = api.world.GetWorldAPIs()
    local transform = apis and apis.transform
    local seats = {}
    for seat in pairs(self.index or {}) do
        if transform and IsBelow(transform, seat, ride) then
            seats[#seats + 1] = seat
        end
    end
    table.sort(seats, function(a, b)
        local ia, ib = self.index[a], self.index[b]
        if ia ~= ib then
            return ia < ib
        end
        return a < b
    end)
    return seats
end

-- A train's harnesses: opened at its station stop so that the seats nobody sits in can take
-- boarders, closed before it leaves.
function RideSeat:OpenHarnessesForEmptySeats(train)
    self.harnessesOpen = self.harnessesOpen or {}
    self.harnessesOpen[train] = true
end

function RideSeat:CloseHarnessesForEmptySeats(train)
    if self.harnessesOpen then
        self.harnessesOpen[train] = nil
    end
end

return RideSeat
