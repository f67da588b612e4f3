-- What a shop sells: the key of its default items in the "Inventory" database.
return {
    Properties = {
        {Name = "InventoryKey", Type = "string", Default = ""},
    },
}
