-- Game.GameScript as the coaster-train scenarios have it: the game's own start-up (the scenery,
-- ride and tracked-ride databases, the park brought up and ticked each frame). The first run asks,
-- once the park's coaster is there, for one test train on it; then it builds a second coaster as
-- the track tools build one (a holder, its station and plain sections each starting at the previous
-- one's end, added through one edit and committed through the undo system) with one train that
-- `DebugStartTrain` sends off, and has the park saved as the run quits (its `saveAtQuit` field names
-- the save). The second run's park script sets the park up from that save; this script then
-- completes the rides', track's and trains' loads through their classes and sends the built
-- coaster's train off again. Each step goes into its `report` list as a log line.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld
GameScript.savePath = '\\UserSaveGames\\CoasterTrain.sav'
-- Frames the park runs before the coaster is looked for, and for how many frames it is looked for.
local kCoasterWaitFrames = 30
local kCoasterSearchFrames = 600

function GameScript.new()
	return setmetatable({ frames = 0, report = {} }, GameScript)
end

function GameScript:Report(line)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': the coaster-train scenario: ' .. line
end

-- An entity of the park by its prefab. The coaster is made after the park's path parts, each
-- part's spatial entry a prefab request of its own: its name's number is looked for among the
-- first 1024.
local function FindWorldEntity(prefab)
	for n = 1, 1024 do
		local id = api.entity.FindEntityByName('Prefab ' .. prefab .. ' ' .. n)
		if id and id ~= 0 then
			return id
		end
	end
end

-- Frames the built coaster's steps may take each: the edit's preview and commit, its Track entity
-- becoming a tracked ride, its train's entity.
local kBuildFrames = 600

local function Await(frames, ready)
	for _ = 1, frames do
		local result = ready()
		if result then
			return result
		end
		coroutine.yield()
	end
end

-- Waits for an undo or redo to complete; whether one was started and completed.
local function AwaitUndo(token)
	return token ~= nil and Await(kBuildFrames, function() return api.undo.IsOperationComplete(token) end) == true
end

-- The built coaster has no queue: whenever one of its trains waits for riders at the station, the
-- scenario sends it off again, for the rest of the run, or for `frames` frames, after which the run
-- quits.
local function KeepLapping(trackedrides, trains, frames)
	local kept = 0
	while #trains > 0 and not (frames and kept >= frames) do
		for _, train in ipairs(trains) do
			pcall(trackedrides.DebugStartTrain, trackedrides, train)
		end
		coroutine.yield()
		kept = kept + 1
	end
	if frames then
		api.game.Quit()
	end
end

-- In the park's coroutine: loads and activates the park and names the save at the quit (the
-- first run's); the park's interfaces, or nil when the park did not come up.
function GameScript:LoadPark()
	-- The park script of the second run is the loading one: it is set up from the save.
	local ok, failed, fromSave = ParkStartUp.LoadAndActivateFrom(GameScript.savePath)
	if not ok then
		self:Report(failed .. ' failed')
		return nil
	end
	local apis = ParkStartUp.WorldAPIs('trackedrides', 'rides', 'ridestation', 'placement', 'editors', 'paths')
	self.park = ParkStartUp.ParkScript()
	self.fromSave = fromSave
	if not fromSave then
		self.saveAtQuit = GameScript.savePath
		self:Report('the park is saved to ' .. GameScript.savePath .. ' as the run quits')
	end
	return apis
end

function GameScript:BringUpPark()
	local apis = self:LoadPark()
	if apis then
		self:PlayInThePark(apis)
	end
end

-- In the park's coroutine, once LoadPark has brought the park up (here or in another scenario's
-- script that carries these steps): the second run completes the saved coaster's load, the first
-- asks for the test train and builds.
function GameScript:PlayInThePark(apis)
	if self.fromSave then
		self:CompleteSavedCoaster(apis)
		return
	end
	for _ = 1, kCoasterWaitFrames do
		coroutine.yield()
	end
	-- The park script previews and commits its own edits (its props' joins, the rides' queues)
	-- through the one undo system: the scenario's edits wait for them.
	while self.park.joinProps and coroutine.status(self.park.joinProps) ~= 'dead' do
		coroutine.yield()
	end
	for _ = 1, kCoasterSearchFrames do
		local coaster = FindWorldEntity('Track_Coaster')
		if coaster then
			local train = apis.trackedrides:CreateTestTrainOnTrackedRide(coaster)
			self:Report(string.format('test train %s asked for', tostring(train ~= 0)))
			self:BuildPathOut(apis)
			self:BuildCarousel(apis)
			self:BuildCoaster(apis)
			return
		end
		coroutine.yield()
	end
	self:Report('no coaster found')
