#version 450
// Element i of the output (unordered-access slot 0) = value i of record k of the material
// parameter records (shader-resource slot 0, 32-byte records of eight words); k is constant
// buffer 0's first word.
layout(local_size_x = 8) in;
layout(set = 0, binding = 0) uniform Constants
{
    uint record;
};
struct MaterialParameterRecord
{
    uint values[8];
};
layout(set = 1, binding = 0) readonly buffer Records
{
    MaterialParameterRecord gfrAtlasModelMaterialParameterData[];
};
layout(set = 3, binding = 0) buffer Output
{
    uint values[];
};

void main()
{
    uint i = gl_GlobalInvocationID.x;
    values[i] = gfrAtlasModelMaterialParameterData[record].values[i];
}
