-- A moving part of a ride whose velocity and acceleration its riders feel.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