end

-- A place (x, z) on the ground and turned by yaw about the vertical, a lift over the ground.
local function OnGround(apis, terrain, x, z, yaw, lift)
	local Vector3 = Vector3 or require('Vector3')
	local Q = Quaternion or require('Quaternion')
	local TQ = TransformQ or require('TransformQ')
	local ground = terrain and apis.gameterrain:FindGroundInVerticalLocality(terrain, Vector3:new(x, 0, z), 150) or 0
	local q = Q.Identity:WithY(math.sin(yaw / 2)):WithW(math.cos(yaw / 2))
	return TQ.FromOrPos(q, Vector3:new(x, ground + (lift or 0), z))
end

-- Previews a change list, commits it once it may be committed, and checkpoints; whether it was.
local function CommitAwaited(list, step)
	local undo = api.undo
	local preview = undo.PreviewChangeList(list)
	Await(kBuildFrames, function() return preview == nil or undo.IsOperationComplete(preview) end)
	local committed = Await(kBuildFrames, function() return undo.CanCommitPreview() ~= nil end) and undo.CanCommitPreview()
	if committed then
		local commit = undo.CommitPreview()
		Await(kBuildFrames, function() return commit == nil or undo.IsOperationComplete(commit) end)
		undo.Checkpoint({ step = step })
	end
	return committed == true
end

-- The park's dead end: a one-ended tile east of the ring; the path out of it runs on east, this long.
local kDeadEnd = { x = 90, z = 120 }
local kPathOutLength = 12

-- A path laid as the path tool lays one from a dead end: the tile picked near a ray down onto it, a
-- grounded curve from its open end on in the end's direction, in a change list of the primary path
-- system committed through the undo system.
function GameScript:BuildPathOut(apis)
	local paths = apis.paths
	local Vector3 = Vector3 or require('Vector3')
	local X, Y, Z = Vector3.X, Vector3.Y, Vector3.Z
	local system = paths:GetPrimaryPathSystemEntityID()
	local r = paths:GetPathResourceData('StandardPath')
	local standard = r and {
		bQueue = r.bQueue, bCanInheritMaterial = r.bCanInheritMaterial, sTypeName = r.sPathTypeName,
		sMaterialName = r.sPathMaterialName, sGroundExtrusionName = r.sGroundedExtrusionName,
		sElevatedExtrusionName = r.sElevatedExtrusionName, sPathSupportName = r.sPathSupportName,
	}
	local tile = system and standard and paths:GetPathPartFromNearRay(Vector3:new(kDeadEnd.x, 50, kDeadEnd.z), Vector3:new(0, -1, 0), 4, 150, standard, system)
	local laid = false
	if tile and tile:NumEnds() == 1 then
		local from, out = tile:EndPos(0), tile:EndDir(0)
		local to = Vector3:new(X(from) + kPathOutLength * X(out), Y(from), Z(from) + kPathOutLength * Z(out))
		local path = paths:CreateSegmentCurve(standard, from, to, Vector3:new(-X(out), -Y(out), -Z(out)), out, 3, 3, true, true)
		local list = path and paths:CreateChangeList(system)
		if list then
			list:AddPathParts({ path })
			local edit = api.undo.CreateChangeList()
			list:AddToGeneralChangeList(edit)
			laid = CommitAwaited(edit, 'path out of the dead end')
		end
	end
	self:Report(string.format('path out of the dead end: tile picked %s, one end %s, committed %s', tostring(tile ~= nil),
		tostring(tile ~= nil and tile:NumEnds() == 1), tostring(laid)))
end

