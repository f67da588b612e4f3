-- Worlds.Park: the park world's script. Its Load runs as a coroutine over the load's frames. On
-- activation it sets the park's bounds and opens the park, makes the park's path system the
-- primary one and commits a change list on it through the undo system, reads the park's state
-- back, keeps a save client of its own and asks for a world save, whose outcome it takes when
-- deactivated. It also makes three entities under one completion token (from a components table,
-- from the content's ParkBoundaryBox prefab and from a prefab it compiles), which AwaitEntities
-- waits for and finds again by their paths.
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
	self:MakeEntities()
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
