-- Game.GameScript as the park-save scenarios have it: the game's own main script, which once the
-- park has set itself up saves it. The first run saves the shipped park (paths laid, pieces placed,
-- path props joined); the second run's park script sets the park up from that save instead, and
-- this script saves the loaded park again, so that the two saves can be compared. Once saved, the
-- run quits: its quit lines show the park that was saved. Each step goes into its `report` list as
-- a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld
-- Where the shipped park is saved, and where the park loaded from that save is saved again.
GameScript.savePath = '\\UserSaveGames\\ParkSaved.sav'
GameScript.resavePath = '\\UserSaveGames\\ParkResaved.sav'
-- Frames the park runs after its set-up has finished before it is saved: the last commits'
-- follow-ups (geometry, drawings, join parts) settle within a few frames.
local kSettleFrames = 30
-- Frames a save may take before the scenario gives up on it.
local kSaveFrames = 600
-- Frames the park runs after its save before the run quits. The quit lines of both runs are
-- compared, so each must show a park at rest: the terrain's refinement depends only on its focus
-- and frames and settles within a hundred frames of a fresh terrain (the loaded one included), and
-- a closed park changes nothing else once its set-up and save are done.
local kQuitFrames = 300

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the save scenario: ' .. line
end

-- Whether the park script's set-up still runs: the shipped script's prop joins, or the loading
-- script's completion of the load.
local function SettingUp(park)
	for _, flow in ipairs({ park.joinProps, park.loadFlow }) do
		if flow and coroutine.status(flow) ~= 'dead' then
			return true
		end
	end
	return false
end

local function FindWorldEntity(prefab)
	for n = 1, 64 do
		local id = api.entity.FindEntityByName('Prefab ' .. prefab .. ' ' .. n)
		if id and id ~= 0 then
			return id
		end
	end
end

local function AwaitUndo(token)
	while token ~= nil and not api.undo.IsOperationComplete(token) do
		coroutine.yield()
	end
end

-- A hill drawn on the park's ground before the first save, away from the paths and pieces: the
-- build's height map puts the ground near y = -31 there. The ground at its top, read in both runs,
-- shows whether the loaded park has the saved terrain or one filled again from the height map.
local kHill = { x = 20, z = -30, y = -31, radius = 8, strength = 1 }

function GameScript:GroundAtHill(apis)
	local terrain = apis.gameterrain
	local id = FindWorldEntity('ParkTerrain')
	if not (terrain and id) then
		return nil
	end
	local Vector3 = Vector3 or require('Vector3')
	return terrain:FindGroundInVerticalLocality(id, Vector3:new(kHill.x, kHill.y + 20, kHill.z), 40)
end

function GameScript:DrawHill(apis)
	local terrain = apis.gameterrain
	local id = FindWorldEntity('ParkTerrain')
	local top = self:GroundAtHill(apis)
	if not top then
		self:Report('no terrain editor')
		return
	end
	local Vector3 = Vector3 or require('Vector3')
	local undo = api.undo
	terrain:BeginChangeList(id)
	terrain:AddDrawWithTestBrushToChangeList(id, Vector3:new(kHill.x, top, kHill.z), kHill.radius, kHill.strength)
	local edit = undo.CreateChangeList()
	terrain:EndChangeList(id, edit)
	AwaitUndo(undo.PreviewChangeList(edit))
	local committable = undo.CanCommitPreview()
	AwaitUndo(undo.CommitPreview())
	undo.Checkpoint({ step = 'hill' })
	self:Report(string.format('hill drawn (committable %s): ground at its top %.3f before', tostring(committable), top))
end

function GameScript:SaveWhenSettled()
	local ok, failed = ParkStartUp.LoadAndActivate()
	if not ok then
		self:Report(failed .. ' failed')
		return
	end
	local apis = api.world.GetWorldAPIs()
	-- No guest comes in before the save: the saves compared hold the park's own entities alone,
	-- whenever its set-up ends.
	apis.park:SetParkOpenForGuests(false)
	self.park = ParkStartUp.ParkScript()
	coroutine.yield()
	while SettingUp(self.park) do
		coroutine.yield()
	end
	for _ = 1, kSettleFrames do
		coroutine.yield()
	end
	local fromSave = self.park.loadedFrom
	if fromSave then
		self:Report(string.format('the park was set up from %s: %s', fromSave, tostring(self.park.loadReport)))
	else
		self:DrawHill(apis)
	end
	local hill = self:GroundAtHill(apis)
	self:Report(hill and string.format('ground at the hill %.3f', hill) or 'no ground at the hill')
	local path = fromSave and GameScript.resavePath or GameScript.savePath
	local saves = apis.worldserialisation
	saves:RequestSaveWorldToFile(path)
	local saved = false
	for _ = 1, kSaveFrames do
		local done, succeeded, err = saves:HasSaveWorldToFileCompleted()
		if done then
			self:Report(string.format('saved %s: %s%s', path, tostring(succeeded), succeeded and '' or (' ' .. tostring(err))))
			saved = true
			break
		end
		coroutine.yield()
	end
	if not saved then
		self:Report('the save of ' .. path .. ' did not complete')
	end
	for _ = 1, kQuitFrames do
		coroutine.yield()
	end
	api.game.Quit()
end

function GameScript:Init()
	ParkStartUp.LoadDatabases({ "ModularScenery", "TrackedRides" })
	ParkStartUp.Start(self, function() self:SaveWhenSettled() end)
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
