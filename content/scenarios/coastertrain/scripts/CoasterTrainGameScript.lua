-- Game.GameScript as the coaster-train scenario has it: the game's own start-up (the scenery,
-- ride and tracked-ride databases, the park brought up and ticked each frame), and once the park's
-- coaster is there, one test train asked for on it. Each step goes into its `report` list as a
-- log line.
local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = "Park"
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
	local world = api.world
	world.Load(GameScript.parkWorld)
	if world.GetLoadStatus(GameScript.parkWorld) ~= world.LoadStatus_Loaded then
		return
	end
	world.Activate(GameScript.parkWorld)
	if not world.IsActive(GameScript.parkWorld) then
		return
	end
	local apis = world.GetWorldAPIs()
	if apis == nil or apis.trackedrides == nil or api.entity == nil then
		error("the park world's script interfaces are missing")
	end
	self.park = world.GetScript(GameScript.parkWorld)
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

function GameScript:LoadSceneryDatabase()
	local db = api.database
	if db.LoadAndNameDatabase("ModularScenery", "ModularScenery") then
		db.BindPreparedStatementCollection("ModularScenery", "ModularSceneryStatements")
	end
	if db.LoadAndNameDatabase("Rides", "Rides") then
		db.BindPreparedStatementCollection("Rides", "RidesStatements")
	end
	if db.LoadAndNameDatabase("TrackedRides", "TrackedRides") then
		db.BindPreparedStatementCollection("TrackedRides", "TrackedRidesStatements")
	end
end

function GameScript:Init()
	self:LoadSceneryDatabase()
	self.parkFlow = coroutine.create(function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	self.frames = self.frames + 1
	if self.park and self.park.Tick then
		self.park:Tick()
	end
	if self.parkFlow and coroutine.status(self.parkFlow) == 'suspended' then
		local ok, e = coroutine.resume(self.parkFlow)
		if not ok then
			self.parkFlow = nil
			error(e)
		end
	end
end

function GameScript:PrepareToShutdown()
end

function GameScript:Shutdown()
end

return GameScript
