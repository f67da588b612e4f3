-- Game.GameScript: the game's main script. It sees the engine-wide scripting interface at Init,
-- counts its frames and is ready to shut down at once.
local GameScript = {}
GameScript.__index = GameScript

function GameScript.new()
	return setmetatable({ frames = 0, sawApi = false }, GameScript)
end

function GameScript:Init()
	self.sawApi = api ~= nil and api.crowdsimulation ~= nil and api.debug ~= nil
end

function GameScript:Advance(dt)
	self.frames = self.frames + 1
end

function GameScript:PrepareToShutdown()
end

function GameScript:Shutdown()
end

return GameScript
