-- Game.ParkStartUp: how a game script brings the park up. It loads the databases the script
-- names, each with its statements, loads and activates the park world from a coroutine the
-- script's Advance resumes once a frame (the load and the activation each wait until the world
-- manager reports them done), and ticks the active park once a frame.
local ParkStartUp = {}

ParkStartUp.parkWorld = "Park"

-- The game's databases: the pieces the park places are looked up by name in "ModularScenery";
-- "Rides" holds the flat rides' support bases and the keys of old saves; a loaded track's ride
-- type and track prefab are repaired from "TrackedRides"; "Inventory" is what the shops sell and
-- what the guests carry of it. They stay loaded for the whole run.
ParkStartUp.gameDatabases = { "ModularScenery", "Rides", "TrackedRides", "Inventory" }

-- Loads each named database and binds its "<name>Statements" collection. Answers the names of
-- those that loaded, in order.
function ParkStartUp.LoadDatabases(names)
	local db = api.database
	local loaded = {}
	for _, name in ipairs(names) do
		if db.LoadAndNameDatabase(name, name) then
			db.BindPreparedStatementCollection(name, name .. "Statements")
			loaded[#loaded + 1] = name
		end
	end
	return loaded
end

-- Loads and activates the park; true once it is active. A load that failed or was cancelled (a
-- quit) gives false and "load", a quit during the activation false and "activation": the
-- application reports the run's outcome. `prepare`, when given, is called with the loaded park's
-- script before the activation, which reads what it sets (the save a loading script is set up from).
function ParkStartUp.LoadAndActivate(prepare)
	local world = api.world
	world.Load(ParkStartUp.parkWorld)
	if world.GetLoadStatus(ParkStartUp.parkWorld) ~= world.LoadStatus_Loaded then
		return false, "load"
	end
	if prepare then
		prepare(world.GetScript(ParkStartUp.parkWorld))
	end
	world.Activate(ParkStartUp.parkWorld)
	if not world.IsActive(ParkStartUp.parkWorld) then
		return false, "activation"
	end
	return true
end

-- LoadAndActivate for the scenarios of two runs: a park script that loads from a save (its
-- `loadedFrom` names one, as a loading scenario's does) is set up from `save`, and `prepare`, when
-- given, is called with it before its activation. Gives its outcome and whether the park loads
-- from the save.
function ParkStartUp.LoadAndActivateFrom(save, prepare)
	local fromSave
	local ok, failed = ParkStartUp.LoadAndActivate(function(park)
		fromSave = park.loadedFrom ~= nil
		if fromSave then
			park.loadedFrom = save
			if prepare then
				prepare(park)
			end
		end
	end)
	return ok, failed, fromSave
end

-- The entities the park's script makes at their places on the ground, which no save holds, each
-- { prefab, x, z, lift }: the guests' entrance (south) and wander points (east, north, west) on the
-- ring (a world's listed entities stand at the origin), the toilet on the ring's north-west, its
-- door towards the plaza, the stall (a shop without a queue) on the plaza's south-west by the
-- entrance, the point over the plaza's centre the park's environment is captured from, and the
-- fountain at the plaza's centre, and the park's sign beside the entrance. A park loaded from a
-- save makes them again at the same places, so a loaded guest finds the shop it was at by its place.
ParkStartUp.parkEntities = { { 'ParkEntrance', 60, 110, 0 }, { 'WanderPointEast', 70, 120, 0 },
	{ 'WanderPointNorth', 60, 130, 0 }, { 'WanderPointWest', 50, 120, 0 }, { 'ParkToilet', 52, 126, 0 },
	{ 'ParkStall', 55, 113, 0 }, { 'PlazaCapturePoint', 60, 120, 4 }, { 'PlazaFountain', 60, 120, 0 },
	{ 'ParkSign', 64, 111, 0 } }

-- Makes the park's entities at G(x, z, lift), but those whose prefab `except` holds (a set of
-- names; nil leaves none out).
function ParkStartUp.PlaceParkEntities(G, except)
	local TransformQ = TransformQ or require('TransformQ')
	for _, place in ipairs(ParkStartUp.parkEntities) do
		if not (except and except[place[1]]) then
			api.entity.InstantiatePrefab(place[1], nil, nil, TransformQ.Identity:WithPos(G(place[2], place[3], place[4])))
		end
	end
end

-- The place G(x, z, lift) on a loaded park's ground: `lift` metres over the ground at (x, z).
function ParkStartUp.OnLoadedGround(ground)
	local gameterrain = api.world.GetWorldAPIs().gameterrain
	local Vector3 = Vector3 or require('Vector3')
	return function(x, z, lift)
		local h = gameterrain:FindGroundInVerticalLocality(ground, Vector3:new(x, 0, z), 150) or 0
		return Vector3:new(x, h + (lift or 0), z)
	end
end

-- The active park's own scripting interfaces (its script table), which must hold every name
-- given; an error otherwise.
function ParkStartUp.WorldAPIs(...)
	local apis = api.world.GetWorldAPIs()
	local ok = apis ~= nil
	for _, name in ipairs({ ... }) do
		ok = ok and apis[name] ~= nil
	end
	if not ok then
		error("the park world's script interfaces are missing")
	end
	return apis
end

-- The park's autosave: one "prk_auto" save of the game's owner, which the save system writes on the
-- interval of its settings and the application as the run quits. A run that finds such a save
-- writes over the newest; otherwise its first autosave makes one, and the later ones write over it.
ParkStartUp.autosaveType = 'prk_auto'
ParkStartUp.autosaveName = 'Park'
-- Frames the listing of the owner's saves may take.
local kListingFrames = 600

-- The owner's newest save of a type, waiting for the listing over the frames it takes; nil when
-- there is none (or the listing fails).
-- The save interface and the game's owner; nil without either.
local function SavesAndOwner()
	local save, players = api.save, api.player
	local owner = players and players.GetGameOwner()
	if save and owner then
		return save, owner
	end
end

function ParkStartUp.NewestSave(type)
	local save, owner = SavesAndOwner()
	if not save then
		return nil
	end
	for _ = 1, kListingFrames do
		local ok, done, list = save.GetExistingSaves(owner, type, { sort = save.GetExistingSaves_SortMostRecentFirst })
		if not ok then
			return nil
		end
		if done then
			return list and list[1]
		end
		coroutine.yield()
	end
end

-- In the park's coroutine: sets the park's autosave. False without a save system or an owner.
function ParkStartUp.StartAutosave(script)
	local save, owner = SavesAndOwner()
	if not save then
		return false
	end
	local newest = ParkStartUp.NewestSave(ParkStartUp.autosaveType)
	if newest then
		save.SetAutosave(newest)
		return true
	end
	-- The save that the first autosave made becomes the target of the later ones.
	script.autosaveCallback = save.RegisterAutosaveCallback(function(t)
		if t.requesttype == 'Autosave' and not t.exception and t.save then
			save.SetAutosave(t.save)
		end
	end)
	return save.SetNewAutosave(owner, ParkStartUp.autosaveType, { customname = ParkStartUp.autosaveName })
end

-- Frames any one step of a park's load from a save may take before it is given up.
local kLoadStepFrames = 600

-- An entity of the park world's description by its prefab: the prefab manager names each
-- "Prefab <prefab> <n>", n counting the unnamed requests from 1; the first `count` (64) are looked at.
function ParkStartUp.FindWorldEntity(prefab, count)
	for n = 1, count or 64 do
		local id = api.entity.FindEntityByName('Prefab ' .. prefab .. ' ' .. n)
		if id and id ~= 0 then
			return id
		end
	end
end

-- In a coroutine: waits until the entity requests under the token exist; false when they take too
-- long, true at once without a token.
function ParkStartUp.AwaitRequests(token)
	for _ = 1, token ~= nil and kLoadStepFrames or 0 do
		if api.entity.HaveRequestsCompleted(token) then
			return true
		end
		coroutine.yield()
	end
	return token == nil
end

-- In a coroutine, once a save has been read into the park's world: completes its load as a world
-- loading script does: the terrain's and the path system's entities, the terrain as the park's
-- (its boundary shown on it, in the physics world), the crowd on the loaded ground and system, and
-- the network committed on the loaded terrain once the saved carousel (`rideStation`) stands in the
-- path join registry with its gates. `step(name, ok)` hears each step and answers ok;
-- `beforeNetwork(terrain)`, when given, runs just before the network is committed. Answers the
-- terrain and the loaded path system (nil when it is the park's own), or nil at the first failed
-- step.
function ParkStartUp.CompleteSavedParkLoad(apis, step, rideStation, beforeNetwork)
	local Find = ParkStartUp.FindWorldEntity
	if not step('terrain', ParkStartUp.AwaitRequests(apis.voxelterrain:CompleteWorldSerialisationLoad())) then
		return nil
	end
	local paths = apis.paths
	if not step('path system', ParkStartUp.AwaitRequests(paths:CompletePathSystemEntityLoad())) then
		return nil
	end
	local terrain = Find('ParkTerrain')
	if not step('terrain found', terrain ~= nil) then
		return nil
	end
	apis.park:SetVoxelTerrainEntityID(terrain)
	apis.park:SetShowParkBoundary(true)
	local physics = Find('ParkPhysicsWorld')
	if physics then
		apis.voxelterrain:AddTerrainToPhysicsWorld(physics, terrain)
	end
	-- The save's system is made under the name of its prefab, the park's own as a world entity.
	local loaded = api.entity.FindEntityByName('PathSystem')
	if loaded == paths:GetPrimaryPathSystemEntityID() then
		loaded = nil
	end
	local crowd = api.crowdsimulation
	if crowd and loaded then
		crowd.SetVoxelTerrain(terrain)
		crowd.SetPathSystem(loaded)
	end
	for _ = 1, 300 do
		local ride = Find(rideStation, 1024)
		local group = ride and paths:GetPathJoinPartGroupIDFromEntityID(ride)
		if group and group ~= -1 then
			break
		end
		coroutine.yield()
	end
	if beforeNetwork then
		beforeNetwork(terrain)
	end
	if not step('network', ParkStartUp.AwaitRequests(paths:CompleteWorldSerialisationLoad(terrain))) then
		return nil
	end
	return terrain, loaded
end

-- The park world's own script.
function ParkStartUp.ParkScript()
	return api.world.GetScript(ParkStartUp.parkWorld)
end

-- Starts `script.parkFlow`, the coroutine that brings the park up by calling `bringUp`.
function ParkStartUp.Start(script, bringUp)
	script.parkFlow = coroutine.create(bringUp)
end

-- Whether the park is the world the interfaces act on: once a quit has taken the park out of the
-- active world, its script is not ticked again.
function ParkStartUp.ParkIsCurrent()
	return api.world.GetCurrent() == string.lower(ParkStartUp.parkWorld)
end

-- The game's interface scripts (UI.GameInterface, the top bar's among them): started at the game
-- script's first frame, advanced once a frame, stopped with the script (`script.interface`).
function ParkStartUp.StartInterface(script)
	if script.interfaceTried then
		return script.interface
	end
	script.interfaceTried = true
	local ok, GameInterface = pcall(require, 'UI.GameInterface')
	script.interface = ok and GameInterface and GameInterface.Start(script) or nil
	return script.interface
end

function ParkStartUp.PrepareInterfaceToShutdown(script)
	if script.interface then
		script.interface:PrepareToShutdown()
	end
end

function ParkStartUp.StopInterface(script)
	if script.interface then
		script.interface:Shutdown()
		script.interface = nil
	end
end

-- One frame of a game script: counts it in `script.frames`, advances its interface, ticks
-- `script.park` when it has a Tick and the park is the current world, and resumes the park's
-- coroutine while it is suspended; an error in it ends the coroutine and is raised.
function ParkStartUp.Advance(script)
	script.frames = script.frames + 1
	local interface = ParkStartUp.StartInterface(script)
	if interface then
		interface:Advance()
	end
	if script.park and script.park.Tick and ParkStartUp.ParkIsCurrent() then
		script.park:Tick()
	end
	if script.parkFlow and coroutine.status(script.parkFlow) == 'suspended' then
		local ok, e = coroutine.resume(script.parkFlow)
		if not ok then
			script.parkFlow = nil
			error(e)
		end
	end
end

return ParkStartUp
