-- Game.GameScript as the park-scale scenario has it: the game's own start-up (its databases, the
-- park brought up and ticked each frame), then the shipped park raised to each guest count of
-- `kGuestTargets` in turn and held there for `kHoldFrames` frames; the program quits after the
-- last. The guest counts and the arrival rate are the scenario's own settings, not the park's:
-- groups of one to six are made as the entrance makes them (a group allocated in the brain, each
-- member from the "Guest" prefab with the group's id), `kArrivalsPerFrame` guests a frame, each
-- group on the plaza's ground. Run with QLM_FRAME_COST, the program logs the frames' cost beside
-- the guests they ran with (bench/park-scale.sh reads those lines). Each step goes into the
-- `report` list as a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld

local kGuestTargets = { 100, 1000, 3000, 5000, 10000 }
local kArrivalsPerFrame = 250
-- Frames after a count is reached before it is held: the new guests join the crowd and choose.
local kSettleFrames = 300
local kHoldFrames = 1500
-- The plaza: its centre and a radius inside its edge.
local kPlazaX, kPlazaZ, kPlazaRadius = 60, 120, 8

function GameScript.new()
	return setmetatable({ frames = 0, report = {}, seed = 138 }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the park-scale scenario: ' .. line
end

-- The scenario's own draws (a linear congruential sequence), so every run makes the same guests.
function GameScript:Draw(n)
	self.seed = (self.seed * 1103515245 + 12345) % 2147483648
	return self.seed % n
end

local function WaitFrames(n)
	for _ = 1, n do
		coroutine.yield()
	end
end

-- One group of n members at a point of the plaza, each member within a metre of it.
function GameScript:MakeGroup(apis, terrain, n)
	local V = function(x, y, z) return (Vector3 or require('Vector3')):new(x, y, z) end
	local TransformQ = TransformQ or require('TransformQ')
	local angle, radius = self:Draw(6283) / 1000, kPlazaRadius * math.sqrt(self:Draw(1000) / 1000)
	local x, z = kPlazaX + radius * math.cos(angle), kPlazaZ + radius * math.sin(angle)
	local group = apis.guests:AllocateGroup()
	local groupType = self:Draw(7)
	for k = 1, n do
		local mx, mz = x + (self:Draw(200) - 100) / 100, z + (self:Draw(200) - 100) / 100
		local y = terrain and apis.gameterrain:FindGroundInVerticalLocality(terrain, V(mx, 0, mz), 150) or 0
		api.entity.InstantiatePrefab('Guest', nil, nil, TransformQ.Identity:WithPos(V(mx, y, mz)), nil, nil, {
			GroupID = group, Gender = self:Draw(2), Age = k == 1 and 2 or self:Draw(3), GroupType = groupType,
			GroupPos = k - 1, VoiceActor = self:Draw(8), VisualsSeed = self:Draw(1000000) + 1,
			MinRideIntensity = 0, MaxRideIntensity = 8, MaxRideNauseaComfortable = 5, MaxRideNauseaTolerable = 8,
			CashInHand = 2000, CashInReserve = 0 })
	end
end

function GameScript:RaiseTo(apis, terrain, target)
	local made = 0
	local wanted = target - apis.guests:GetNumGuests()
	while made < wanted do
		local thisFrame = 0
		while made < wanted and thisFrame < kArrivalsPerFrame do
			local n = math.min(1 + self:Draw(6), wanted - made)
			self:MakeGroup(apis, terrain, n)
			made, thisFrame = made + n, thisFrame + n
		end
		coroutine.yield()
	end
	return made
end

function GameScript:BringUpPark()
	if not ParkStartUp.LoadAndActivate() then
		return
	end
	local apis = ParkStartUp.WorldAPIs("guests", "gameterrain")
	self.park = ParkStartUp.ParkScript()
	-- The park's own set-up (its paths, pieces and rides) comes first.
	WaitFrames(kSettleFrames)
	local terrain = ParkStartUp.FindWorldEntity('ParkTerrain')
	for _, target in ipairs(kGuestTargets) do
		local made = self:RaiseTo(apis, terrain, target)
		WaitFrames(kSettleFrames)
		self:Report(string.format('%d guests asked for (%d made), %d in the park; held %d frames', target, made,
			apis.guests:GetNumGuests(), kHoldFrames))
		WaitFrames(kHoldFrames)
	end
	self:Report(string.format('done, %d guests in the park', apis.guests:GetNumGuests()))
	api.game.Quit()
end

function GameScript:Init()
	ParkStartUp.LoadDatabases(ParkStartUp.gameDatabases)
	ParkStartUp.Start(self, function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	ParkStartUp.Advance(self)
end

function GameScript:PrepareToShutdown()
	ParkStartUp.PrepareInterfaceToShutdown(self)
end

function GameScript:Shutdown()
	ParkStartUp.StopInterface(self)
end

return GameScript
