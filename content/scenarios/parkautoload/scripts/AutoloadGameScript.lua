-- Game.GameScript as the autosave-load scenario has it: the game's own start-up, with the park set
-- up from the owner's newest park autosave (which a run of the shipped game wrote as it quit) in
-- place of its own paths and pieces. Once the park's script has completed the load, its guests made
-- again, the run quits: its quit lines show the loaded park in the frames its load took. Each step
-- goes into its `report` list as a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the autosave load scenario: ' .. line
end

function GameScript:BringUpPark()
	local world = api.world
	world.Load(GameScript.parkWorld)
	if world.GetLoadStatus(GameScript.parkWorld) ~= world.LoadStatus_Loaded then
		self:Report('load failed')
		return
	end
	local save = api.save
	local token = ParkStartUp.NewestSave(ParkStartUp.autosaveType)
	if not token then
		self:Report('no park autosave')
		api.game.Quit()
		return
	end
	self:Report(string.format('loading %s "%s"', tostring(save.GetSaveType(token)), tostring(save.GetSaveCustomName(token))))
	local park = world.GetScript(GameScript.parkWorld)
	park.loadFromSaveSystem = true
	world.Activate(GameScript.parkWorld)
	if not world.IsActive(GameScript.parkWorld) then
		self:Report('activation failed')
		return
	end
	self.park = park
	-- The save system hands the save's park data to the active park's world save service.
	local finished
	local ok, why = save.RequestLoad(token, { oncomplete = function(t) finished = t end })
	while ok and not finished do
		coroutine.yield()
	end
	park.saveLoaded = ok and not finished.exception
	self:Report(string.format('the save system loaded it: %s', ok and tostring(finished.exception or 'true') or tostring(why)))
	while park.loadFlow and coroutine.status(park.loadFlow) ~= 'dead' do
		coroutine.yield()
	end
	self:Report('the park was set up from it: ' .. tostring(park.loadReport))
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
