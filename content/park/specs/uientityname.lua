-- The name movies show for the entity: a literal name, or a text key's text followed by a number
-- counted from 1 per key; the literal name wins when both are given.
return {
    Properties = {
        {Name = "TextKey", Type = "string", Optional = true},
        {Name = "LiteralName", Type = "string", Optional = true},
    },
}
