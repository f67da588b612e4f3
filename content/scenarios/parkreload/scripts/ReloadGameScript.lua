-- Game.GameScript as the park-reload scenario has it: the game's own park script, loaded twice in
-- one run. It brings the park up through api.world in a coroutine its Advance resumes each frame,
-- lets it run a few frames, deactivates and unloads it, waits until the world manager has let it
-- go, then brings it up again and leaves it running; the application logs the park's state and
-- line at each activation's first frame. Each step goes into its `report` list as a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld
-- Frames the first park runs before it goes: fewer than the run's own count of park frames, so the
-- second park is the one the run ends with.
local kFirstParkFrames = 20

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the reload scenario: ' .. line
end

local function WaitFrames(n)
	for _ = 1, n do
		coroutine.yield()
	end
end

function GameScript:BringUpPark(pass)
	local ok, failed = ParkStartUp.LoadAndActivate()
	if not ok then
		self:Report(string.format('%s %d failed', failed, pass))
		return false
	end
	self:Report(string.format('park %d active', pass))
	return true
end

function GameScript:Reload()
	local world = api.world
	if not self:BringUpPark(1) then
		return
	end
	WaitFrames(kFirstParkFrames)
	world.Deactivate(GameScript.parkWorld)
	world.Unload(GameScript.parkWorld)
	while world.IsLoaded(GameScript.parkWorld) or not world.IsManagerIdle() do
		coroutine.yield()
	end
	self:Report('park 1 unloaded')
	self:BringUpPark(2)
end

function GameScript:Init()
	ParkStartUp.LoadDatabases({ "ModularScenery" })
	ParkStartUp.Start(self, function() self:Reload() end)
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
