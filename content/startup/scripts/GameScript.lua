-- Game.GameScript: the game's main script. It loads the game's databases, then brings the park up
-- through api.world in a coroutine that its Advance resumes once per frame (Game.ParkStartUp); the
-- active park then runs, ticked once a frame. It is ready to shut down at once.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld

function GameScript.new()
	return setmetatable({ frames = 0 }, GameScript)
end

function GameScript:BringUpPark()
	if not ParkStartUp.LoadAndActivate() then
		return
	end
	ParkStartUp.WorldAPIs("money", "park")
	self.park = ParkStartUp.ParkScript()
end

function GameScript:Init()
	ParkStartUp.LoadDatabases(ParkStartUp.gameDatabases)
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
