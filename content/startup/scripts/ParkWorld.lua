-- Worlds.Park: the park world's script. On activation it sets the park up: its bounds (shown on
-- the park's own ground), its opening for guests, its path network (a ring of grounded curves
-- filled into a plaza, a dead end, a walk up the slope and a raised curve, committed through the
-- undo system on the primary path system) and its placed pieces from the pieces' save.
local ParkWorld = {}

-- The module table outlives the park: a park loaded again in the same run is set up afresh.
function ParkWorld:Load(loader)
	self.setUp = nil
	coroutine.yield()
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

-- A method of a scripting-interface object, or nil: reading a name the class lacks raises.
local function MethodOf(object, name)
	local ok, method = pcall(function() return object[name] end)
	return ok and method or nil
end

function ParkWorld:Activate()
	local apis = api.world.GetWorldAPIs()
	-- Without the world's interfaces (a world without its game script set) there is nothing to
	-- set up.
	if not apis or self.setUp then
		return
	end
	self.setUp = true
	local Vector3 = Vector3 or require('Vector3')
	local park = apis.park
	park:SetParkBoundary(Vector3:new(0, 10, 0), Vector3:new(200, 50, 200))
	-- The boundary is shown, its strips drawn on the park's own ground.
	local terrain = FindWorldEntity('ParkTerrain')
	if terrain then
		park:SetVoxelTerrainEntityID(terrain)
		park:SetShowParkBoundary(true)
	end
	park:SetParkOpenForGuests(true)
	self:SetUpPaths(apis, terrain)
	-- The park's placed pieces: the placement parts' passes make their entities from the pieces'
	-- prefabs over the next frames.
	apis.worldserialisation:LoadWorldFromFile('ParkPieces.sav')
end

-- The standard path as its "StandardPath" resource describes it.
local kStandardPath = {
	sTypeName = 'Standard', sMaterialName = 'Path_01', sGroundExtrusionName = 'Kerb_01',
	sElevatedExtrusionName = 'Railing_01', sPathSupportName = 'PathSupport_01', bCanInheritMaterial = true,
}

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
	end
end

-- The park's path network on its primary path system, grounded on the park terrain: a ring of
-- four grounded quarter arcs, a dead-end tile, a grounded walk and a raised curve in one commit,
-- then the ring filled into a plaza.
function ParkWorld:SetUpPaths(apis, terrain)
	local paths = apis.paths
	local id = paths and paths:GetPathSystemEntityIDs()[1]
	if not id then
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
	local find = gameterrain and terrain and MethodOf(gameterrain, 'FindGroundInVerticalLocality')
	local Vector3 = Vector3 or require('Vector3')
	local function V(x, y, z) return Vector3:new(x, y, z) end
	-- (x, z) at the terrain's ground there plus a lift (0 where the terrain class has no ground finder).
	local function G(x, z, lift)
		local h = find and find(gameterrain, terrain, Vector3:new(x, 0, z), 150) or 0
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
	local fillChanges = paths:CreateChangeList(id)
	local fill = paths:TryCreatePlazaFill(fillChanges, ring[1], G(cx, cz))
	if fill then
		fillChanges:RemovePathParts(fill.tRemoved)
		fillChanges:AddPathParts(fill.tAdded)
		CommitPathChanges(fillChanges)
	end
end

function ParkWorld:Deactivate()
end

function ParkWorld:Unload()
	self.setUp = nil
end

return ParkWorld