-- The built carousel: south-west of the built coaster, turned a quarter as the park's own is, so
-- that its gates face west; each gate where the park's carousel has its own, in the ride's space.
local kBuiltCarousel = { x = 130, z = 60, yaw = math.pi / 2 }
local kBuiltGates = { { 'RideEntrance_3m', 'Entrance', -3, -7 }, { 'RideExit_4m', 'Exit', 3, -7 } }

-- A second carousel placed as the ride tools place one: the ride added through an edit of its own
-- (its composite moved to its place) and committed; then its gates, each added to a change list and
-- moved to its place through the placement class's preview methods, committed together. Once the
-- ride and its gates exist, both edits are undone and redone: the undo takes them away, the redo
-- brings them back.
function GameScript:BuildCarousel(apis)
	local rides, stations, placement, undo = apis.rides, apis.ridestation, apis.placement, api.undo
	local terrain = FindWorldEntity('ParkTerrain')
	local at = OnGround(apis, terrain, kBuiltCarousel.x, kBuiltCarousel.z, kBuiltCarousel.yaw)
	local token = rides:CreateFlatRideEditToken('FlatRide_Carousel', at)
	local edit = apis.editors:CreateUndoOperationsHierarchy()
	local composite = rides:AddFlatRide(edit, token)
	local added = composite ~= nil and CommitAwaited(edit:GetFullUndoChangeList(), 'built carousel')
	local ride = Await(kBuildFrames, function() return rides:GetRideIDForToken(token) end)
	local gates = undo.CreateChangeList()
	local tokens = {}
	for k, g in ipairs(kBuiltGates) do
		local Vector3 = Vector3 or require('Vector3')
		tokens[k] = stations:CreateEntranceExitEditToken(g[1], g[2])
		local move = ride and stations:AddEntranceExit(gates, token, tokens[k])
		if move then
			placement:UpdatePreviewPosition(move, Vector3:new(g[3], 0, g[4]))
			placement:RotatePreviewAroundY(move, math.pi)
		end
	end
	local placed = ride ~= nil and CommitAwaited(gates, 'built carousel gates')
	local function Complete()
		return Await(kBuildFrames, function() return rides:IsLoadComplete() end) == true
	end
	local function Gates()
		local id = rides:GetRideIDForToken(token)
		local entrance = id and stations:GetEntranceGateEntity(id) or 0
		local exit = id and stations:GetExitGateEntity(id) or 0
		return id ~= nil and entrance ~= 0 and exit ~= 0 and (api.entity.FindEntityByName('EntranceGate', id) or 0) ~= 0
	end
	local complete, standing = Complete(), Gates()
	self:Report(string.format('built carousel: ride added %s, gates placed %s, load complete %s, ride and gates %s',
		tostring(added), tostring(placed), tostring(complete), tostring(standing)))
	if not (added and placed) then
		return
	end
	local undone = AwaitUndo(undo.Undo())
	undone = AwaitUndo(undo.Undo()) and undone
	local gone = Await(kBuildFrames, function() return rides:GetRideIDForToken(token) == nil end) == true
	local redone = AwaitUndo(undo.Redo())
	redone = AwaitUndo(undo.Redo()) and redone
	local back = Complete() and Await(kBuildFrames, Gates) == true
	self:Report(string.format('built carousel undone %s: gone %s; redone %s: ride and gates %s', tostring(undone),
		tostring(gone), tostring(redone), tostring(back)))
end

-- The built coaster: a stadium east of the park's rides, its station on the west straight facing
-- north and the rest chain lift (the circuit is level), 3 m over the highest ground under its
-- corners. Each corner (x, z, heading).
local kBuiltCorners = { { 150, 30, 0 }, { 150, 50, 0 }, { 160, 60, math.pi / 2 }, { 170, 50, math.pi },
	{ 170, 30, math.pi }, { 160, 20, 3 * math.pi / 2 } }

