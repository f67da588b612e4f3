-- Worlds.Park as the self-check scenario has it: in place of the park's own script. Its Load runs
-- as a coroutine over the load's frames. On activation it sets the park's bounds and opens the
-- park, makes the park's path system the primary one and commits a change list on it through the
-- undo system, lays a path network (a ring filled into a plaza, a dead end and a raised curve; the
-- fill undone and redone, a junction and a delete-and-join committed and undone), reads the
-- park's state back and prints it (ScenarioPrint, the scenario main script's), keeps a save client
-- of its own and asks for a world save, whose outcome it takes when deactivated. It also makes
-- three entities under one completion token (from a components table, from the content's
-- ParkBoundaryBox prefab and from a prefab it compiles), which AwaitEntities waits for and finds
-- again by their paths, then starts timers, sleeps, pauses "World" and holds a half-speed scaler
-- for a moment, draws from a seeded stream and sends one telemetry event. Once its entities are
-- there it queries the park's scenery through api.spatial, hangs a hat on a walker keeping the hat
-- where it is (and sees the cycle back refused), and walks the walker through two sphere zones and
-- a box zone, one step a frame. It also draws a hill on the park's ground through its terrain
-- editor, previews and commits it through the undo system and undoes it again, noting the ground
-- height at the hill's top at each stage, and edits the park's scenery through the editors. Its
-- report methods give what each step did; the main script prints them.
local ParkWorld = {}

local kSavePath = '\\UserSaveGames\\ParkWorld.sav'

-- What the script keeps of one park: the module table outlives the world, so a park loaded again
-- in the same run starts from nothing (no compiled prefab of the last park, its save client and
-- paths to make again).
local function ForgetPark(self)
	for k, v in pairs(self) do
		if type(v) ~= 'function' then
			self[k] = nil
		end
	end
end

function ParkWorld:Load(loader)
	ForgetPark(self)
	self.loadedName = loader:GetWorldName()
	coroutine.yield()
	self.loaded = true
end

-- An entity of the world's description: the prefab manager names each "Prefab <prefab> <n>", n
-- counting the unnamed requests from 1; the description makes few, so the first 64 are looked at.
local function FindWorldEntity(prefab)
	for n = 1, 64 do
		local id = api.entity.FindEntityByName('Prefab ' .. prefab .. ' ' .. n)
		if id and id ~= 0 then
			return id
		end
	end
end

function ParkWorld:Activate()
	self.active = true
	local apis = api.world.GetWorldAPIs()
	-- Without the world's interfaces (a world without its game script set) there is nothing to
	-- set up.
	if not apis then
		return
	end
	local Vector3 = Vector3 or require('Vector3')
	local park = apis.park
	local centre, halfSize = Vector3:new(0, 10, 0), Vector3:new(200, 50, 200)
	park:SetParkBoundary(centre, halfSize)
	local position, extent = park:GetParkBoundary()
	assert(position == centre and extent == halfSize, 'the park bounds read back differ')
	self.bounds = { position = position, extent = extent }
	-- The boundary is shown, its strips drawn on the park's own ground.
	local terrain = FindWorldEntity('ParkTerrain')
	if terrain then
		park:SetVoxelTerrainEntityID(terrain)
		park:SetShowParkBoundary(true)
		local physics = FindWorldEntity('ParkPhysicsWorld')
		if physics then
			apis.voxelterrain:AddTerrainToPhysicsWorld(physics, terrain)
		end
	end
	park:SetParkOpenForGuests(true)
	assert(park:IsParkOpenForGuests(), 'the park did not open')
	self:UseSceneGraph(apis, terrain)
	self:SetUpPaths(apis)
	local hour, minute, proportion = park:GetTimeOfDay()
	local year, month, day = park:GetYearMonthDate()
	self.read = {
		cash = apis.money:GetCash(),
		hour = hour, minute = minute, proportion = proportion,
		year = year, month = month, day = day,
		rating = park:GetParkRating(),
	}
	local print = ScenarioPrint or function() end
	local r, name = self.read, self.loadedName or 'Park'
	print(string.format('Park %s, its script read: cash %d, %02d:%02d (day %.6f), year %d month %d day %d, rating %d',
		name, r.cash, r.hour, r.minute, r.proportion, r.year, r.month, r.day, r.rating))
	print(string.format('Park %s: its script read bounds %.1f %.1f %.1f half %.1f %.1f %.1f', name, Vector3.X(position),
		Vector3.Y(position), Vector3.Z(position), Vector3.X(extent), Vector3.Y(extent), Vector3.Z(extent)))

	local saves = apis.worldserialisation
	if not self.saveClient then
		saves:RegisterWorldSerialisationClient('Worlds.Park', 1,
			function(t) t.read = self.read end,
			function(t) self.loadedRead = t.read return true end)
		self.saveClient = true
	end
	saves:RequestSaveWorldToFile(kSavePath)
	-- The park's placed pieces: the placement parts' passes make their entities from the pieces'
	-- prefabs over the next frames.
	self.piecesLoaded = saves:LoadWorldFromFile('ParkPieces.sav')
	self:ListenForMessages()
	self:MakeEntities()
	self:StartActivationTimer()
end

-- The interface colours (slots 0 and 3 by call, slot 1 from a parameter table) and the terrain
-- hidden through the scene graph's script class; the render line reports what its render side
-- applied.
function ParkWorld:UseSceneGraph(apis, terrain)
	local scenegraph = apis.scenegraph
	if not scenegraph then
		return
	end
	scenegraph:SetUIColour(255, 128, 0, 255, 0)
	scenegraph:SetUIColour(10, 20, 30, 40, 3)
	scenegraph:SetParameters({ View = { Bindings = { UIColour1 = { type = 'colour', value = { 1, 2, 3 } } } } })
	local ok, err = pcall(function() scenegraph:SetHidden(terrain, true, true) end)
	local print = ScenarioPrint or function() end
	print('Park scene graph: ' .. (ok and 'the terrain is hidden' or tostring(err)))
end

