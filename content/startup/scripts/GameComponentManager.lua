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
