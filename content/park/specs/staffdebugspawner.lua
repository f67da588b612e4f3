-- Brings the costumed characters into the park at its entrance, each once: the component holds no
-- settings of its own.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
