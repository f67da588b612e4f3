-- Worlds.Park: the park world's script. Its Load runs as a coroutine over the load's frames. On
-- activation it sets the park's bounds and opens the park, makes the park's path system the
-- primary one and commits a change list on it through the undo system, lays a path network (a
-- ring filled into a plaza, a dead end and a raised curve; the fill undone and redone), reads the park's state
-- back, keeps a save client of its own and asks for a world save, whose outcome it takes when
-- deactivated. It also makes three entities under one completion token (from a components table,
-- from the content's ParkBoundaryBox prefab and from a prefab it compiles), which AwaitEntities
-- waits for and finds again by their paths, then starts timers, sleeps, pauses "World" and holds a
-- half-speed scaler for a moment, draws from a seeded stream and sends one telemetry event.
local ParkWorld = {}

local kSavePath = '\\UserSaveGames\\ParkWorld.sav'

function ParkWorld:Load(loader)
	self.loadedName = loader:GetWorldName()
	coroutine.yield()
	self.loaded = true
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
	park:SetParkOpenForGuests(true)
	assert(park:IsParkOpenForGuests(), 'the park did not open')
	self:SetUpPaths(apis)
	local hour, minute, proportion = park:GetTimeOfDay()
	local year, month, day = park:GetYearMonthDate()
	self.read = {
		cash = apis.money:GetCash(),
		hour = hour, minute = minute, proportion = proportion,
		year = year, month = month, day = day,
		rating = park:GetParkRating(),
	}

	local saves = apis.worldserialisation
	if not self.saveClient then
		saves:RegisterWorldSerialisationClient('Worlds.Park', 1,
			function(t) t.read = self.read end,
			function(t) self.loadedRead = t.read return true end)
		self.saveClient = true
	end
	saves:RequestSaveWorldToFile(kSavePath)
	self:ListenForMessages()
	self:MakeEntities()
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
	messaging.RegisterReceiver(messaging.MsgType_TestMessage, function(t)
		seen.test = t[1].int .. ' ' .. t[1].string .. '@' .. frame()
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
	api.messaging.SubmitMessage(api.messaging.MsgType_TestMessage, 42, 0, 'park')
	self.testSubmitted = self.frame
	api.messaging.SubmitTrigger(1, 'ParkOpen')
	self:RunUndoSequence()
end

-- Timers of each kind on the active park, a sleeper, a seeded random stream and one telemetry
-- event; TimeReport gives what they did, which the application logs.
function ParkWorld:StartClockWork()
	local time = api.time
	local fired = {}
	self.frame, self.fired = 0, fired
	local function note(what) fired[#fired + 1] = what .. '@' .. self.frame end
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
	coroutine.resume(self.sleeper)
	time.SetTimer(function() self.frame = self.frame + 1 end, 0, false, true)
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

-- Called by the main script once per frame.
function ParkWorld:Tick()
	if self.sleeper and coroutine.status(self.sleeper) == 'suspended' then
		assert(coroutine.resume(self.sleeper))
	end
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
	return string.format('entities %s; removed %s; TestMessage submitted at frame %s, received %s; trigger %s; undo %s',
		table.concat(ids, ','), removed, tostring(self.testSubmitted), tostring(seen.test),
		tostring(seen.trigger), tostring(self.undoReport))
end

function ParkWorld:TimeReport()
	return string.format('clocks %.3f s scaled, %.3f s unscaled; timers fired %s; sleep ended at frame %s; '
		.. 'World rate paused %s, scaled %s, after %s; stream %s; telemetry %s',
		api.time.GetTotalTime(), api.time.GetTotalTimeUnscaled(), table.concat(self.fired or {}, ','),
		tostring(self.sleepEnded), tostring(self.pausedRate), tostring(self.scaledRate), tostring(self.rateAfter),
		tostring(self.draws), tostring(self.telemetry))
end

-- The park's path network: its system becomes the saved (primary) one, and an edit's change list
-- carries a path change list through preview and commit, as the path tools hand theirs over.
function ParkWorld:SetUpPaths(apis)
	local paths = apis.paths
	if self.pathSystem or not paths then
		return
	end
	local id = paths:GetPathSystemEntityIDs()[1]
	if not id then
		return
	end
	paths:SetPrimaryPathSystemEntityID(id)
	assert(paths:GetPrimaryPathSystemEntityID() == id, 'the primary path system reads back different')
	self.pathSystem = id
	local undo = api.undo
	local pathChanges = paths:CreateChangeList(id)
	local edit = undo.CreateChangeList()
	pathChanges:AddToGeneralChangeList(edit)
	assert(pathChanges:CanCommit(), 'an empty path change list cannot be committed')
	if undo.IsOperationComplete(undo.PreviewChangeList(edit)) and undo.CanCommitPreview() then
		self.pathsCommitted = undo.IsOperationComplete(undo.CommitPreview())
	end
	self:LayPathNetwork(paths, id)
end

-- The standard path as its "StandardPath" resource describes it.
local kStandardPath = {
	sTypeName = 'Standard', sMaterialName = 'Path_01', sGroundExtrusionName = 'Kerb_01',
	sElevatedExtrusionName = 'Railing_01', sPathSupportName = 'PathSupport_01', bCanInheritMaterial = true,
}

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

-- A ring of four grounded quarter arcs, a dead-end tile and a raised curve, committed; the ring
-- then filled into a plaza, and that edit undone and redone.
function ParkWorld:LayPathNetwork(paths, id)
	local Vector3 = Vector3 or require('Vector3')
	local function V(x, y, z) return Vector3:new(x, y, z) end
	local cx, cz, r = 60, 60, 10
	local ring = {}
	for k = 0, 3 do
		local a, b = k * math.pi / 2, (k + 1) * math.pi / 2
		ring[k + 1] = paths:CreateSegmentCurve(kStandardPath,
			V(cx + r * math.cos(a), 0, cz + r * math.sin(a)), V(cx + r * math.cos(b), 0, cz + r * math.sin(b)),
			V(math.sin(a), 0, -math.cos(a)), V(-math.sin(b), 0, math.cos(b)), 4, 4, true, true)
	end
	local deadEnd = paths:CreateSegmentOneEndedTile(kStandardPath, V(90, 0, 60), V(1, 0, 0), 3, true, true)
	local raised = paths:CreateSegmentCurve(kStandardPath, V(60, 3, 90), V(70, 3, 100),
		V(0, 0, -1), V(1, 0, 0), 3, 3, false, false)
	local laid = paths:CreateChangeList(id)
	laid:AddPathParts(ring)
	laid:AddPathParts({ deadEnd, raised })
	self.pathsLaid = CommitPathChanges(laid)
	local fillChanges = paths:CreateChangeList(id)
	local fill = paths:TryCreatePlazaFill(fillChanges, ring[1], V(cx, 0, cz))
	if not fill then
		return
	end
	fillChanges:RemovePathParts(fill.tRemoved)
	fillChanges:AddPathParts(fill.tAdded)
	self.pathsFilled = CommitPathChanges(fillChanges)
	local undo = api.undo
	self.pathsUndone = undo.IsOperationComplete(undo.Undo())
	self.pathsRedone = undo.IsOperationComplete(undo.Redo())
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
end

return ParkWorld
