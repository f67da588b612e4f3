#version 450
// A textured quad's vertex shader: inputs are named SEMANTICn and take locations 0, 1, 2 in the
// order of the input signature.
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(location = 2) in uvec4 BLENDINDICES0;
layout(location = 0) out vec2 uv;

void main()
{
    uv = TEXCOORD0 + vec2(float(BLENDINDICES0.x));
    gl_Position = vec4(POSITION0, 1.0);
}
