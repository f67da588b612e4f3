-- The ride cabins: the doors of a train's cabins open at its station stop and close before it
-- leaves.
local Base = require('Components.ScriptedComponentBase')
local RideCabin = setmetatable({}, {__index = Base})
RideCabin.__index = RideCabin

function RideCabin:OpenAllDoors(train)
    self.doorsOpen = self.doorsOpen or {}
    self.doorsOpen[train] = true
end

function RideCabin:CloseAllDoors(train)
    if self.doorsOpen then
        self.doorsOpen[train] = nil
    end
end

return RideCabin
