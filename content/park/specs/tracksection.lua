-- An entity of a track section: the section entity itself or one built for it, by the path from
-- the entity to the section entity.
return {
    Properties = {
        {Name = "SectionEntityID", Type = "string", Default = "."},
    },
}
