-- Game.GameScript: the game's main script. It sees the engine-wide scripting interface at Init,
-- asks for the park world (loaded and made the active world by the application), counts its
-- frames and is ready to shut down at once.
local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = "Park"

function GameScript.new()
	return setmetatable({ frames = 0, sawApi = false, parkRequested = false, parkActive = false }, GameScript)
end

function GameScript:Init()
	self.sawApi = api ~= nil and api.crowdsimulation ~= nil and api.debug ~= nil
	if gameworlds ~= nil then
		self.parkRequested = gameworlds.Request(GameScript.parkWorld)
	end
end

function GameScript:Advance(dt)
	self.frames = self.frames + 1
	if self.parkRequested and not self.parkActive and gameworlds.IsActive() then
		self.parkActive = true
		-- The active park's own scripting interfaces are in its script table.
		local apis = api.world.GetWorldAPIs()
		if apis == nil or apis.money == nil or apis.park == nil then
			error("the park world's script interfaces are missing")
		end
		self.parkMoney = apis.money
	end
end

function GameScript:PrepareToShutdown()
end

function GameScript:Shutdown()
end

return GameScript
