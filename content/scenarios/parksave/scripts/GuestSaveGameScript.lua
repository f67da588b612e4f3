-- Game.GameScript as the guest-save scenarios have it: the game's own start-up (its databases, the
-- park brought up and ticked each frame). The first run lets the shipped park's guests walk, queue
-- and ride for the run's park hours and has the park saved as the run quits, in the frame of its
-- last line (its `saveAtQuit` field names the save). The second run's park script sets the park up
-- from that save and makes the park's own entities again as the shipped park's load does, its
-- shops among them; once it has, this script completes the guests' load through the guests class,
-- waits for the guests it made, and saves the park again in that frame, so that the guests that
-- came back are counted as they were saved. The park stays open (a closed park sends its guests
-- home), and its entrance is made only then, so that no new guest comes in before. Each step goes
-- into its `report` list as a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld
GameScript.savePath = '\\UserSaveGames\\GuestsSaved.sav'
GameScript.resavePath = '\\UserSaveGames\\GuestsResaved.sav'
-- Frames the loaded park runs before its guests are made again: the loaded queues are described by
-- the path network's first frames.
local kSettleFrames = 30
-- Frames the guests' creation or a save may take before the scenario gives up on it.
local kWaitFrames = 600
-- The park's entity the loaded park makes only once its guests are back and counted.
local kLaterEntities = { ParkEntrance = true }

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the guest save scenario: ' .. line
end

local function WaitFrames(n)
	for _ = 1, n do
		coroutine.yield()
	end
end


function GameScript:CompleteGuests(apis)
	while self.park.loadFlow == nil or coroutine.status(self.park.loadFlow) ~= 'dead' do
		coroutine.yield()
	end
	self:Report('the park was set up from ' .. GameScript.savePath .. ': ' .. tostring(self.park.loadReport))
	WaitFrames(kSettleFrames)
	local guests = apis.guests
	local token = guests:CompleteWorldSerialisationLoad()
	local made = token == nil
	for _ = 1, kWaitFrames do
		if made then
			break
		end
		coroutine.yield()
		made = api.entity.HaveRequestsCompleted(token)
	end
	self:Report(string.format('guests completed (token %s): made %s, guests %d', tostring(token ~= nil), tostring(made),
		guests:GetNumGuests()))
	local saves = apis.worldserialisation
	saves:RequestSaveWorldToFile(GameScript.resavePath)
	local saved = false
	for _ = 1, kWaitFrames do
		local done, succeeded, err = saves:HasSaveWorldToFileCompleted()
		if done then
			self:Report(string.format('saved %s: %s%s', GameScript.resavePath, tostring(succeeded),
				succeeded and '' or (' ' .. tostring(err))))
			saved = true
			break
		end
		coroutine.yield()
	end
	if not saved then
		self:Report('the save of ' .. GameScript.resavePath .. ' did not complete')
	end
	self:Report('the park\'s entrance is made: ' .. tostring(self.park:PlaceParkEntities(kLaterEntities)))
end

function GameScript:BringUpPark()
	-- The park script of the second run is the loading one: it is set up from the save.
	local ok, failed, fromSave = ParkStartUp.LoadAndActivateFrom(GameScript.savePath, function(park)
		park.makesParkEntities = true
		park.laterEntities = kLaterEntities
	end)
	if not ok then
		self:Report(failed .. ' failed')
		return
	end
	local world = api.world
	local apis = world.GetWorldAPIs()
	if apis == nil or apis.guests == nil or apis.worldserialisation == nil then
		error("the park world's script interfaces are missing")
	end
	self.park = world.GetScript(GameScript.parkWorld)
	if fromSave then
		self:CompleteGuests(apis)
	else
		self.saveAtQuit = GameScript.savePath
		self:Report('the park is saved to ' .. GameScript.savePath .. ' as the run quits')
	end
end

function GameScript:Init()
	ParkStartUp.LoadDatabases({ "ModularScenery", "Rides", "TrackedRides", "Inventory" })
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
