-- Worlds.Park: the park world's script. On activation it sets the park up: its bounds (shown on
-- the park's own ground), its opening for guests, its path network (a ring of grounded curves
-- filled into a plaza, a dead end, a walk up the slope and a raised curve, committed through the
-- undo system on the primary path system) and its placed pieces from the pieces' save, whose path
-- and facility props are then picked up and put down again through the editors so that their join
-- parts join the path network, its carousel from the rides' save and its coaster from the coaster's
-- save, whose stations' gates are committed with a queue from each ride's entrance booth, walks
-- from the ring leading to the booths and from the exits (the main script ticks the park each
-- frame). A park set up from a save (a main script sets `loadFromSaveSystem` before activating it
-- and `saveLoaded` once the save system has handed the save to the park) takes its terrain,
-- network, pieces, rides and guests from the save and makes again what the script itself makes.
local ParkWorld = {}

-- The module table outlives the park: a park loaded again in the same run is set up afresh.
function ParkWorld:Load(loader)
	self.setUp = nil
	coroutine.yield()
end

-- An entity of the world's description: the prefab manager names each "Prefab <prefab> <n>", n
-- counting the unnamed requests from 1; the description makes few, so the first 64 are looked at
-- unless a count is given (entities made after the paths' spatial entries, each a request). With a
-- parent, one of its children.
local function FindWorldEntity(prefab, count, parent)
	for n = 1, count or 64 do
		local id = api.entity.FindEntityByName('Prefab ' .. prefab .. ' ' .. n, parent)
		if id and id ~= 0 then
			return id
		end
	end
end

-- The park's information window ("ParkInfo"), opened once through the game's interface scripts
-- while they run (UI.GameInterface); true once it is open.
function ParkWorld:OpenInfoWindow()
	if self.infoWindow then
		return true
	end
	local ok, GameInterface = pcall(require, 'UI.GameInterface')
	local interface = ok and type(GameInterface) == 'table' and GameInterface.Current and GameInterface.Current()
	self.infoWindow = interface and interface:OpenWindow('ParkInfo') or nil
	return self.infoWindow ~= nil
end

function ParkWorld:Activate()
	local apis = api.world.GetWorldAPIs()
	-- Without the world's interfaces (a world without its game script set) there is nothing to
	-- set up.
	if not apis or self.setUp then
		return
	end
	self.setUp = true
	self:OpenInfoWindow()
	-- The park's camera is among the description's entities, made before activation: it is the
	-- main camera from the first active frame on (the ticks retry should its row come later).
	self.mainCameraSet = self:SetMainCamera()
	-- The park's look: bloom lifts the light above its ramp's threshold (the view's defaults put
	-- the threshold above the clamp, which adds nothing). The volumetric clouds lie in a thin
	-- layer about the camera's height, west of it: thickening towards the horizon, they veil the
	-- sky on the view's left and leave it clear on its right. Their automaton's grid gives the
	-- layer cells of about 6 x 8 x 16 m: the default 256 x 32 x 256 cells, under a metre across
	-- this narrow layer, cost the software driver's small frames a tenth more for the same look.
	-- The sky image goes without its own cloud layer,
	-- whose 32 noise-shaped samples a texel would double the cost of the park's frame on a
	-- software driver, and keeps the cloud layer's 256-texel sky image: at the 64 texels a sky
	-- without clouds has by default, the texel on the horizon blends the mirrored ground into
	-- the sky just above it.
	if apis.scenegraph then
		apis.scenegraph:SetParameters({ View = { Bloom = { RampThreshold = 0.55, RampClamp = 1.5, RampScale = 1.0,
			BlendStrength = 1.0 }, Clouds = { Altitude = -40, Size = { 200, 60, 4000 }, LowerDensity = 12, UpperDensity = 24,
			Resolution = { type = "uint", value = { 32, 8, 256 } } } }, Atmospherics = { Clouds = { Enabled = false },
			CloudDisabledTextureSize = { type = "uint", value = 256 } } })
	end
	-- The player's stored audio options reach the park's audio (what differs from its defaults).
	apis.gameaudio:RollbackOptionChanges()
	local Vector3 = Vector3 or require('Vector3')
	local park = apis.park
	park:SetParkBoundary(Vector3:new(0, 10, 0), Vector3:new(200, 50, 200))
	if self.loadFromSaveSystem then
		-- The save's network replaces the park's own (empty) primary system as its load completes.
		local system = FindWorldEntity('PathSystem')
		if system then
			apis.paths:SetPrimaryPathSystemEntityID(system)
		end
		park:SetParkOpenForGuests(true)
		self.loadFlow = coroutine.create(function() self:LoadFromSaveSystem(apis) end)
		return
	end
	-- The boundary is shown, its strips drawn on the park's own ground.
	local terrain = FindWorldEntity('ParkTerrain')
	if terrain then
		park:SetVoxelTerrainEntityID(terrain)
		park:SetShowParkBoundary(true)
		-- Bodies of the park's physics world collide with the ground.
		local physics = FindWorldEntity('ParkPhysicsWorld')
		if physics then
			apis.voxelterrain:AddTerrainToPhysicsWorld(physics, terrain)
		end
	end
	park:SetParkOpenForGuests(true)
	self:SetUpPaths(apis, terrain)
	-- The park's placed pieces: the placement parts' passes make their entities from the pieces'
	-- prefabs over the next frames. A world file the load refuses (its line names it) ends the
	-- park's set-up: what follows builds on it.
	if not apis.worldserialisation:LoadWorldFromFile('ParkPieces.sav') then
		return
	end
	-- The park's flat ride: its gates and base are made with it, and it opens as it was saved
	-- once the path system joins its queue's booth.
	if not apis.worldserialisation:LoadWorldFromFile('ParkRides.sav') then
		return
	end
	-- The park's coaster: its track's sections come back with their saved ids and are built once
	-- its Track entity is made.
	if not apis.worldserialisation:LoadWorldFromFile('ParkCoaster.sav') then
		return
	end
	-- Once the loads are in and joined, building edits sound: the edit audio's loading gate opens.
	self.joinProps = coroutine.create(function()
		self:JoinPathProps(apis)
		apis.gameaudio:FinishedLoading()
	end)
end

-- The pieces' save's path prop (the arch), facility prop (the kiosk) and the carousel's and the
-- coaster's entrance booths (path props) by the placement ids its load gives them in the park (the
-- building group 0, the three walls, the arch, the kiosk, the statue, the fourth wall, then the
-- booths).
local kJoinPropIDs = { 4, 5, 8, 9 }
-- Frames the park waits at most for the save's load to give the props their entities (their join
-- shapes come from them); a prop still without one by then is left as it is.
local kJoinPropWaitFrames = 600
-- Frames for a committed booth's join part to get its spatial entry (a ride's queue finds it by it).
local kJoinPropEntityFrames = 10

