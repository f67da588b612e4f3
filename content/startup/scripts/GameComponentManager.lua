-- The game's script-implemented component managers whose own scripts are not written yet: each
-- module name gets its own copy of this table. An instance serves its component in one world: it
-- keeps the entities that have the component and counts every call the world makes on it, so the
-- world's set-up, frame and activation tasks reach a script instance just as they will reach the
-- real manager.
local Manager = {}
Manager.__index = Manager

function Manager.new(module)
    return setmetatable({entities = {}, calls = {}}, module)
end

local function Count(self, name)
    self.calls[name] = (self.calls[name] or 0) + 1
end

function Manager:Construct(componentId)
    self.componentId = componentId
    Count(self, "Construct")
end

-- Two of the park's managers declare a feature while the world configures them: the guests on a
-- ride provide "Riding", the ride seats require it.
local kFeatureDeclarations = {
    GuestOnRide = function(cm, id) return cm.Configure_AddFeatureProvided(id, "Riding", { MultipleImplementations = true }) end,
    RideSeat = function(cm, id) return cm.Configure_AddFeatureRequiredOptional(id, "Riding") end,
}

function Manager:Configure()
    local cm = api and api.componentmanager
    if not cm or not self.componentId then
        return
    end
    self.componentName = cm.GetComponentManagerNameFromID(self.componentId)
    for name, declare in pairs(kFeatureDeclarations) do
        if self.componentName and string.find(self.componentName, name, 1, true) then
            self.declaredFeature = declare(cm, self.componentId)
        end
    end
    Count(self, "Configure")
end

function Manager:Init(scriptTable)
    Count(self, "Init")
end

function Manager:Shutdown()
    self.entities = {}
    Count(self, "Shutdown")
end

function Manager:AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch)
end

function Manager:AddComponentsToEntities(batch)
    for _, entry in ipairs(batch) do
        self.entities[entry.entityID] = true
    end
    Count(self, "AddComponentsToEntities")
    return true
end

function Manager:RemoveComponentFromEntities(entities)
    for _, entity in ipairs(entities) do
        self.entities[entity] = nil
    end
    Count(self, "RemoveComponentFromEntities")
end

-- The frame tasks' steps (scaled and real time step) and the activation tasks' step.
function Manager:Advance(step, realStep)
    Count(self, "Advance")
end

function Manager:ActivateComponents()
    Count(self, "ActivateComponents")
end

return Manager
