-- A staff member's two attributes, read by the shop the staff member serves (9 for the second:
-- one of 0 to 8, drawn when added).
return {
    Properties = {
        {Name = "VendorAttributeA", Type = "uint8", Default = 0},
        {Name = "VendorAttributeB", Type = "uint8", Default = 0},
    },
}