-- Where the saves place the park's rides, each (x, z): the flat ride's entity (by its prefab) or
-- the tracked ride's track entity, its level, its entrance booth's centre (3 m long, west to east; in the pieces' save), and its
-- gates' path ends, the entrance north of the exit. The carousel stands east of the ring's south,
-- turned to face it; the coaster's station east of the ring's north-east, its gates on its west.
local kCarousel = { station = 'FlatRide_Carousel', level = -22, booth = { 82, 110 }, entrance = { 90, 110 },
	exit = { 90, 104 } }
local kCoaster = { track = 'Track_Coaster', level = -15.8, booth = { 100, 133 },
	entrance = { 105, 133 }, exit = { 105, 127 } }

-- Frames the park waits for its camera's row before it gives up making it the main camera.
local kMainCameraWaitFrames = 300

-- The park's camera (the child "Camera" of its prefab) becomes the world's main camera once its
-- camera row is there: the crowd measures its detail levels from it. True once it is set or
-- cannot be.
function ParkWorld:SetMainCamera()
	local camera = api.camera
	if not camera then
		return true
	end
	local root = FindWorldEntity('ParkCamera')
	local id = root and api.entity.FindEntityByName('Camera', root)
	if id and id ~= 0 then
		camera.SetMainCameraID(id)
		if camera.GetMainCameraID() == id then
			return true
		end
	end
	self.mainCameraWait = (self.mainCameraWait or 0) + 1
	return self.mainCameraWait > kMainCameraWaitFrames
end

-- Called by the main script once per frame.
function ParkWorld:Tick()
	if not self.mainCameraSet then
		self.mainCameraSet = self:SetMainCamera()
	end
	if not self.infoWindow and self.setUp then
		self:OpenInfoWindow()
	end
	if self.rideNames and not self.rideNamesGiven then
		self:GiveRideNames()
	end
	for _, name in ipairs({ 'joinProps', 'loadFlow', 'confetti' }) do
		local flow = self[name]
		if flow and coroutine.status(flow) == 'suspended' then
			local ok, e = coroutine.resume(flow)
			if not ok then
				self[name] = nil
				error(e)
			end
		end
	end
end

local function AwaitUndo(token)
	while token ~= nil and not api.undo.IsOperationComplete(token) do
		coroutine.yield()
	end
end

-- Previews and commits a change list through the undo system, waiting on each step.
local function CommitAwaited(edit, step)
	local undo = api.undo
	AwaitUndo(undo.PreviewChangeList(edit))
	local committable = undo.CanCommitPreview()
	for _ = 1, 100 do
		if committable ~= nil then
			break
		end
		coroutine.yield()
		committable = undo.CanCommitPreview()
	end
	if committable then
		AwaitUndo(undo.CommitPreview())
		undo.Checkpoint({ step = step })
	end
	return committable
end

-- In a coroutine: once the pieces are in the park, an editor edit picks each prop up where it
-- stands and commits it, so the editors' move objects build the join parts' change list and the
-- commit lays them on the network. One edit per prop: a prop's move object makes the edit's path
-- change list its own.
function ParkWorld:JoinPathProps(apis)
	local editors = apis.editors
	if not editors then
		return
	end
	-- The load's placement parts wait for the placement pass, which makes their entities: the park
	-- runs the pass itself until no part waits and every prop's entity is there.
	local placement = apis.placement
	local function propsMade()
		for _, id in ipairs(kJoinPropIDs) do
			if not placement:PlacementIDToEntityID(id) then
				return false
			end
		end
		return true
	end
	local waited = 0
	while placement:ProcessPartsFromLoad() or not propsMade() do
		waited = waited + 1
		if waited > kJoinPropWaitFrames then
			break
		end
		coroutine.yield()
	end
	self:SelectPiece(apis)
	for _, id in ipairs(kJoinPropIDs) do
		local edit = editors:CreateUndoOperationsHierarchy()
		local prop = edit:EditSceneryPart(id)
		if prop then
			prop:SetTransform(prop:GetTransform())
			CommitAwaited(edit:GetFullUndoChangeList(), 'path props')
		end
	end
	self:JoinRide(apis, kCarousel)
	self:JoinRide(apis, kCoaster)
	self:CelebrateOpenRides({ kCarousel, kCoaster })
	self:NameRides({ kCarousel, kCoaster })
end

-- The piece the player has selected: the far wall north of the ring, the piece in the park
-- camera's view, picked into a building part set whose highlight shows it in channel 0 (the view's
-- default red outline). The park keeps the set, so the selection lasts the run.
local kSelectedPieceID = 7

