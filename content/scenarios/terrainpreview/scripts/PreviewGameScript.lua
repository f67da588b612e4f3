-- Game.GameScript as the terrain-preview scenario has it: the game's own start-up (the scenery,
-- ride and tracked-ride databases, the park brought up and ticked each frame); once the park's
-- script has finished its loads, one brush stroke on the park's terrain, previewed and held in
-- preview (never committed) while the run goes on, so that the render side draws the preview
-- with the terrain to the end. Each step goes into its `report` list as a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld
-- Frames the park's loads may take before the stroke goes ahead without them.
local kLoadWaitFrames = 1200
-- A hill on open ground, as the self-check's stroke has it.
local kHill = { x = 20, z = -30, y = -31, radius = 8, strength = 1 }

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the preview scenario: ' .. line
end

local function FindWorldEntity(prefab)
	for n = 1, 64 do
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

-- The stroke, previewed and left in preview.
function GameScript:StrokePreview(apis)
	local terrain = apis.gameterrain
	local id = FindWorldEntity('ParkTerrain')
	if not (terrain and terrain.BeginChangeList and id) then
		self:Report('no terrain editor')
		return
	end
	local Vector3 = Vector3 or require('Vector3')
	local top = kHill.y
	if terrain.FindGroundInVerticalLocality then
		top = terrain:FindGroundInVerticalLocality(id, Vector3:new(kHill.x, kHill.y + 20, kHill.z), 40) or kHill.y
	end
	local undo = api.undo
	terrain:BeginChangeList(id)
	terrain:AddDrawWithTestBrushToChangeList(id, Vector3:new(kHill.x, top, kHill.z), kHill.radius, kHill.strength)
	local edit = undo.CreateChangeList()
	terrain:EndChangeList(id, edit)
	Await(undo.PreviewChangeList(edit))
	self:Report(string.format('stroke previewed at frame %d, committable %s; held in preview', self.frames,
		tostring(undo.CanCommitPreview())))
end

function GameScript:BringUpPark()
	if not ParkStartUp.LoadAndActivate() then
		return
	end
	local apis = ParkStartUp.WorldAPIs()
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
	self:StrokePreview(apis)
end

function GameScript:Init()
	ParkStartUp.LoadDatabases({ "ModularScenery", "Rides", "TrackedRides" })
	ParkStartUp.Start(self, function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	ParkStartUp.Advance(self)
end

function GameScript:PrepareToShutdown()
	ParkStartUp.PrepareInterfaceToShutdown(self)
	self.apis = nil
end

function GameScript:Shutdown()
	ParkStartUp.StopInterface(self)
end

return GameScript
