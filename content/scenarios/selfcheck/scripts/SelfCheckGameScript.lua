-- Game.GameScript as the self-check scenario has it: in place of the game's main script. It sees the
-- engine-wide scripting interface at Init and brings the park up through api.world in a coroutine
-- that its Advance resumes once per frame: the load and the activation each wait until the world
-- manager reports them done. It then waits for the park script's entities, and once the park is up
-- it saves the park and the player, lists, loads and deletes saves, and holds a short autosave
-- under a suspension control. What it sees and hears (the park's status, the active world and the
-- root prefabs, its database exercise, the owner's sign-in, each save step's callback table) goes
-- into its `report` list as whole log lines, which the application writes as the list grows; the
-- park script prints through ScenarioPrint the same way. A hundred frames after the park became
-- active it prints the park script's own reports. It is ready to shut down at once.
local ParkStartUp = require('Game.ParkStartUp')

local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = ParkStartUp.parkWorld

function GameScript.new()
	return setmetatable({ frames = 0, sawApi = false, parkActive = false, report = {} }, GameScript)
end

-- A line of the park's log: "Park <world>: <text>".
function GameScript:Print(text)
	self.report[#self.report + 1] = 'Park ' .. GameScript.parkWorld .. ': ' .. text
end

function GameScript:Report(line)
	self:Print('the main script: ' .. line)
end

-- The park script's own reports: a method giving a text, printed under its label.
local kParkReports = {
	{ 'TimeReport', 'clock work' }, { 'ClockTotals', 'clock totals' }, { 'MessageReport', 'messages' },
	{ 'StrokeReport', 'terrain stroke' }, { 'InterfaceReport', 'interface and input' },
	{ 'TerrainReport', 'terrain queries' }, { 'SceneReport', 'scene work' }, { 'JunctionReport', 'ring junction' },
	{ 'DeleteJoinReport', 'deletion and join' }, { 'PathToolReport', 'path tool' }, { 'SceneryReport', 'scenery edit' },
	{ 'ActivationReport', 'activation work' },
}

-- What the main script saw of the park, then the park script's reports.
function GameScript:PrintParkReports()
	self:Print(string.format('the main script saw it %s after its load, %s after its activation; active world "%s"',
		tostring(self.loadedStatus or ''), tostring(self.status or ''), tostring(self.active or '')))
	self:Print("the main script's root prefabs " .. tostring(self.rootPrefabs or ''))
	self:Print("the main script's databases: " .. tostring(self.databases or ''))
	local park = self.park
	for _, r in ipairs(kParkReports) do
		local method = park and park[r[1]]
		local text = method and method(park)
		if type(text) == 'string' then
			self:Print(string.format("the park script's %s: %s", r[2], text))
		end
	end
end

-- A save's custom name without this run's tag (runs may share the user's save folder).
local function PlainName(name)
	return (tostring(name):gsub('%-%x+$', ''))
end

-- One save step's callback table as the report shows it.
local function DescribeOperation(t)
	local save, players = api.save, api.player
	return string.format('%s of %s "%s": operation %s, exception %s, userdata %d, owner %s',
		tostring(t.requesttype), tostring(save.GetSaveType(t.save)), PlainName(save.GetSaveCustomName(t.save)),
		tostring(t.operation ~= nil), tostring(t.exception), t.userdata, tostring(players.IsGameOwner(t.player)))
end

-- The owner's sign-in, heard once the player manager activates the callback.
function GameScript:ListenForSignIn()
	local players = api.player
	self.signInId = players.RegisterSignInCallback(function(event, who)
		if players.IsGameOwner(who) then
			self:Report(string.format('the owner %s (user index %d, signed in %s)', event, players.GetUserIndex(who),
				tostring(players.IsSignedIn(who))))
		end
	end)
end

-- Starts an operation with a completion callback and waits for it; the callback's table. The
-- save system refuses requests while saves are suspended (the park's undo history suspends them
-- for the frames it is busy): such a request is asked again on the following frames. A refused
-- request's completion hears of the refusal at once; only the last request's counts.
function GameScript:AwaitOperation(start)
	local finished
	local ok, handle = start(function(t) finished = t end)
	local waited = 0
	while not ok and handle == 'SaveSuspended' and waited < 600 do
		coroutine.yield()
		waited = waited + 1
		finished = nil
		ok, handle = start(function(t) finished = t end)
	end
	if not ok then
		self:Report('save step refused: ' .. tostring(handle))
		return nil
	end
	while not finished do
		coroutine.yield()
	end
	self:Report('save step ' .. DescribeOperation(finished) .. ', its handle ' .. tostring(finished.operation == handle))
	return finished
end

-- Saves the park and the player, lists the park's saves, loads and deletes the listed one, then
-- holds a short autosave under Wait and lets it go. Everything saved is deleted again.
function GameScript:SaveFlow()
	local save, players = api.save, api.player
	local owner = players.GetGameOwner()
	local tag = string.format('%x', api.time.GetPerformanceTimer() % 0x100000000)
	local parkName, playerName, autoName = 'ScriptPark-' .. tag, 'ScriptPlayer-' .. tag, 'ScriptAuto-' .. tag
	save.SetTargetWorldSerialisation()
	self:AwaitOperation(function(cb)
		return save.RequestSave(owner, { type = 'park', customname = parkName, userdata = 1, oncomplete = cb })
	end)
	local player = self:AwaitOperation(function(cb)
		return save.RequestSave(owner, { type = 'player', customname = playerName, userdata = 2, oncomplete = cb })
	end)
	local ok, done, list
	repeat
		ok, done, list = save.GetExistingSaves(owner, 'park', { sort = save.GetExistingSaves_SortMostRecentFirst })
		if ok and not done then
			coroutine.yield()
		end
	until not ok or done
	local listed
	for _, token in ipairs(list or {}) do
		if save.GetSaveCustomName(token) == parkName then
			listed = token
		end
	end
	if not listed then
		self:Report('listing found no park save: ' .. tostring(ok) .. ' ' .. tostring(done))
		return
	end
	local when = save.GetModifiedTimeAsTable(listed)
	self:Report(string.format('listed %s "%s" of the owner %s, modified in %s', save.GetSaveType(listed),
		PlainName(save.GetSaveCustomName(listed)), tostring(save.GetSaveUser(listed) == owner),
		tostring(when.year ~= nil and when.month >= 1 and when.month <= 12)))
	self:AwaitOperation(function(cb) return save.RequestLoad(listed, { userdata = 3, oncomplete = cb }) end)
	self:AwaitOperation(function(cb) return save.RequestDelete(listed, { oncomplete = cb }) end)
	if player then
		self:AwaitOperation(function(cb) return save.RequestDelete(player.save, { oncomplete = cb }) end)
	end

	-- An autosave due from its first frame, held while a control says Wait.
	local control = save.CreateSaveSuspensionControl()
	control:SuspendAutosave(owner, 'prk_auto', 'Wait')
	local made
	local autoId = save.RegisterAutosaveCallback(function(t) made = t end)
	save.SetNewAutosave(owner, 'prk_auto', { interval = 0.000001, customname = autoName, userdata = 6 })
	local held = 0
	for _ = 1, 5 do
		coroutine.yield()
		if made then
			break
		end
		held = held + 1
	end
	local forced, why = save.RequestAutosave(owner, 'prk_auto')
	control:ResumeAutosave()
	-- The save system's step of the frame after this one has made the due autosave; a Freeze from
	-- then on keeps the short interval from making another.
	coroutine.yield()
	control:SuspendAutosave(owner, 'prk_auto', 'Freeze')
	while not made do
		coroutine.yield()
	end
	save.UnsetAutosave(owner, 'prk_auto')
	save.UnregisterAutosaveCallback(autoId)
	control:ResumeAutosave()
	self:Report(string.format('autosave held %d frames under Wait (a request %s: %s), made once the Wait ended: %s',
		held, forced and 'accepted' or 'refused', tostring(why), DescribeOperation(made)))
	if not made.exception then
		self:AwaitOperation(function(cb) return save.RequestDelete(made.save, { oncomplete = cb }) end)
	end
end

function GameScript:BringUpPark()
	local world = api.world
	world.Load(GameScript.parkWorld)
	self.loadedStatus = world.GetStatus(GameScript.parkWorld)
	-- A load that failed or was cancelled (a quit) leaves nothing to activate; the application
	-- reports the run's outcome.
	if world.GetLoadStatus(GameScript.parkWorld) ~= world.LoadStatus_Loaded then
		return
	end
	world.Activate(GameScript.parkWorld)
	self.activeAt = self.frames
	self.status = world.GetStatus(GameScript.parkWorld)
	self.active = world.GetActive()
	-- A quit during the load leaves no park to look at.
	if not world.IsActive(GameScript.parkWorld) then
		return
	end
	local park = world.GetScript(GameScript.parkWorld)
	if park and park.token then
		park:AwaitEntities()
		self.park = park
	end
	self.rootPrefabs = table.concat(api.entity.EnumerateRootPrefabs(), ',')
	-- The active park's own scripting interfaces are in its script table.
	local apis = world.GetWorldAPIs()
	if apis == nil or apis.money == nil or apis.park == nil then
		error("the park world's script interfaces are missing")
	end
	self.parkMoney = apis.money
	self:Report("the park package's resources: " .. self:ListParkResources())
	local model, missing = api.content.GetModelStats(nil, "SceneryWall"), api.content.GetModelStats(nil, "NoSuchModel")
	local triangles = {}
	for _, lod in ipairs(model.lods or {}) do
		triangles[#triangles + 1] = string.format("%d in %d", lod.numTris, lod.numBatches)
	end
	self:Report(string.format("model SceneryWall found %s with %d levels (triangles %s); NoSuchModel found %s",
		tostring(model.lods ~= nil), model.lods and #model.lods or 0, table.concat(triangles, ", "),
		tostring(missing.lods ~= nil)))
	self.parkActive = true
	self.saveFlow = coroutine.create(function() self:SaveFlow() end)
end

-- Builds a scratch database with script SQL, merges it into a second one, reads the merged rows
-- back through a bound run, then shows the read-only switch holding against script SQL.
function GameScript:TryDatabases()
	local db = api.database
	if not (db.CreateEmptyNamedDatabase("ScriptScratch") and db.CreateEmptyNamedDatabase("ScriptMerged")) then
		return "no databases"
	end
	local function exec(name, sql)
		local run = db.ExecuteSQL(name, sql)
		return run ~= nil and db.Step(run)
	end
	exec("ScriptScratch", "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);")
	exec("ScriptScratch", "INSERT INTO Rides VALUES (1, 'Loop'), (2, 'Wheel'), (3, 'Drop');")
	local merged = db.MergeChildDatabase("ScriptMerged", "ScriptScratch")
	local run = db.ExecuteSQL("ScriptMerged", "SELECT name FROM Rides WHERE id > ?1 ORDER BY id;")
	db.BindParameter(run, 1, 1)
	local names = {}
	if db.Step(run) and db.IsReadyForResult(run) then
		names = db.GetAllResults(run, false, 0)
	end
	db.SetReadOnly("ScriptMerged")
	local before = db.GetReadOnly("ScriptMerged")
	local refused = not exec("ScriptMerged", "PRAGMA query_only=0;")
	local after = db.GetReadOnly("ScriptMerged")
	db.UnloadNamedDatabase("ScriptScratch")
	db.UnloadNamedDatabase("ScriptMerged")
	return string.format("merged %s, rows %s; read-only %s, \"PRAGMA query_only=0;\" refused %s, read-only %s",
		tostring(merged), table.concat(names, ","), tostring(before), tostring(refused), tostring(after))
end

-- Reads a row of the start-up content's "GameData" image through a bound statement of its
-- collection, and checks the achievement and rich-presence names of the start-up data.
function GameScript:ReadGameData()
	local db = api.database
	if not db.LoadAndNameDatabase("GameData", "GameData") then
		return "GameData did not load"
	end
	local row = "none"
	if db.BindPreparedStatementCollection("GameData", "GameDataStatements") then
		local run = db.GetPreparedStatementInstance("GameData", "RideByName")
		db.BindParameter(run, ":name", "Ferris Wheel")
		if db.Step(run) and db.IsReadyForResult(run) then
			local r = db.GetResult(run, true)
			row = string.format("%d %s, tier %d, excitement %.2f", r.id, r.name, r.tier, r.excitement)
		end
		local tiers = db.GetPreparedStatementInstance("GameData", "RidesFromTier")
		db.BindParameter(tiers, 1, 1)
		if db.Step(tiers) and db.IsReadyForResult(tiers) then
			row = row .. "; tier 1 and up " .. table.concat(db.GetAllResults(tiers, false, 0), ",")
		end
	end
	db.UnloadNamedDatabase("GameData")
	return row
end

-- The game's "ModularScenery" database and its statements from the start-up content: the pieces
-- the park places are looked up in it by name, so it stays loaded for the whole run.
function GameScript:LoadSceneryDatabase()
	local db = api.database
	local loaded = db.LoadAndNameDatabase("ModularScenery", "ModularScenery")
	local bound = loaded and db.BindPreparedStatementCollection("ModularScenery", "ModularSceneryStatements")
	return string.format("ModularScenery loaded %s, statements bound %s", tostring(loaded), tostring(bound))
end

function GameScript:CheckPlayerData()
	local players = api.player
	local owner = players.GetGameOwner()
	players.AwardAchievement(owner, "FirstPark")
	players.SetRichPresenceContext(owner, "Activity", "Building")
	players.SetRichPresenceProperty(owner, "GuestCount", 12)
	players.SetRichPresenceString(owner, "InThePark")
	local ok, e = pcall(players.AwardAchievement, owner, "NoSuchAchievement")
	return string.format("rich presence Activity has Riding %s, Sleeping %s; an unknown achievement: %s",
		tostring(players.HasRichPresenceContextValue("Activity", "Riding")),
		tostring(players.HasRichPresenceContextValue("Activity", "Sleeping")), ok and "accepted" or tostring(e))
end

-- The park package's resources by type, as api.content lists them for the active park.
function GameScript:ListParkResources()
	local types = {}
	for typeName, names in pairs(api.content.EnumResources(nil)) do
		types[#types + 1] = string.format("%s %d", typeName, #names)
	end
	table.sort(types)
	return table.concat(types, ", ")
end

function GameScript:Init()
	-- Whole log lines from the scenario's park script.
	ScenarioPrint = function(line) self.report[#self.report + 1] = line end
	self.sawApi = api ~= nil and api.crowdsimulation ~= nil and api.debug ~= nil and api.world ~= nil
	self.databases = self:TryDatabases()
	self:ListenForSignIn()
	self:Report("GameData row " .. self:ReadGameData())
	self:Report(self:LoadSceneryDatabase())
	self:Report(self:CheckPlayerData())
	self.parkFlow = coroutine.create(function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	ParkStartUp.Advance(self)
	if self.activeAt and not self.parkReported and self.frames - self.activeAt >= 100 then
		self.parkReported = true
		self:PrintParkReports()
	end
	if self.saveFlow and coroutine.status(self.saveFlow) == 'suspended' then
		local ok, e = coroutine.resume(self.saveFlow)
		if not ok then
			self.saveFlow = nil
			self:Report('the save flow failed: ' .. tostring(e))
		end
	end
end

function GameScript:PrepareToShutdown()
	ParkStartUp.PrepareInterfaceToShutdown(self)
end

function GameScript:Shutdown()
	ParkStartUp.StopInterface(self)
	ScenarioPrint = nil
	if self.signInId then
		api.player.UnregisterSignInCallback(self.signInId)
	end
end

return GameScript