function ParkWorld:SelectPiece(apis)
	local selection = apis.scenery:CreateBuildingPartSet()
	if selection and selection:Add(kSelectedPieceID) then
		selection:SetHighlight(0)
		self.selection = selection
	end
end

-- The park's two path types, read from their path resources when the paths are set up.
local kStandardPath, kQueuePath

-- The path type table of a path resource ("StandardPath", "QueuePath"); nil without it.
local function PathTypeOf(paths, resource)
	local r = paths:GetPathResourceData(resource)
	return r and {
		bQueue = r.bQueue, bCanInheritMaterial = r.bCanInheritMaterial, sTypeName = r.sPathTypeName,
		sMaterialName = r.sPathMaterialName, sGroundExtrusionName = r.sGroundedExtrusionName,
		sElevatedExtrusionName = r.sElevatedExtrusionName, sPathSupportName = r.sPathSupportName,
	}
end

-- Frames the park waits for a ride to be placed with its gates.
local kRideWaitFrames = 300
-- The rides come from their saves after the path network's parts are laid, each part's spatial
-- entry a prefab request of its own: their names' numbers are looked for among this many.
local kRideNameCount = 1024

-- A ride's station: a flat ride is its own station; a tracked ride's is the first its ride keeps,
-- a station platform on one of its track's sections.
local function FindStation(apis, ride)
	if not ride.track then
		return FindWorldEntity(ride.station, kRideNameCount)
	end
	local track = FindWorldEntity(ride.track, kRideNameCount)
	local stations = track and apis.rides:GetStations(track)
	return stations and stations[1]
end

