-- UI.GameInterface: the game's interface scripts for the main script that starts them: one
-- interface manager run through its life with the game's controllers, the top bar's among them
-- (its wrapper, UI.Controllers.HUDGUI, made and loaded at Init and given back at Shutdown).
local UIManager = require('UIManager')

local GameInterface = {}
GameInterface.__index = GameInterface

local HUDController = {}
HUDController.__index = HUDController

function HUDController:Init(environment)
	self.environment = environment
	environment.game = self.game
	self.gui = environment.uiManager:GetGUIWrapper('HUD', 'HUD')
	if self.gui then
		self.gui:Load()
	end
end

function HUDController:Shutdown()
	if self.gui then
		self.environment.uiManager:ReleaseGUIWrapper('HUD', self.gui)
		self.gui = nil
	end
end

-- The game's buttons on the top bar reach the game through its TogglePause and NextSpeed, when
-- it has them. Nil without the interface's script types.
function GameInterface.Start(game)
	local manager = UIManager.new()
	if not manager then
		return nil
	end
	local self = setmetatable({ manager = manager }, GameInterface)
	self.hud = setmetatable({ game = game }, HUDController)
	manager:Init({ hud = self.hud })
	return self
end

function GameInterface:Advance()
	self.manager:Advance()
end

function GameInterface:PrepareToShutdown()
	self.manager:PrepareToShutdown()
end

function GameInterface:Shutdown()
	self.manager:Shutdown()
	self.manager:delete()
end

return GameInterface
