-- Game.GameScript as the coaster-train scenario has it: the game's own start-up (the scenery,
-- ride and tracked-ride databases, the park brought up and ticked each frame), and once the park's
-- coaster is there, one test train asked for on it. Each step goes into its `report` list as a
-- log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld
-- Frames the park runs before the coaster is looked for, and for how many frames it is looked for.
local kCoasterWaitFrames = 30
local kCoasterSearchFrames = 600

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the coaster-train scenario: ' .. line
end

-- The coaster is made after the park's path parts, each part's spatial entry a prefab request of
-- its own: its name's number is looked for among the first 1024.
local function FindCoaster(apis)
	for n = 1, 1024 do
		local id = api.entity.FindEntityByName('Prefab Track_Coaster ' .. n)
		if id and id ~= 0 then
			return id
		end
	end
end

function GameScript:BringUpPark()
	if not ParkStartUp.LoadAndActivate() then
		return
	end
	local apis = ParkStartUp.WorldAPIs("trackedrides")
	self.park = ParkStartUp.ParkScript()
	for _ = 1, kCoasterWaitFrames do
		coroutine.yield()
	end
	for _ = 1, kCoasterSearchFrames do
		local coaster = FindCoaster(apis)
		if coaster then
			local train = apis.trackedrides:CreateTestTrainOnTrackedRide(coaster)
			self:Report(string.format('test train %s asked for', tostring(train ~= 0)))
			return
		end
		coroutine.yield()
	end
	self:Report('no coaster found')
end

function GameScript:Init()
	ParkStartUp.LoadDatabases({ "ModularScenery", "Rides", "TrackedRides" })
	ParkStartUp.Start(self, function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	ParkStartUp.Advance(self)
end

function GameScript:PrepareToShutdown()
end

function GameScript:Shutdown()
end

return GameScript
