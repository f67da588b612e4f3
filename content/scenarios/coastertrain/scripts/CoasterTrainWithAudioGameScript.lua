-- Game.GameScript of the coaster-train scenario's first run with the park-audio scenario's steps
-- in the same park hour, for the builds whose frames cost ten times as much (the sanitizers): one
-- program start then carries both scenarios' checks. The coaster-train script
-- (Scenario.CoasterTrain) brings the shipped park up and has it saved as the run quits; once the
-- park's loads are in, the audio script (Scenario.ParkAudio) makes its sounded edits, each
-- committed, undone and redone before the coaster-train script's own edits start, so that neither
-- undoes the other's; the audio script reports the park's status each park hour. The two load the
-- same databases (no shop sells, so the guests' needs move slowly enough for the hourly status to
-- match the guests line), and the audio edits only sound: what the built rides and track show is
-- the coaster-train scenario's alone. Each scenario keeps its own object and line prefix; both
-- write into this script's `report`.
local ParkStartUp = require('Game.ParkStartUp')
local CoasterTrain = require('Scenario.CoasterTrain')
local ParkAudio = require('Scenario.ParkAudio')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld

-- The databases of both scenarios, each once, in the order they name them.
local function Databases()
	local names, seen = {}, {}
	for _, list in ipairs({ CoasterTrain.databases, ParkAudio.databases }) do
		for _, name in ipairs(list) do
			if not seen[name] then
				seen[name] = true
				names[#names + 1] = name
			end
		end
	end
	return names
end

function GameScript.new()
	local self = setmetatable({ frames = 0, report = {} }, GameScript)
	self.coasterTrain = CoasterTrain.new()
	self.parkAudio = ParkAudio.new()
	self.coasterTrain.report = self.report
	self.parkAudio.report = self.report
	return self
end

function GameScript:BringUpPark()
	local apis = self.coasterTrain:LoadPark()
	-- The park this script ticks and the save at the quit are its own fields, as
	-- Game.ParkStartUp and the application read them.
	self.park = self.coasterTrain.park
	self.saveAtQuit = self.coasterTrain.saveAtQuit
	if not apis then
		return
	end
	if not self.coasterTrain.fromSave then
		self.parkAudio:EditOnceTheParkHasLoaded()
	end
	self.coasterTrain:PlayInThePark(apis)
end

function GameScript:Init()
	ParkStartUp.LoadDatabases(Databases())
	ParkStartUp.Start(self, function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	ParkStartUp.Advance(self)
	self.parkAudio:ReportStatusEachHour()
end

-- The world's interfaces go with the park as the run quits.
function GameScript:PrepareToShutdown()
	ParkStartUp.PrepareInterfaceToShutdown(self)
	self.parkAudio.apis = nil
end

function GameScript:Shutdown()
	ParkStartUp.StopInterface(self)
end

return GameScript
