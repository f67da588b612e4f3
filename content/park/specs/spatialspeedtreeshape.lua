-- The trunks of a tree as shapes of the spatial database: the tree entity's path from this one
-- (none: this entity's own tree).
return {
    Properties = {
        {Name = "TreeEntityPath", Type = "string", Optional = true},
    },
}
