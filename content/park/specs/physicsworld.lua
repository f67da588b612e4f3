-- A physics world: the bodies other components add to it collide with each other.
return {
    Properties = {},
}
