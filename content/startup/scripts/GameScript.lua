-- Game.GameScript: the game's main script. It loads the game's databases, then brings the park up
-- through api.world in a coroutine that its Advance resumes once per frame (Game.ParkStartUp); the
-- active park then runs, ticked once a frame. Its global controls (priority 10) pause the park and
-- set its speed through api.time, and so do the top bar's buttons (its interface scripts run from
-- Game.ParkStartUp). The active park is autosaved (Game.ParkStartUp). It is ready to shut down at
-- once.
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
	ParkStartUp.StartAutosave(self)
end

-- The game's own buttons; a name the controls do not define gives no button.
function GameScript:StartControls()
	local controls = api.input.CreateGlobalControlContext('Game', 10)
	if not controls then
		return
	end
	self.controls = controls
	self.pauseButton = controls:GetButton('Game_Pause')
	self.speedButtons = {}
	for speed = 1, 3 do
		self.speedButtons[speed] = controls:GetButton('Game_Speed' .. speed)
	end
	controls:Register()
end

function GameScript:TogglePause()
	local time = api.time
	self.paused = not self.paused
	if self.paused then
		time.Pause('World')
	else
		time.Unpause('World')
	end
	print('Game: park ' .. (self.paused and 'paused' or 'resumed'))
end

function GameScript:SetSpeed(speed)
	local time = api.time
	self.scaler = self.scaler or time.AcquireTimeScaler()
	time.SetTimeScaler(self.scaler, speed)
	self.speed = speed
	print('Game: park speed ' .. speed)
end

-- The top bar's speed button: 1, 2, 3 and round again.
function GameScript:NextSpeed()
	self:SetSpeed((self.speed or 1) % 3 + 1)
end

function GameScript:ApplyControls()
	if self.pauseButton and self.pauseButton:IsPressed() then
		self:TogglePause()
	end
	for speed, button in pairs(self.speedButtons or {}) do
		if button and button:IsPressed() then
			self:SetSpeed(speed)
		end
	end
end

function GameScript:Init()
	self:StartControls()
	ParkStartUp.LoadDatabases(ParkStartUp.gameDatabases)
	ParkStartUp.Start(self, function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	self:ApplyControls()
	ParkStartUp.Advance(self)
end

function GameScript:PrepareToShutdown()
	ParkStartUp.PrepareInterfaceToShutdown(self)
end

-- The speed's time scaler is the script's to give back; the controls leave with the script.
function GameScript:Shutdown()
	ParkStartUp.StopInterface(self)
	if self.autosaveCallback then
		api.save.UnregisterAutosaveCallback(self.autosaveCallback)
		self.autosaveCallback = nil
	end
	if self.scaler then
		api.time.ReleaseTimeScaler(self.scaler)
		self.scaler = nil
	end
	if self.controls then
		self.controls:Unregister()
	end
end

return GameScript
