-- The transform subset (0 to 5) whose culling the entity's culling volumes take part in; 2 is the
-- render subset.
return {
    Properties = {
        {Name = "Subset", Type = "int32", Default = 2},
    },
}