-- The rides' names as the park's menu lists them: the entity-name tokens of the entities that
-- carry them (a flat ride's station, a tracked ride's track), handed to the game's interface
-- once it runs.
function ParkWorld:NameRides(rides)
	local tokens = {}
	for _, ride in ipairs(rides) do
		local id = FindWorldEntity(ride.track or ride.station, kRideNameCount)
		if id then
			tokens[#tokens + 1] = api.ui.GetEntityNameToken(id)
		end
	end
	self.rideNames = tokens
	self:GiveRideNames()
end

function ParkWorld:GiveRideNames()
	local ok, GameInterface = pcall(require, 'UI.GameInterface')
	local interface = ok and type(GameInterface) == 'table' and GameInterface.Current and GameInterface.Current()
	if interface then
		interface.rideNames = self.rideNames
		self.rideNamesGiven = true
	end
end

-- A ride as its save placed it: its entrance and exit gates join the path network, and a queue
-- runs from its entrance booth (a path prop of the pieces' save) to its entrance gate, so the path
-- system tells the ride's station of its queue and booth.
function ParkWorld:JoinRide(apis, ride)
	local paths = apis.paths
	local system = paths and paths:GetPrimaryPathSystemEntityID()
	if not system then
		return
	end
	-- A tracked ride opens its queue once its track's entities and its saved trains exist: the
	-- track's come under the track load's token, the trains at its station under theirs.
	local loads = ride.track and { api.track.CompleteWorldSerialisationLoad(),
		apis.trackedrides:CompleteTrainWorldSerialisationLoad() } or {}
	for _, load in pairs(loads) do
		for _ = 1, kRideWaitFrames do
			if api.entity.HaveRequestsCompleted(load) then
				break
			end
			coroutine.yield()
		end
	end
	local station, group
	for _ = 1, kRideWaitFrames do
		station = station or FindStation(apis, ride)
		group = station and paths:GetPathJoinPartGroupIDFromEntityID(station)
		if group and group ~= -1 then
			break
		end
		coroutine.yield()
	end
	if not group or group == -1 then
		return
	end
	local joins = paths:GetJunctionJoinChangelistForEntity(station, group)
	if not joins then
		return
	end
	-- The booth's committed join part is found by its spatial entry, made over the frames after
	-- its commit.
	for _ = 1, kJoinPropEntityFrames do
		coroutine.yield()
	end
	local Vector3 = Vector3 or require('Vector3')
	local function V(x, y, z) return Vector3:new(x, y, z) end
	-- From the booth's east end to the entrance gate's path end, both at the ride's level, in the
	-- commit that lays the ride's joins. The ride stands on the ground, so its queue does: grounded,
	-- it is painted on the terrain and stands on no supports.
	local queue = paths:CreateSegmentCurve(kQueuePath, V(ride.booth[1] + 1.5, ride.level, ride.booth[2]),
		V(ride.entrance[1], ride.level, ride.entrance[2]), V(-1, 0, 0), V(1, 0, 0), 3, 3, true, true)
	joins:AddPathParts({ queue })
	local edit = api.undo.CreateChangeList()
	joins:AddToGeneralChangeList(edit)
	CommitAwaited(edit, 'ride queue')
	ride.opened = true
end

-- A burst of confetti over the booth of each ride that opened its queue; once it has settled (the
-- frames below) the confetti's entity goes again.
local kConfettiFrames = 600
function ParkWorld:CelebrateOpenRides(rides)
	local TransformQ = TransformQ or require('TransformQ')
	local Vector3 = Vector3 or require('Vector3')
	local names = {}
	for i, ride in ipairs(rides) do
		if ride.opened then
			names[#names + 1] = 'RideOpenConfetti' .. i
			api.entity.InstantiatePrefab('RideOpenConfetti', names[#names], nil,
				TransformQ.Identity:WithPos(Vector3:new(ride.booth[1], ride.level + 2.5, ride.booth[2])))
		end
	end
	self.confetti = coroutine.create(function()
		for _ = 1, kConfettiFrames do
			coroutine.yield()
		end
		for _, name in ipairs(names) do
			local entity = api.entity.FindEntityByName(name)
			if entity then
				api.entity.DestroyEntity(entity)
			end
		end
	end)
end

-- Grounded parts are laid a little above the ground: the path system's own ground search puts
-- them on it.
local kPathLift = 0.4

-- Commits a path change list through the undo system.
local function CommitPathChanges(pathChanges)
	local undo = api.undo
	local edit = undo.CreateChangeList()
	pathChanges:AddToGeneralChangeList(edit)
	if undo.IsOperationComplete(undo.PreviewChangeList(edit)) and undo.CanCommitPreview() then
		undo.CommitPreview()
		undo.Checkpoint({ step = 'paths' })
		return true
	end
end

-- The ring's arms to the rides: each arc by a ride is cut into short pieces as the path tool does,
-- and two pieces by the ride take a third end each on their outer side; from one a walk leads to
-- the west end of the ride's entrance booth, from the other the way out to its exit gate, both on
-- the ground; one commit. Each of `arms` is { arc, { angle, x, z } for the booth's walk, the same
-- for the exit's }.
function ParkWorld:LayRideArms(paths, id, arms, G, centre, radius)
	local Vector3 = Vector3 or require('Vector3')
	local X, Z = Vector3.X, Vector3.Z
	local list = paths:CreateChangeList(id)
	-- A walk from a junction's new end to (x, z), arriving heading east.
	local function Walk(p, d, x, z)
		return paths:CreateSegmentCurve(kStandardPath, p, G(x, z), Vector3:new(-X(d), -Vector3.Y(d), -Z(d)),
			Vector3:new(1, 0, 0), 3, 3, true, true)
	end
	local walks = {}
	for _, arm in ipairs(arms) do
		local arc = arm[1]
		local pieces = paths:CreateSegmentedReplacement(id, arc, 0)
		list:RemovePathParts({ arc })
		list:AddPathParts(pieces)
		-- A junction on the piece whose middle is nearest the ring's outside at the angle: its new
		-- end and that end's direction, the list and the pieces taking the junction's changes.
		local function Junction(angle)
			local at = G(X(centre) + (radius + 3) * math.cos(angle), Z(centre) + (radius + 3) * math.sin(angle))
			local nearest, best
			for _, piece in ipairs(pieces) do
				local a, b = piece:EndPos(0), piece:EndPos(piece:NumEnds() - 1)
				local dx, dz = (X(a) + X(b)) / 2 - X(at), (Z(a) + Z(b)) / 2 - Z(at)
				if not best or dx * dx + dz * dz < best then
					nearest, best = piece, dx * dx + dz * dz
				end
			end
			local ok, r = paths:TryCreateJunctionOnPart(list, nearest, at, 3)
			if not ok then
				return
			end
			list:RemovePathParts(r.tRemoved)
			list:AddPathParts(r.tAdded)
			local gone = {}
			for _, part in ipairs(r.tRemoved) do
				gone[part] = true
			end
			local kept = {}
			for _, piece in ipairs(pieces) do
				if not gone[piece] then
					kept[#kept + 1] = piece
				end
			end
			for _, part in ipairs(r.tAdded) do
				kept[#kept + 1] = part
			end
			pieces = kept
			return r.junction:EndPos(r.junctionEnd), r.junction:EndDir(r.junctionEnd)
		end
		for k = 2, 3 do
			local p, d = Junction(arm[k][1])
			if not p then
				return
			end
			walks[#walks + 1] = Walk(p, d, arm[k][2], arm[k][3])
		end
	end
	list:AddPathParts(walks)
	CommitPathChanges(list)
end

-- The park's path network on its primary path system, grounded on the park terrain: a ring of
-- four grounded quarter arcs, a dead-end tile, a grounded walk and a raised curve in one commit,
-- then the ring filled into a plaza.
function ParkWorld:SetUpPaths(apis, terrain)
	local paths = apis.paths
	local id = FindWorldEntity('PathSystem')
	kStandardPath, kQueuePath = PathTypeOf(paths, 'StandardPath'), PathTypeOf(paths, 'QueuePath')
	if not (id and kStandardPath and kQueuePath) then
		return
	end
	paths:SetPrimaryPathSystemEntityID(id)
	if terrain then
		paths:SetVoxelTerrainForPathSystem(id, terrain)
	end
	-- The crowd walks on what the network lays: it takes the ground and the path system before
	-- the first part is committed.
	local crowd = api.crowdsimulation
	if crowd and terrain then
		crowd.SetVoxelTerrain(terrain)
		crowd.SetPathSystem(id)
	end
	local gameterrain = apis.gameterrain
	local Vector3 = Vector3 or require('Vector3')
	local function V(x, y, z) return Vector3:new(x, y, z) end
	-- (x, z) at the terrain's ground there plus a lift (0 without a terrain).
	local function G(x, z, lift)
		local h = terrain and gameterrain:FindGroundInVerticalLocality(terrain, Vector3:new(x, 0, z), 150) or 0
		return Vector3:new(x, h + (lift or kPathLift), z)
	end
	-- Ground gentle enough for the footprints' slope limit.
	local cx, cz, r = 60, 120, 10
	local ring = {}
	for k = 0, 3 do
		local a, b = k * math.pi / 2, (k + 1) * math.pi / 2
		ring[k + 1] = paths:CreateSegmentCurve(kStandardPath,
			G(cx + r * math.cos(a), cz + r * math.sin(a)), G(cx + r * math.cos(b), cz + r * math.sin(b)),
			V(math.sin(a), 0, -math.cos(a)), V(-math.sin(b), 0, math.cos(b)), 4, 4, true, true)
	end
	local deadEnd = paths:CreateSegmentOneEndedTile(kStandardPath, G(cx + 30, cz), V(1, 0, 0), 3, true, true)
	-- Held 3 m above the ground at both ends: an elevated curve on supports.
	local raised = paths:CreateSegmentCurve(kStandardPath, G(cx, cz + 30, 3), G(cx + 10, cz + 40, 3),
		V(0, 0, -1), V(1, 0, 0), 3, 3, false, false)
	-- A straight walk north of the ring, up the slope.
	local walk = paths:CreateSegmentCurve(kStandardPath, G(cx - 10, cz + 17), G(cx + 20, cz + 17),
		V(-1, 0, 0), V(1, 0, 0), 3, 3, true, true)
	local laid = paths:CreateChangeList(id)
	laid:AddPathParts(ring)
	laid:AddPathParts({ deadEnd, raised, walk })
	CommitPathChanges(laid)
	self:PlaceParkEntities(G)
	local carouselIn, coasterIn = kCarousel.booth[1] - 1.5, kCoaster.booth[1] - 1.5
	self:LayRideArms(paths, id, {
		{ ring[4], { -math.pi / 6, carouselIn, kCarousel.booth[2] }, { -math.pi / 3, kCarousel.exit[1], kCarousel.exit[2] } },
		{ ring[1], { math.pi / 3, coasterIn, kCoaster.booth[2] }, { math.pi / 6, kCoaster.exit[1], kCoaster.exit[2] } },
	}, G, V(cx, 0, cz), r)
	local fillChanges = paths:CreateChangeList(id)
	local filled, fill = paths:TryCreatePlazaFill(fillChanges, ring[3], G(cx, cz))
	if filled then
		fillChanges:RemovePathParts(fill.tRemoved)
		fillChanges:AddPathParts(fill.tAdded)
		CommitPathChanges(fillChanges)
	end
end

-- The entities the script makes at their places on the ground (G(x, z, lift) gives the place), which
-- no save holds (Game.ParkStartUp's parkEntities).
function ParkWorld:PlaceParkEntities(G)
	require('Game.ParkStartUp').PlaceParkEntities(G)
end

-- In a coroutine: once the main script reports the save handed over (`saveLoaded`, true or false),
-- the park's world is read from it and its load completed (Game.ParkStartUp), the script's own
-- entities made before the network is committed as the shipped set-up makes them; then the trains
-- and the guests come back. `loadReport` tells each step's outcome; a step that fails ends the
-- load.
function ParkWorld:LoadFromSaveSystem(apis)
	while self.saveLoaded == nil do
		coroutine.yield()
	end
	local ParkStartUp = require('Game.ParkStartUp')
	local steps = {}
	local function step(name, ok)
		steps[#steps + 1] = name .. ' ' .. tostring(ok)
		self.loadReport = table.concat(steps, ', ')
		return ok
	end
	if not step('save', self.saveLoaded and apis.worldserialisation:LoadFromSavesystemBuffer()) then
		return
	end
	local terrain = ParkStartUp.CompleteSavedParkLoad(apis, step, kCarousel.station, function(ground)
		self:PlaceParkEntities(ParkStartUp.OnLoadedGround(ground))
	end)
	if not terrain then
		return
	end
	step('track', ParkStartUp.AwaitRequests(api.track.CompleteWorldSerialisationLoad()))
	step('trains', ParkStartUp.AwaitRequests(apis.trackedrides:CompleteTrainWorldSerialisationLoad()))
	step('guests', ParkStartUp.AwaitRequests(apis.guests:CompleteWorldSerialisationLoad()))
	apis.gameaudio:FinishedLoading()
end

function ParkWorld:Deactivate()
end

function ParkWorld:Unload()
	self.setUp = nil
	self.mainCameraSet = nil
	self.mainCameraWait = nil
	self.joinProps = nil
	self.loadFlow = nil
	self.confetti = nil
	self.saveLoaded = nil
	self.loadReport = nil
	self.selection = nil
end

return ParkWorld