function GameScript:BuildCoaster(apis)
	local T = api.track
	local V = function(x, y, z) return (Vector3 or require('Vector3')):new(x, y, z) end
	local terrain = FindWorldEntity('ParkTerrain')
	local level = 0
	for _, c in ipairs(kBuiltCorners) do
		local ground = terrain and apis.gameterrain:FindGroundInVerticalLocality(terrain, V(c[1], 0, c[2]), 150) or 0
		level = math.max(level, ground + 3)
	end
	local points = {}
	for k, c in ipairs(kBuiltCorners) do
		points[k] = T.CreateJoinPoint(V(c[1], level, c[2]), V(c[3], 0, 0))
	end
	local edit = apis.editors:CreateUndoOperationsHierarchy()
	local holder = T.CreateHolder('SteelCoaster', 'Track_Coaster')
	T.AddHolder(edit, holder)
	local station = T.CreateStation(holder, points[1], points[2], 0)
	T.AddSelection(edit, station, T.PreviewAdd, false)
	local sections, from = 1, station:GetJoinPoint(1, false)
	for k = 3, #points + 1 do
		-- The last section closes the circuit on the station's own first join point.
		local plain = T.CreateSelection(holder, from, points[k] or points[1], T.TBF_ChainLift)
		T.AddSelection(edit, plain, T.PreviewAdd, false)
		sections, from = sections + 1, plain:GetJoinPoint(1, false)
	end
	local committed = CommitAwaited(edit:GetFullUndoChangeList(), 'built coaster')
	local ride = T.GetTrackEntity(holder)
	self:Report(string.format('built coaster: holder %s, circuit of %d sections committed %s, found again %s',
		tostring(ride ~= 0), sections, tostring(committed == true), tostring(T.GetTrackHolder(ride) == holder)))
	if not committed then
		return
	end
	-- The Track entity becomes a tracked ride once it is made; the train once its entity is.
	local trackedrides = apis.trackedrides
	local train = Await(kBuildFrames, function()
		local ok, id = pcall(trackedrides.CreateTrainOnTrackedRide, trackedrides, ride)
		return ok and id
	end)
	local started = train and Await(kBuildFrames, function()
		return pcall(trackedrides.DebugStartTrain, trackedrides, train)
	end)
	self:Report(string.format('built coaster train %s started', tostring(started == true)))
	-- How long the first run lasts, as the build's archive of its scenario has it (the second run's
	-- archive has none: the park hours end that run).
	local runLength = require('Game.CoasterTrainRunLength')
	KeepLapping(trackedrides, started and { train } or {}, runLength.lappingFrames)
end

-- The second run: once the park script has set the park up from the save (its terrain and path
-- network), the flat rides' and the track's entities and the saved trains come back under the
-- classes' load methods; the built coaster (the one whose station has no gates) keeps its train
-- lapping as the first run did.
function GameScript:CompleteSavedCoaster(apis)
	while self.park.loadFlow == nil or coroutine.status(self.park.loadFlow) ~= 'dead' do
		coroutine.yield()
	end
	self:Report('the park was set up from ' .. GameScript.savePath .. ': ' .. tostring(self.park.loadReport))
	local track = ParkStartUp.AwaitRequests(api.track.CompleteWorldSerialisationLoad())
	local token = apis.trackedrides:CompleteTrainWorldSerialisationLoad()
	local trains = token ~= nil and ParkStartUp.AwaitRequests(token)
	-- The trains' load marker is handed out once.
	local once = select('#', apis.trackedrides:CompleteTrainWorldSerialisationLoad()) == 0
	local rides = Await(kBuildFrames, function() return apis.rides:IsLoadComplete() end) == true
	self:Report(string.format('loads completed: track %s, trains %s (marker taken once %s), flat rides %s', tostring(track),
		tostring(trains), tostring(once), tostring(rides)))
	local built
	for n = 1, 1024 do
		local id = api.entity.FindEntityByName('Prefab Track_Coaster ' .. n)
		local station = id and id ~= 0 and apis.rides:GetStations(id)[1]
		if station and not apis.ridestation:HasEntranceGate(station) then
			built = id
			break
		end
	end
	local saved = built and apis.trackedrides:GetAllTrainsOnTrackedRide(built) or {}
	self:Report(string.format('built coaster found %s, its trains %d', tostring(built ~= nil), #saved))
	KeepLapping(apis.trackedrides, saved)
end

-- The databases the scenario's park needs.
GameScript.databases = { "ModularScenery", "Rides", "TrackedRides" }

function GameScript:Init()
	ParkStartUp.LoadDatabases(GameScript.databases)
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
