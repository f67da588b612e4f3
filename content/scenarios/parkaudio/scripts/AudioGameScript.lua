-- Game.GameScript as the park-audio scenario has it: the game's own start-up (the scenery, ride
-- and tracked-ride databases, the park brought up and ticked each frame); once the park's script
-- has finished its loads (and so opened the edit audio's loading gate), audio options tried out
-- and rolled back to the stored ones, a placement and a removal with building sounds at two of
-- the park's pieces (each committed, undone and redone), and one brush stroke with its stop; and
-- each park hour, the park's status as the guests and attractions classes give it. Each step
-- goes into its `report` list as a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld
-- Frames the park's loads may take before the edits go ahead without them.
local kLoadWaitFrames = 1200
-- The pieces whose places the edits sound at: the statue and the fourth wall of the pieces' save.
local kStatueID, kFourthWallID = 6, 7
-- The sounds the edits name.
local kPlaceSound, kRemoveSound = 'Scenery_Place', 'Scenery_Remove'

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the audio scenario: ' .. line
end

-- The prefab manager names each "Prefab <prefab> <n>", n counting the unnamed requests: the
-- carousel comes after the paths' parts and the coaster's, so many are looked at.
local function FindWorldEntity(prefab)
	for n = 1, 1024 do
		local id = api.entity.FindEntityByName('Prefab ' .. prefab .. ' ' .. n)
		if id and id ~= 0 then
			return id
		end
	end
end

local function Await(token)
	while token ~= nil and not api.undo.IsOperationComplete(token) do
		coroutine.yield()
	end
end

-- A placed piece's position, read through an edit that is never committed.
local function PiecePosition(apis, id)
	local prop = apis.editors:CreateUndoOperationsHierarchy():EditSceneryPart(id)
	return prop and prop:GetTransform():GetPos()
end

local function Text(v)
	return v and string.format('(%.1f %.1f %.1f)', v:GetX(), v:GetY(), v:GetZ()) or 'none'
end

-- One edit holding the operation the function adds: previewed, committed, undone and redone.
function GameScript:SoundedEdit(label, add)
	local undo = api.undo
	local edit = undo.CreateChangeList()
	Await(undo.PreviewChangeList(edit))
	local token, done = add(edit)
	local steps = { string.format('token %s, preview complete %s', tostring(token ~= nil),
		tostring(done ~= nil and undo.IsOperationComplete(done))) }
	Await(undo.CommitPreview())
	undo.Checkpoint({ step = label })
	steps[#steps + 1] = 'committed'
	Await(undo.Undo())
	steps[#steps + 1] = 'undone'
	Await(undo.Redo())
	steps[#steps + 1] = 'redone'
	self:Report(label .. ': ' .. table.concat(steps, ', '))
end

function GameScript:EditWithSounds(apis)
	local audio = apis.gameaudio
	-- Options tried out live, then the stored ones sent again.
	audio:SetVolume(0.5)
	audio:MuteSFX(true)
	audio:RollbackOptionChanges()
	local options = audio:GetCurrentOptions()
	self:Report(string.format('options tried and rolled back to volume %.2f, SFX muted %s', options.nVolume,
		tostring(options.bMuteSFX)))
	local statue, wall = PiecePosition(apis, kStatueID), PiecePosition(apis, kFourthWallID)
	self:Report('pieces at ' .. Text(statue) .. ' and ' .. Text(wall))
	if not (statue and wall) then
		return
	end
	self:SoundedEdit('placement at the statue', function(edit)
		return audio:AddBuildingAudioNoEntity(edit, statue, kPlaceSound, kRemoveSound)
	end)
	self:SoundedEdit('removal at the fourth wall', function(edit)
		return audio:RemoveBuildingAudioNoEntity(edit, wall, kPlaceSound, kRemoveSound)
	end)
	-- A push stroke at the statue, committed, then its sound stopped twice (the second stop and an
	-- invalid sound without a stroke send nothing).
	local undo = api.undo
	local edit = undo.CreateChangeList()
	Await(undo.PreviewChangeList(edit))
	audio:PushLandscapeAudio(edit, statue, 4.0, 0.5, true)
	Await(undo.CommitPreview())
	undo.Checkpoint({ step = 'stroke' })
	audio:StopTerrainEditAudio()
	audio:StopTerrainEditAudio()
	audio:InvalidTerrainEditAudio()
	self:Report('stroke committed and stopped')
end

-- The park's status each park hour, as the script classes give it.
function GameScript:Status(apis, hour)
	local guests = apis.guests
	local needs = guests:GetGlobalAverageNeeds()
	local thoughts = 0
	for _, entry in ipairs(guests:GetGlobalThoughtSummary()) do
		thoughts = thoughts + entry.nCount
	end
	local carousel = self.carousel or FindWorldEntity('FlatRide_Carousel')
	self.carousel = carousel
	local open = carousel and apis.attractions:IsOpen(carousel)
	self:Report(string.format('status at %02d:00: guests %d, mean needs %.2f %.2f %.2f %.2f %.2f %.2f, thoughts %d; carousel %s',
		hour, guests:GetNumGuests(), needs.nHappiness, needs.nEnergy, needs.nHunger, needs.nThirst, needs.nToilet,
		needs.nNausea, thoughts, carousel and (open and 'open' or 'not open') or 'absent'))
end

-- The databases the scenario's park needs.
GameScript.databases = { "ModularScenery", "Rides", "TrackedRides" }

function GameScript:BringUpPark()
	if not ParkStartUp.LoadAndActivate() then
		return
	end
	self:EditOnceTheParkHasLoaded()
end

-- In the park's coroutine, once the park is active (brought up by this script or by another
-- scenario's script that carries these steps): the edits, after the park script's loads.
function GameScript:EditOnceTheParkHasLoaded()
	local apis = ParkStartUp.WorldAPIs("gameaudio", "guests")
	self.apis = apis
	self.park = ParkStartUp.ParkScript()
	-- The park's script opens the gate once its loads are joined.
	local waited = 0
	while self.park.joinProps == nil or coroutine.status(self.park.joinProps) ~= 'dead' do
		waited = waited + 1
		if waited > kLoadWaitFrames then
			self:Report('the park did not finish its loads')
			break
		end
		coroutine.yield()
	end
	self:EditWithSounds(apis)
end

function GameScript:Init()
	ParkStartUp.LoadDatabases(GameScript.databases)
	ParkStartUp.Start(self, function() self:BringUpPark() end)
end

-- Once a frame: the status when the park's hour has changed.
function GameScript:ReportStatusEachHour()
	-- The world's interfaces go with the park as the run quits.
	if self.apis and api.world.IsActive(GameScript.parkWorld) then
		local hour = self.apis.park:GetTimeOfDay()
		if hour ~= self.hour then
			self.hour = hour
			self:Status(self.apis, hour)
		end
	end
end

function GameScript:Advance(dt)
	ParkStartUp.Advance(self)
	self:ReportStatusEachHour()
end

function GameScript:PrepareToShutdown()
	ParkStartUp.PrepareInterfaceToShutdown(self)
	self.apis = nil
end

function GameScript:Shutdown()
	ParkStartUp.StopInterface(self)
end

return GameScript