-- A timer set while the park activates (it is not the active world yet) fires once, in the park.
function ParkWorld:StartActivationTimer()
	local fired = {}
	self.activationTimer = fired
	api.time.SetTimer(function()
		fired[#fired + 1] = tostring(api.world.GetCurrent())
		return false
	end, 0)
end

function ParkWorld:ActivationReport()
	local fired = self.activationTimer or {}
	return string.format('the timer set at activation fired %d time(s), in %s; its TestMessage receiver ran in %s',
		#fired, table.concat(fired, ','), tostring(self.seen and self.seen.testWorld))
end

-- Receivers for the entity messages of what this script makes, for its own TestMessage and for a
-- trigger it fires; what they got goes into the report.
function ParkWorld:ListenForMessages()
	local messaging = api.messaging
	local seen = { added = {}, removed = {} }
	self.seen = seen
	local function frame() return self.frame or 0 end
	messaging.RegisterReceiver(messaging.MsgType_ComponentsAddedToEntitiesMessage, function(t)
		for _, m in ipairs(t) do
			for _, ids in pairs(m.tEntitiesPerComponent or {}) do
				for _, id in ipairs(ids) do seen.added[id] = true end
			end
		end
	end)
	messaging.RegisterReceiver(messaging.MsgType_EntitiesAboutToBeDestroyedMessage, function(t)
		for _, m in ipairs(t) do
			for _, id in ipairs(m.tEntities or {}) do seen.removed[#seen.removed + 1] = id end
		end
	end)
	-- The park's ticks count the application frames since the clock work started: the TestMessage
	-- is due at the first delivery after its submission, before the park's next tick.
	messaging.RegisterReceiver(messaging.MsgType_TestMessage, function(t)
		seen.testWorld = tostring(api.world.GetCurrent())
		seen.test = t[1].int .. ' ' .. t[1].string .. '@' .. (self.ticks or 0)
			.. (self.testSubmitted == nil and ' within the submission' or '')
	end)
	messaging.RegisterTriggerInput(1, 'ParkOpen', function() seen.trigger = 'ParkOpen@' .. frame() end)
end

-- Preview and commit an empty change list, checkpoint, undo and redo; each token's state as
-- returned.
function ParkWorld:RunUndoSequence()
	local undo = api.undo
	local list = undo.CreateChangeList()
	local tokens = {
		preview = undo.PreviewChangeList(list),
		commit = undo.CommitPreview(),
	}
	undo.Checkpoint({ step = 'park' })
	tokens.undo = undo.Undo()
	tokens.redo = undo.Redo()
	local parts = {}
	for _, key in ipairs({ 'preview', 'commit', 'undo', 'redo' }) do
		local token = tokens[key]
		parts[#parts + 1] = key .. '=' .. (token == nil and 'nil' or tostring(undo.IsOperationComplete(token)))
	end
	self.undoReport = table.concat(parts, ',')
end

function ParkWorld:MakeEntities()
	local entity = api.entity
	local token = entity.CreateRequestCompletionToken()
	local made = {}
	local Vector3 = Vector3 or require('Vector3')
	local Quaternion = Quaternion or require('Quaternion')
	made.holder = entity.CreateEntity({ { name = 'Transform',
		tParams = { Position = Vector3:new(0, 0, 0), Rotation = Quaternion.Identity } },
		{ name = 'EntityName', tParams = { Name = 'ScriptHolder' } } }, token)
	made.box = entity.InstantiatePrefab('ParkBoundaryBox', 'ScriptBox', token, nil, nil, nil,
		{ HalfSize = Vector3:new(1, 2, 3) })
	-- A world without the Transform spec (a bare test world) compiles nothing: no marker then.
	self.compiled = self.compiled or entity.CompilePrefab({ Components = { Transform = {} } }, 'ScriptMarker')
	if self.compiled then
		made.marker = entity.InstantiatePrefab(self.compiled, 'ScriptMarker1', token)
	end
	-- The walker starts west of its zones; its hat floats 2 m above it until it is hung on it.
	made.walker = entity.CreateEntity({ { name = 'Transform',
		tParams = { Position = Vector3:new(-40, 0, 0), Rotation = Quaternion.Identity } },
		{ name = 'EntityName', tParams = { Name = 'Walker' } } }, token)
	made.hat = entity.CreateEntity({ { name = 'Transform',
		tParams = { Position = Vector3:new(-40, 2, 0), Rotation = Quaternion.Identity } },
		{ name = 'EntityName', tParams = { Name = 'WalkerHat' } } }, token)
	-- Made last and removed once found, so its removal reaches the receivers.
	made.temporary = entity.CreateEntity({ { name = 'Transform',
		tParams = { Position = Vector3:new(0, 0, 0), Rotation = Quaternion.Identity } } }, token)
	self.token, self.made, self.found = token, made, nil
end

-- In a coroutine: yields until the entities are made, then finds each again by its path.
function ParkWorld:AwaitEntities()
	local entity = api.entity
	while not entity.HaveRequestsCompleted(self.token) do
		coroutine.yield()
	end
	local found = {}
	for _, key in ipairs({ 'holder', 'box', 'marker' }) do
		local id = self.made[key] or 0
		local name = entity.GetEntityName(id)
		local path = entity.GetEntityPath(id)
		found[#found + 1] = { key = key, id = id, name = name or '', path = path,
			byPath = name and entity.FindEntityByName(path) or 0 }
	end
	self.found = found
	entity.DestroyEntity(self.made.temporary)
	self:StartClockWork()
	self:StartSceneWork()
	api.messaging.SubmitMessage(api.messaging.MsgType_TestMessage, 42, 0, 'park')
	self.testSubmitted = self.ticks
	api.messaging.SubmitTrigger(1, 'ParkOpen')
	self:RunUndoSequence()
	self:TryInterface()
	self:StartTerrainStroke()
	self:StartSceneryEdit()
end

-- Where the hill goes: the build's height map puts the ground near y = -31 there (the brush reaches
-- well past that either way); the terrain script class's ground finder says
-- exactly.
local kHill = { x = 20, z = -30, y = -31, radius = 8, strength = 1 }

function ParkWorld:StartTerrainStroke()
	local apis = api.world.GetWorldAPIs()
	local terrain = apis and apis.gameterrain
	local id = FindWorldEntity('ParkTerrain')
	if not (terrain and id) then
		self.strokeReport = 'no terrain editor'
		return
	end
	self.stroke = coroutine.create(function() self:StrokeHill(terrain, id) end)
end

-- In a coroutine: yields until the undo step of the token has completed.
local function await(token)
	while token ~= nil and not api.undo.IsOperationComplete(token) do
		coroutine.yield()
	end
end

-- In a coroutine (resumed by Tick): one undo step at a time, each awaited.
function ParkWorld:StrokeHill(terrain, id)
	local undo = api.undo
	local Vector3 = Vector3 or require('Vector3')
	local function ground()
		local h = terrain:FindGroundInVerticalLocality(id, Vector3:new(kHill.x, kHill.y + 20, kHill.z), 40)
		return h and string.format('%.2f', h) or 'none'
	end
	local heights = { before = ground() }
	local top = terrain:FindGroundInVerticalLocality(id, Vector3:new(kHill.x, kHill.y + 20, kHill.z), 40) or kHill.y
	terrain:BeginChangeList(id)
	terrain:AddDrawWithTestBrushToChangeList(id, Vector3:new(kHill.x, top, kHill.z), kHill.radius, kHill.strength)
	local edit = undo.CreateChangeList()
	terrain:EndChangeList(id, edit)
	await(undo.PreviewChangeList(edit))
	local previewed = undo.CanCommitPreview()
	await(undo.CommitPreview())
	heights.committed = ground()
	undo.Checkpoint({ step = 'hill' })
	await(undo.Undo())
	heights.undone = ground()
	self.strokeReport = string.format('preview committable %s; ground at the top before %s, after the commit %s, after the undo %s',
		tostring(previewed), heights.before, heights.committed, heights.undone)
end

function ParkWorld:StrokeReport()
	return tostring(self.strokeReport or 'unfinished')
end

-- An edit of the park's scenery through api.editors and api.scenery: two blocks placed and moved,
-- grouped, the second stacked on the group's grid, a cash delta, then the whole edit previewed,
-- committed, undone and redone. Each step notes the pieces, the group and the cash.
function ParkWorld:StartSceneryEdit()
	local apis = api.world.GetWorldAPIs()
	local editors = apis and apis.editors
	if not (editors and apis.scenery) then
		self.sceneryReport = 'no editors'
		return
	end
	self.sceneryEdit = coroutine.create(function() self:EditScenery(apis) end)
end

function ParkWorld:EditScenery(apis)
	local undo = api.undo
	local Vector3 = Vector3 or require('Vector3')
	local steps = {}
	local ids, groupID, token = {}, nil, nil
	local function at(p)
		return p and string.format('(%g %g %g)', Vector3.X(p), Vector3.Y(p), Vector3.Z(p)) or 'none'
	end
	-- The pieces and the group as the edit holds them (the edit's own move objects), or as a fresh
	-- hierarchy finds the park (a piece gone gives no move object; the hierarchy is dropped
	-- unpreviewed, so it changes nothing).
	local function note(step, objects, group)
		local probe = not objects and apis.editors:CreateUndoOperationsHierarchy()
		local pieces = {}
		for i = 1, objects and #objects or #ids do
			local o = objects and objects[i] or probe and probe:EditSceneryPart(ids[i])
			pieces[#pieces + 1] = at(o and o:GetPosition())
		end
		local members = group and group:CountMembers() or (groupID and probe and probe:EditGroupContainer(groupID):CountMembers()) or 0
		steps[#steps + 1] = string.format('%s: pieces %s, group %s of %d, cash %s, delta %d', step, table.concat(pieces, ' '),
			tostring(token), members, tostring(apis.money:GetCash()), self.sceneryDelta or 0)
	end
	local edit = apis.editors:CreateUndoOperationsHierarchy()
	local first = edit:CreateNewSceneryPart('SceneryBlock')
	local second = edit:CreateNewSceneryPart('SceneryBlock')
	first:SetPosition(Vector3:new(30, 1, 30))
	second:SetPosition(Vector3:new(34, 1, 30))
	note('placed', { first, second })
	-- Moved: the first takes the second's transform, then steps aside.
	first:SetTransform(second:GetTransform())
	first:SetPosition(Vector3:new(36, 1, 30))
	note('moved', { first, second })
	local group = edit:CreateNewGroupContainer()
	group:AddMember(first)
	group:AddMember(second)
	groupID, token = group:GetPlacementPartID(), group:GetNameToken()
	apis.scenery:TryStackGridObjectVertically(second, group:GetLocalGrid())
	edit:AddCashDelta(-250)
	self.sceneryDelta = edit:GetCashDelta()
	note('grouped', { first, second }, group)
	local list = edit:GetFullUndoChangeList()
	await(undo.PreviewChangeList(list))
	-- Undecided until the pieces' entities are made by the placement pass.
	local committable = undo.CanCommitPreview()
	for _ = 1, 100 do
		if committable ~= nil then
			break
		end
		coroutine.yield()
		committable = undo.CanCommitPreview()
	end
	await(undo.CommitPreview())
	undo.Checkpoint({ step = 'scenery' })
	-- The pieces' placement part ids, through a building part set: each piece adds its own once
	-- its part is in the park.
	local set = apis.scenery:CreateBuildingPartSet()
	first:AddToBuildingPartSet(set)
	second:AddToBuildingPartSet(set)
	for i = 1, set:Count() do
		ids[i] = set:Get(i)
	end
	note('committed')
	await(undo.Undo())
	note('undone')
	await(undo.Redo())
	note('redone')
	self.sceneryToken = token
	self.sceneryReport = string.format('committable %s; %s', tostring(committable), table.concat(steps, '; '))
end

function ParkWorld:SceneryReport()
	return tostring(self.sceneryReport or 'unfinished')
end

-- Timers of each kind on the active park, a sleeper, a seeded random stream and one telemetry
-- event; TimeReport gives what they did, which the application logs.
function ParkWorld:StartClockWork()
	local time = api.time
	local fired = {}
	self.frame, self.fired = 0, fired
	local function note(what) fired[#fired + 1] = what .. '@' .. self.frame end
	-- The scaled clock when the timers are set and at every frame it moved: enough to replay the
	-- timers in a model (nine digits give a float back exactly).
	local totals = { string.format('%.9g', time.GetTotalTime()) }
	self.totals = totals
	self.ticks = 0
	-- A coroutine of its own sleeps on the unscaled clock, pauses "World" for a moment and then
	-- holds the clock at half speed for another; the main script resumes it every frame (Tick),
	-- since no timer fires while the park is paused. The unthrottled ticker counts the frames on
	-- which the scaled clock moved.
	self.sleeper = coroutine.create(function()
		time.SleepUnscaled(0.01)
		self.sleepEnded = self.frame
		time.Pause('World')
		self.pausedRate = time.GetTimeScaleRate('World')
		time.SleepUnscaled(0.002)
		time.Unpause('World')
		local scaler = time.AcquireTimeScaler()
		time.SetTimeScaler(scaler, 0.5)
		self.scaledRate = time.GetTimeScaleRate('World')
		time.SleepUnscaled(0.002)
		time.ReleaseTimeScaler(scaler)
		self.rateAfter = time.GetTimeScaleRate('World')
	end)
	-- Each check of the sleeper's sleeps takes off the last unscaled step: the one it makes at once
	-- here, then one per tick (frame:unscaled step:scaled step), so the run's end of each sleep,
	-- and the pause and the scale on the steps after, can be replayed.
	self.sleepChecks = {}
	self:NoteSleepCheck()
	coroutine.resume(self.sleeper)
	time.SetTimer(function()
		self.frame = self.frame + 1
		totals[#totals + 1] = string.format('%.9g', time.GetTotalTime())
	end, 0, false, true)
	time.SetTimer(function() note('plain') return false end, 0.02)
	local rearms = 0
	time.SetTimer(function()
		rearms = rearms + 1
		note('rearmed' .. rearms)
		return rearms < 3, 0.01
	end, 0.01)
	time.SetTimer(function() note('jittered') return false end, 0.02, true)
	time.SetTimer(function() note('unthrottled') return false end, 0.03, false, true)
	local stream = api.random.Create()
	api.random.Seed(stream, 1)
	local draws = {}
	for i = 1, 3 do
		draws[i] = api.random.Get(stream, 1, 6)
	end
	api.random.Destroy(stream)
	self.draws = table.concat(draws, ',')
	self.telemetry = tostring(api.telemetry.Send('event', 'park_clock', 'timers', 4))
end

local function At(p)
	local Vector3 = Vector3 or require('Vector3')
	return string.format('%g %g %g', Vector3.X(p), Vector3.Y(p), Vector3.Z(p))
end

-- The scenery's spatial shapes (lamps, the themed and the rated scenery, all placed at the park's
-- centre) through each query kind and a few category masks; the hat hung on the walker; the
-- walker's three zones, whose calls are kept in order with where they happened.
function ParkWorld:StartSceneWork()
	local spatial, transform, zones = api.spatial, api.transform, api.zonetrigger
	local Vector3 = Vector3 or require('Vector3')
	local Quaternion = Quaternion or require('Quaternion')
	local TransformQ = TransformQ or require('TransformQ')
	local Transform = Transform or require('Transform')
	local scenery, origin = spatial.Flag_Scenery, Vector3:new(0, 0, 0)
	local around = spatial.SphereQuery(origin, 5, scenery)
	local counts = {}
	local function count(kind, hits) counts[#counts + 1] = kind .. ' ' .. #hits end
	count('AABB', spatial.AABBQuery(Vector3:new(-3, -3, -3), Vector3:new(3, 3, 3), scenery))
	count('Box', spatial.BoxQuery(Vector3:new(1, 1, 1), TransformQ.FromOrPos(Quaternion.Identity, Vector3:new(2.5, 0, 0)), scenery))
	count('Capsule', spatial.CapsuleQuery(Vector3:new(-10, 2.5, 0), Vector3:new(10, 2.5, 0), 0.1, scenery))
	count('Overlap', around[1] and spatial.OverlapQuery(around[1], scenery) or {})
	count('Point', spatial.PointQuery(Vector3:new(1, 0, 0), scenery))
	count('Ray', spatial.RayQuery(Vector3:new(-50, 0.25, 0), Vector3:new(1, 0, 0), scenery))
	count('Sphere', around)
	count('Obstruction', spatial.SphereQuery(origin, 5, spatial.Flag_Obstruction))
	count('GuestDestination', spatial.SphereQuery(origin, 5, spatial.Flag_GuestDestination + 65536))
	count('NoMask', spatial.SphereQuery(origin, 5))
	local low, high = spatial.GetShapeAABB(around[#around] or 0)
	self.queries = table.concat(counts, ', ') .. '; last hit bounds ' .. At(low) .. ' to ' .. At(high)

	local walker, hat = self.made.walker, self.made.hat
	local before = transform.CalculateWorldTransform(hat)
	transform.SetParent(hat, walker, true)
	local after = transform.CalculateWorldTransform(hat)
	transform.SetParent(walker, hat, true)
	-- GetParent gives no value at all for an entity under the root: read as nil.
	local hatParent, walkerParent = (transform.GetParent(hat)), (transform.GetParent(walker))
	self.reparent = string.format('hat parent %s, world %s before, %s after, local %s; walker parent after the cycle %s',
		hatParent == walker and 'walker' or tostring(hatParent), At(before:GetPosition()), At(after:GetPosition()),
		At(transform.GetPosition(hat)), tostring(walkerParent))

	local calls = {}
	self.zoneCalls = calls
	local function track(id, name)
		zones.OnEnterCallback(id, function(p) calls[#calls + 1] = 'enter ' .. name .. ' at ' .. At(p) end)
		zones.OnLeaveCallback(id, function()
			calls[#calls + 1] = 'leave ' .. name .. ' at ' .. At(transform.GetPosition(walker))
		end)
	end
	track(zones.Register('Walker', Vector3:new(-20, 0, 0), 3), 'A')
	track(zones.Register('Walker', Vector3:new(10, 0, 0), 4), 'B')
	track(zones.RegisterOOBB('Walker', Vector3:new(25, 0, 0), Vector3:new(4, 4, 4),
		Transform.FromPosRotY(Vector3:new(25, 0, 0), 0)), 'Box')
	self.walkX = -40
end

-- One step of the walker: moved 4 m east, its position pushed and the zone calls dispatched.
function ParkWorld:Walk()
	if not self.walkX or self.walkX > 40 then
		return
	end
	local Vector3 = Vector3 or require('Vector3')
	local transform = api.transform
	transform.SetPosition(self.made.walker, Vector3:new(self.walkX, 0, 0))
	api.zonetrigger.PushPosition('Walker', transform.GetPosition(self.made.walker))
	api.zonetrigger.DispatchCallbacks()
	self.walkX = self.walkX + 4
	-- Without a world (the park going away) the transform class answers nothing.
	local hat = self.walkX > 40 and transform.CalculateWorldTransform(self.made.hat)
	if hat then
		self.hatAtEnd = At(hat:GetPosition())
	end
end

function ParkWorld:SceneReport()
	return string.format('queries %s; %s; walker %s; hat at the end %s', tostring(self.queries),
		tostring(self.reparent), table.concat(self.zoneCalls or {}, ', '), tostring(self.hatAtEnd))
end

function ParkWorld:NoteSleepCheck()
	local time = api.time
	self.sleepChecks[#self.sleepChecks + 1] = string.format('%d:%.9g:%.9g', self.frame,
		time.GetDeltaTimeUnscaled(), time.GetDeltaTime())
end

-- Called by the main script once per frame.
function ParkWorld:Tick()
	self.ticks = (self.ticks or 0) + 1
	if self.sleeper and coroutine.status(self.sleeper) == 'suspended' then
		self:NoteSleepCheck()
		assert(coroutine.resume(self.sleeper))
	end
	if self.stroke and coroutine.status(self.stroke) == 'suspended' then
		local ok, e = coroutine.resume(self.stroke)
		if not ok then
			self.strokeReport = 'failed: ' .. tostring(e)
		end
	elseif self.sceneryEdit and coroutine.status(self.sceneryEdit) == 'suspended' then
		-- After the terrain stroke: one edit goes through the undo system at a time.
		local ok, e = coroutine.resume(self.sceneryEdit)
		if not ok then
			self.sceneryReport = 'failed: ' .. tostring(e)
		end
	elseif self.pathTool and coroutine.status(self.pathTool) == 'suspended' then
		local ok, e = coroutine.resume(self.pathTool)
		if not ok then
			self.pathToolReport = { failed = 'failed: ' .. tostring(e) }
		end
	end
	self:Walk()
end

function ParkWorld:MessageReport()
	local seen = self.seen or { added = {}, removed = {} }
	local ids = {}
	for _, key in ipairs({ 'holder', 'box', 'marker' }) do
		local id = self.made and self.made[key]
		ids[#ids + 1] = key .. (id and seen.added[id] and ' received' or ' missing')
	end
	local removed = 'nothing'
	for _, id in ipairs(seen.removed) do
		if self.made and id == self.made.temporary then removed = 'the temporary entity' end
	end
	return string.format('entities %s; removed %s; TestMessage submitted at tick %s, received %s; trigger %s; undo %s',
		table.concat(ids, ','), removed, tostring(self.testSubmitted), tostring(seen.test),
		tostring(seen.trigger), tostring(self.undoReport))
end

function ParkWorld:TimeReport()
	return string.format('clocks %.3f s scaled, %.3f s unscaled; timers fired %s; sleep ended at frame %s; '
		.. 'sleep checks %s; World rate paused %s, scaled %s, after %s; stream %s; telemetry %s',
		api.time.GetTotalTime(), api.time.GetTotalTimeUnscaled(), table.concat(self.fired or {}, ','),
		tostring(self.sleepEnded), table.concat(self.sleepChecks or {}, ','), tostring(self.pausedRate),
		tostring(self.scaledRate), tostring(self.rateAfter), tostring(self.draws), tostring(self.telemetry))
end

-- The scaled clock's seconds when the timers were set, then at each frame it moved.
function ParkWorld:ClockTotals()
	return table.concat(self.totals or {}, ',')
end

-- The standard path, read from its "StandardPath" resource when the paths are set up.
local kStandardPath

-- The path type table of a path resource; nil without it.
local function PathTypeOf(paths, resource)
	local r = paths:GetPathResourceData(resource)
	return r and {
		bQueue = r.bQueue, bCanInheritMaterial = r.bCanInheritMaterial, sTypeName = r.sPathTypeName,
		sMaterialName = r.sPathMaterialName, sGroundExtrusionName = r.sGroundedExtrusionName,
		sElevatedExtrusionName = r.sElevatedExtrusionName, sPathSupportName = r.sPathSupportName,
	}
end

-- The park's path network: its system becomes the saved (primary) one, and an edit's change list
-- carries a path change list through preview and commit, as the path tools hand theirs over.
function ParkWorld:SetUpPaths(apis)
	local paths = apis.paths
	if self.pathSystem or not paths then
		return
	end
	local id = FindWorldEntity('PathSystem')
	kStandardPath = PathTypeOf(paths, 'StandardPath')
	if not (id and kStandardPath) then
		return
	end
	paths:SetPrimaryPathSystemEntityID(id)
	assert(paths:GetPrimaryPathSystemEntityID() == id, 'the primary path system reads back different')
	-- Grounded parts are painted on the park terrain's decal set.
	local terrain = FindWorldEntity('ParkTerrain')
	if terrain then
		paths:SetVoxelTerrainForPathSystem(id, terrain)
	end
	-- The crowd takes the ground and the path system before the first part is committed, as the
	-- park's own world script wires it.
	local crowd = api.crowdsimulation
	if crowd and terrain then
		crowd.SetVoxelTerrain(terrain)
		crowd.SetPathSystem(id)
	end
	self.pathSystem = id
	self.pathGround = self:PathGroundFinder(apis, terrain)
	local undo = api.undo
	local pathChanges = paths:CreateChangeList(id)
	local edit = undo.CreateChangeList()
	pathChanges:AddToGeneralChangeList(edit)
	assert(pathChanges:CanCommit(), 'an empty path change list cannot be committed')
	if undo.IsOperationComplete(undo.PreviewChangeList(edit)) and undo.CanCommitPreview() then
		self.pathsCommitted = undo.IsOperationComplete(undo.CommitPreview())
	end
	self:LayPathNetwork(paths, id)
	self:DeleteAndJoin(paths, apis.patheditoperations, id)
	self.pathTool = coroutine.create(function() self:UsePathTool(paths, apis.patheditoperations, id) end)
end

-- Path points on the park's hills: (x, z) at the terrain's ground there plus a lift (0 where the
-- terrain script class has no ground finder). Grounded parts are laid a little above the ground:
-- the path system's own ground search puts them on it.
local kPathLift = 0.4

function ParkWorld:PathGroundFinder(apis, terrain)
	local gameterrain = apis.gameterrain
	local Vector3 = Vector3 or require('Vector3')
	return function(x, z, lift)
		local h = terrain and gameterrain:FindGroundInVerticalLocality(terrain, Vector3:new(x, 0, z), 150) or 0
		return Vector3:new(x, h + (lift or kPathLift), z)
	end
end


-- Commits a path change list through the undo system; true when it went in.
local function CommitPathChanges(pathChanges)
	local undo = api.undo
	local edit = undo.CreateChangeList()
	pathChanges:AddToGeneralChangeList(edit)
	if not (undo.IsOperationComplete(undo.PreviewChangeList(edit)) and undo.CanCommitPreview()) then
		return false
	end
	local done = undo.IsOperationComplete(undo.CommitPreview())
	undo.Checkpoint({ step = 'paths' })
	return done
end

-- A ring of four grounded quarter arcs, a dead-end tile, a grounded walk and a raised curve,
-- committed; the ring then filled into a plaza, and that edit undone and redone. The grounded
-- parts are laid above the ground (G's lift): the path system's ground search puts them on it.
function ParkWorld:LayPathNetwork(paths, id)
	local Vector3 = Vector3 or require('Vector3')
	local function V(x, y, z) return Vector3:new(x, y, z) end
	local G = self.pathGround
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
	-- A straight walk north of the ring, up the slope (its ends nearly 7 m apart in height).
	local walk = paths:CreateSegmentCurve(kStandardPath, G(cx - 10, cz + 17), G(cx + 20, cz + 17),
		V(-1, 0, 0), V(1, 0, 0), 3, 3, true, true)
	local laid = paths:CreateChangeList(id)
	laid:AddPathParts(ring)
	laid:AddPathParts({ deadEnd, raised, walk })
	self.pathsLaid = CommitPathChanges(laid)
	self.deadEnd = deadEnd
	self:MakeRingJunction(paths, id, ring[1], G(cx + 13 * math.cos(math.pi / 4), cz + 13 * math.sin(math.pi / 4)))
	-- The shipped park's environment capture point over the plaza's centre.
	local TransformQ = TransformQ or require('TransformQ')
	api.entity.InstantiatePrefab('PlazaCapturePoint', nil, nil, TransformQ.Identity:WithPos(G(cx, cz, 4)))
	local fillChanges = paths:CreateChangeList(id)
	local filled, fill = paths:TryCreatePlazaFill(fillChanges, ring[1], G(cx, cz))
	if not filled then
		return
	end
	fillChanges:RemovePathParts(fill.tRemoved)
	fillChanges:AddPathParts(fill.tAdded)
	self.pathsFilled = CommitPathChanges(fillChanges)
	local undo = api.undo
	self.pathsUndone = undo.IsOperationComplete(undo.Undo())
	self.pathsRedone = undo.IsOperationComplete(undo.Redo())
end

-- A junction on the ring: as the path tool does, the arc is first cut into short pieces; the
-- pointed piece takes a third end on its outer side (merging the pieces the arm needs), a new
-- segment leads away from that end, and the edit is committed through the undo system and undone.
-- JunctionReport gives the junction's ends and whether the new segment is committed at each step.
function ParkWorld:MakeRingJunction(paths, id, arc, at)
	local undo = api.undo
	local report = {}
	self.junction = report
	local list = paths:CreateChangeList(id)
	local pieces = paths:CreateSegmentedReplacement(id, arc, 0)
	list:RemovePathParts({ arc })
	list:AddPathParts(pieces)
	local ok, r = paths:TryCreateJunctionOnPart(list, pieces[(#pieces + 1) // 2], at, 3)
	if not ok then
		report.failed = 'no junction'
		return
	end
	local j, e = r.junction, r.junctionEnd
	local hub
	for _, part in ipairs(r.tAdded) do
		if part:NumEnds() > 2 then hub = part end
	end
	report.ends = hub:NumEnds()
	-- The new end's turn from each other end of the hub, in radians.
	local Vector3 = Vector3 or require('Vector3')
	local function Dot(a, b) return Vector3.X(a) * Vector3.X(b) + Vector3.Y(a) * Vector3.Y(b) + Vector3.Z(a) * Vector3.Z(b) end
	local newDir = j:EndDir(e)
	local turns = {}
	for k = 0, hub:NumEnds() - 1 do
		local d = hub:EndDir(k)
		if Dot(d, newDir) < 0.9999 then
			turns[#turns + 1] = string.format('%.2f', math.acos(math.max(-1, math.min(1, Dot(d, newDir)))))
		end
	end
	report.turns = table.concat(turns, ', ')
	local p = j:EndPos(e)
	local x, y, z = Vector3.X(newDir), Vector3.Y(newDir), Vector3.Z(newDir)
	local far = self.pathGround(Vector3.X(p) + 4 * x, Vector3.Z(p) + 4 * z)
	local lead = paths:CreateSegmentCurve(kStandardPath, p, far, Vector3:new(-x, -y, -z), newDir, 3, 3, true, true)
	list:RemovePathParts(r.tRemoved)
	list:AddPathParts(r.tAdded)
	list:AddPathParts({ lead })
	report.before = paths:IsCommittedPart(id, lead)
	report.committed = CommitPathChanges(list)
	report.after = paths:IsCommittedPart(id, lead)
	report.undone = undo.IsOperationComplete(undo.Undo())
	report.afterUndo = paths:IsCommittedPart(id, lead)
end

-- Away from the ring: a run with a junction and a short arm, and two dead ends 0.05 apart, laid
-- and committed. The arm next to the junction is deleted (the junction is repaired into a
-- two-ended piece) and the two free ends are joined; that edit is committed through the undo
-- system and undone, and so is the laying. DeleteJoinReport gives the affected parts and whether
-- the arm is committed at each step.
function ParkWorld:DeleteAndJoin(paths, ops, id)
	if not ops then
		return
	end
	local Vector3 = Vector3 or require('Vector3')
	local function V(x, y, z) return Vector3:new(x, y, z) end
	local undo = api.undo
	local report = {}
	self.deleteJoin = report
	local G = self.pathGround
	local run = paths:CreateSegmentCurve(kStandardPath, G(120, 20), G(130, 20), V(-1, 0, 0), V(1, 0, 0), 3, 3, true, true)
	local left = paths:CreateSegmentCurve(kStandardPath, G(140, 20), G(144, 20), V(-1, 0, 0), V(1, 0, 0), 3, 3, true, true)
	local right = paths:CreateSegmentCurve(kStandardPath, G(144.05, 20), G(148, 20), V(-1, 0, 0), V(1, 0, 0), 3, 3, true, true)
	local laid = paths:CreateChangeList(id)
	laid:AddPathParts({ run, left, right })
	local ok, r = paths:TryCreateJunctionOnPart(laid, run, G(125, 22), 3)
	if not ok then
		report.failed = 'no junction'
		return
	end
	local j, e = r.junction, r.junctionEnd
	local p, d = j:EndPos(e), j:EndDir(e)
	local arm = paths:CreateSegmentCurve(kStandardPath, p, G(Vector3.X(p), Vector3.Z(p) + 4), V(0, 0, -1), d, 3, 3, true, true)
	laid:RemovePathParts(r.tRemoved)
	laid:AddPathParts(r.tAdded)
	laid:AddPathParts({ arm })
	report.laid = CommitPathChanges(laid)
	report.before = paths:IsCommittedPart(id, arm)
	local deleted = ops:DeletePart(paths:CreateChangeList(id), arm)
	report.deleted = deleted.bSuccess
	local ends = {}
	for _, part in ipairs(deleted.tAffectedNewEndParts) do
		ends[#ends + 1] = tostring(part:NumEnds())
	end
	report.affected = #deleted.tAffectedNewEndParts
	report.affectedEnds = table.concat(ends, ',')
	local joined = ops:JoinCloseNewJunctionsTogether(deleted.outputChangelist, left, 1, right, 0)
	report.joined = joined.bSuccess
	local m = joined.joinFromPart and joined.joinFromPart:EndPos(joined.joinFromEnd)
	report.meet = m and string.format('%.3f', Vector3.X(m)) or 'nil'
	report.committed = CommitPathChanges(joined.outputChangelist)
	report.after = paths:IsCommittedPart(id, arm)
	report.undone = undo.IsOperationComplete(undo.Undo())
	report.afterUndo = paths:IsCommittedPart(id, arm)
	-- The laying goes too: the park keeps the network it had.
	undo.IsOperationComplete(undo.Undo())
end

-- The path tool on the park's dead end, as a player uses it: the dead end picked by a ray from
-- above once its spatial entries exist, the tool's settings stored in the path system and read
-- back, a segment led out of the free end into the free end of a walk laid a little ahead of it,
-- committed through the undo system and undone. PathToolReport tells whether the parts are committed at each step.
function ParkWorld:UsePathTool(paths, ops, id)
	local report = {}
	self.pathToolReport = report
	local deadEnd = self.deadEnd
	if not (ops and deadEnd) then
		report.failed = 'no dead end'
		return
	end
	local Vector3 = Vector3 or require('Vector3')
	local X, Y, Z = Vector3.X, Vector3.Y, Vector3.Z
	local function V(x, y, z) return Vector3:new(x, y, z) end
	local c = deadEnd:Centre()
	local picked
	for _ = 1, 60 do
		picked = paths:GetPathPartFromRay(V(X(c), Y(c) + 20, Z(c)), V(0, -1, 0))
		if picked then
			break
		end
		coroutine.yield()
	end
	report.picked = picked ~= nil and picked == deadEnd
	if not report.picked then
		return
	end
	-- The tool's context table: value objects that keep what they are given.
	local function Value(v)
		return { v = v, GetValue = function(o) return o.v end, SetValue = function(o, x) o.v = x end }
	end
	local function Context(length)
		local width = Value(3)
		width.lo, width.hi = 2, 8
		width.GetMin = function(o) return o.lo end
		width.GetMax = function(o) return o.hi end
		width.ChangeRange = function(o, lo, hi) o.lo, o.hi = lo, hi end
		local len = Value(length)
		len.bFixed = false
		return { GetPartInfo = function() return kStandardPath end, nLength = len, nSteps = Value(2),
			nSlope = Value(0), nWidth = width, nAngleSnap = Value(0), bAngleSnapEnabled = false, bRelativeSnap = true,
			bKeepCurve = true, bFollowCam = true, bFollowRot = false, tPathPartInfo = {} }
	end
	local context = Context(6)
	paths:UpdatePathEditContext(id, context)
	local back = Context(0)
	ops:FillLuaEditorContextFromPathSytem(id, back)
	report.kept = back.nLength.v == 6 and back.bFixed == false and back.nWidth.hi == 8 and
		back.tPathPartInfo.sPathTypeName == kStandardPath.sTypeName
	-- A walk on along the dead end's way, its near end 4 m ahead of the dead end's free end.
	local e, d = picked:EndPos(0), picked:EndDir(0)
	local dx, dz = X(d), Z(d)
	local G = self.pathGround
	local walk = paths:CreateSegmentCurve(kStandardPath, G(X(e) + 4 * dx, Z(e) + 4 * dz),
		G(X(e) + 12 * dx, Z(e) + 12 * dz), V(-dx, 0, -dz), V(dx, 0, dz), 3, 3, true, true)
	local list = paths:CreateChangeList(id)
	list:AddPathParts({ walk })
	local r = ops:AddLeadingSegment(context, list, picked, 0)
	report.led = r.bSuccess
	report.joined = r.joinIntoPart ~= nil
	report.kept = report.kept and #list:GetAddedPathParts() == 1 and #list:GetRemovedPathParts() == 0
	local added = r.outputChangelist:GetAddedPathParts()
	local function committed()
		local n = 0
		for _, part in ipairs(added) do
			if paths:IsCommittedPart(id, part) then n = n + 1 end
		end
		return n
	end
	report.added = #added
	report.before = committed()
	-- Through the undo system as the tool does, each step awaited.
	local undo = api.undo
	local edit = undo.CreateChangeList()
	r.outputChangelist:AddToGeneralChangeList(edit)
	local previewed = undo.PreviewChangeList(edit)
	await(previewed)
	report.committed = undo.CanCommitPreview() == true
	if report.committed then
		await(undo.CommitPreview())
		undo.Checkpoint({ step = 'path tool' })
	else
		await(undo.CancelPreview())
	end
	report.after = committed()
	report.deadEndAfter = paths:IsCommittedPart(id, deadEnd)
	-- Only this edit is undone: a refused commit leaves the earlier ones alone.
	if report.committed then
		await(undo.Undo())
		report.undone = true
	end
	report.afterUndo = committed()
	report.deadEndAfterUndo = paths:IsCommittedPart(id, deadEnd)
end

function ParkWorld:PathToolReport()
	local r = self.pathToolReport
	if not r then return 'unfinished' end
	if r.failed then return r.failed end
	if not r.picked then return 'the ray picked no dead end' end
	return string.format('picked the dead end true; context kept %s; led %s, joined into a part %s; '
		.. 'committed %s, undone %s; of %d added parts %d committed before, %d after the commit, %d after the undo; '
		.. 'the dead end committed %s after the commit, %s after the undo', tostring(r.kept), tostring(r.led),
		tostring(r.joined), tostring(r.committed), tostring(r.undone), r.added, r.before, r.after, r.afterUndo,
		tostring(r.deadEndAfter), tostring(r.deadEndAfterUndo))
end

function ParkWorld:DeleteJoinReport()
	local r = self.deleteJoin
	if not r then return nil end
	if r.failed then return r.failed end
	return string.format('laid %s; deleted %s, affected parts %d with ends %s; joined %s, ends meet at x %s; '
		.. 'committed %s, undone %s; the arm committed %s before, %s after the commit, %s after the undo', tostring(r.laid),
		tostring(r.deleted), r.affected, r.affectedEnds, tostring(r.joined), r.meet, tostring(r.committed),
		tostring(r.undone), tostring(r.before), tostring(r.after), tostring(r.afterUndo))
end

function ParkWorld:JunctionReport()
	local r = self.junction
	if not r then return nil end
	if r.failed then return r.failed end
	return string.format('ends %d, the new end turned %s rad from the others; committed %s, undone %s; '
		.. 'the new segment committed %s before, %s after the commit, %s after the undo', r.ends, r.turns, tostring(r.committed),
		tostring(r.undone), tostring(r.before), tostring(r.after), tostring(r.afterUndo))
end

function ParkWorld:Deactivate()
	self.active = false
	local apis = api.world.GetWorldAPIs()
	if apis then
		self.saveDone, self.saveSucceeded, self.saveError = apis.worldserialisation:HasSaveWorldToFileCompleted()
	end
end

function ParkWorld:Unload()
	self.loaded = false
	-- The prefab went with the park's prefab manager.
	self.compiled = nil
end

-- The interface and input classes, and the terrain queries on the park's ground: a "Greeting"
-- token verified by the built-in verifier, a registered control context, the mouse as headless
-- runs see it, then rays down onto "ParkTerrain" (found by the first ray, then named the primary
-- terrain) and sphere tests at and above its surface. InterfaceReport and TerrainReport give what
-- they answered, which the application logs with the greeting's text.
function ParkWorld:TryInterface()
	local ui, input = api.ui, api.input
	local r = {}
	self.greeting = ui.GetNewStringToken('Greeting', ', park')
	ui.VerifyStringTokens({ self.greeting }, function(ok) r.verified = ok end)
	ui.DispatchStringVerificationCallback()
	r.substring = ui.FormatAsSubstring('$Greeting;')
	r.textExists = ui.DoesTextSymbolExist('Greeting')
	r.inside = ui.IsCursorInsideGameWindow()
	local context = input.CreateGlobalControlContext('Park', 3)
	self.controls = context
	r.register = context and (context:Register() .. ' ' .. context:Register()) or 'none'
	local confirm = context and context:GetButton('Confirm')
	r.confirm = confirm and tostring(confirm:IsDown()) or 'none'
	r.zoom = context and context:GetAxis('CameraZoom') and context:GetAxis('CameraZoom'):GetValue() or 'none'
	r.mouse = tostring(input.IsMouseDataAvailable())
	r.ray = select('#', input.GetMouseRay())
	r.wheel = input.GetMouseWheelDelta()
	local keyboard = input.AddMobileKeyboardRequest()
	input.RemoveMobileKeyboardRequest(keyboard)
	self.interface = r
	self:TryTerrain()
end

function ParkWorld:InterfaceReport()
	local r = self.interface
	if not r then return nil end
	return string.format('verified %s, substring %s, text %s, cursor inside %s; context Register %s, Confirm down %s, '
		.. 'CameraZoom %s; mouse data %s, ray values %d, wheel %s',
		tostring(r.verified), r.substring, tostring(r.textExists), tostring(r.inside), r.register, r.confirm,
		tostring(r.zoom), r.mouse, r.ray, tostring(r.wheel))
end

function ParkWorld:TryTerrain()
	local apis = api.world.GetWorldAPIs()
	local terrain = apis and apis.voxelterrain
	if not terrain then return end
	local Vector3 = Vector3 or require('Vector3')
	local down, top = Vector3:new(0, -1, 0), 300
	local t = { heights = {} }
	local entity, distance = terrain:RayCastAll(Vector3:new(0, top, 0), down, 1000)
	t.entity = entity
	if not entity then
		self.terrain = t
		return
	end
	terrain:SetPrimaryVoxelTerrainEntityID(entity)
	t.primary = terrain:GetPrimaryVoxelTerrainEntityID() == entity
	t.name = api.entity.GetEntityName(entity) or ''
	for _, p in ipairs({ { 0, 0 }, { 20, -30 }, { -100, 60 } }) do
		local d = terrain:RayCast(entity, Vector3:new(p[1], top, p[2]), down, 1000)
		-- The terrain's own point classes just above and below each hit: air (1), then ground (-1).
		local classes = d and string.format(' [%d %d]', terrain:PointTest(entity, Vector3:new(p[1], top - d + 0.75, p[2])),
			terrain:PointTest(entity, Vector3:new(p[1], top - d - 0.75, p[2]))) or ''
		t.heights[#t.heights + 1] = string.format('(%d, %d) %s%s', p[1], p[2], d and string.format('%.2f', top - d) or 'none',
			classes)
	end
	local coarseEntity, coarseDistance = terrain:CoarseRayCastAll(Vector3:new(0, top, 0), down, 1000)
	t.coarse = coarseEntity == entity and string.format('%.2f', top - coarseDistance) or 'none'
	local ground = top - distance
	t.atGround = select('#', terrain:SphereTest(entity, Vector3:new(0, ground, 0), 2))
	t.above = terrain:SphereTest(entity, Vector3:new(0, ground + 20, 0), 2)
	t.below = terrain:CoarseSphereTest(entity, Vector3:new(0, ground - 60, 0), 4)
	t.outside = terrain:CoarseSphereOutsideAllTerrainsTest(Vector3:new(0, ground + 20, 0), 2)
	self.terrain = t
end

function ParkWorld:TerrainReport()
	local t = self.terrain
	if not t then return nil end
	if not t.entity then return 'no terrain under the park centre' end
	return string.format('"%s" entity %d, primary %s; heights %s; coarse %s; sphere at the ground %d values, '
		.. '20 m above %s, coarse 60 m below %s, outside all %s',
		t.name, t.entity, tostring(t.primary), table.concat(t.heights, ', '), t.coarse, t.atGround,
		tostring(t.above), tostring(t.below), tostring(t.outside))
end

return ParkWorld
