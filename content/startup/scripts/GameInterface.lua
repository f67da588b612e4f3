-- UI.GameInterface: the game's interface scripts for the game script that starts them: one
-- interface manager run through its life with the game's controllers. The top bar's controller
-- makes its wrapper (UI.Controllers.HUDGUI) at Init and loads it once the park's interfaces are
-- there; windows that other scripts open (OpenWindow, the park's information window among them)
-- are wrappers of their controller modules, loaded at once, until they are closed (CloseWindow).
-- The park's name is a string token of the interface's, which the menu renames and movies show.
-- Every wrapper is given back at Shutdown.
local UIManager = require('UIManager')

local GameInterface = {}
GameInterface.__index = GameInterface

-- The one running interface, for scripts that open windows through it.
local current = nil

local HUDController = {}
HUDController.__index = HUDController

function HUDController:Init(environment)
	self.environment = environment
	environment.game = self.game
	self.gui = environment.uiManager:GetGUIWrapper('HUD', 'HUD')
end

-- The bar shows the park: it opens once the park's money, guests and clock are there.
function HUDController:Advance()
	if self.gui and not self.loaded and self.gui:Status() then
		self.loaded = true
		self.gui:Load()
	end
end

function HUDController:Shutdown()
	if self.gui then
		self.environment.uiManager:ReleaseGUIWrapper('HUD', self.gui)
		self.gui = nil
	end
end

-- Windows opened by name: each a wrapper of the controller module of that name.
local WindowsController = {}
WindowsController.__index = WindowsController

function WindowsController:Init(environment)
	self.environment = environment
	self.windows = {}
end

function WindowsController:Open(name)
	if self.windows[name] or not self.environment then
		return self.windows[name]
	end
	local gui = self.environment.uiManager:GetGUIWrapper(name, name)
	if gui then
		self.windows[name] = gui
		gui:Load()
		print('Interface: window ' .. name .. ' opened')
	end
	return gui
end

-- A window closes at the next Advance: its own controller may ask from within its wrapper's.
function WindowsController:Close(name)
	if self.windows[name] then
		self.closing = self.closing or {}
		self.closing[name] = true
	end
end

function WindowsController:Advance()
	local closing = self.closing
	self.closing = nil
	for name in pairs(closing or {}) do
		local gui = self.windows[name]
		if gui then
			self.windows[name] = nil
			self.environment.uiManager:ReleaseGUIWrapper(name, gui)
			print('Interface: window ' .. name .. ' closed')
		end
	end
end

function WindowsController:Shutdown()
	for name, gui in pairs(self.windows) do
		self.environment.uiManager:ReleaseGUIWrapper(name, gui)
	end
	self.windows = {}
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
	self.windows = setmetatable({}, WindowsController)
	manager:Init({ self.hud, self.windows })
	self.windows.environment.interface = self
	self.parkName = manager:GetNewStringToken('ParkName', 'Kestro Park')
	current = self
	return self
end

function GameInterface.Current()
	return current
end

-- The window of the controller module "UI.Controllers.<name>GUI", opened once; nil without it.
function GameInterface:OpenWindow(name)
	return self.windows:Open(name)
end

function GameInterface:CloseWindow(name)
	self.windows:Close(name)
end

-- The menu opens over the park, or closes when it is open.
function GameInterface:ToggleMenu()
	if self.windows.windows['Menu'] then
		self:CloseWindow('Menu')
	else
		self:OpenWindow('Menu')
	end
end

function GameInterface:Advance()
	self.manager:Advance()
end

function GameInterface:PrepareToShutdown()
	self.manager:PrepareToShutdown()
end

function GameInterface:Shutdown()
	if current == self then
		current = nil
	end
	self.manager:Shutdown()
	self.manager:delete()
end

return GameInterface
