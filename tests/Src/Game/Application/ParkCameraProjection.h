// The park camera as its prefab places it, for checks that project the park's known points into
// the picture or the camera's view: the prefab's text read, the camera child's position, angles and
// field of view, and the projection of world points to pixels.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadPictureText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Three numbers after `key` in the text ("vec3_const(x, y, z)").
inline bool ReadThree(const std::string& text, size_t from, const char* key, float out[3])
{
    const size_t at = text.find(key, from);
    return at != std::string::npos &&
           std::sscanf(text.c_str() + at + std::char_traits<char>::length(key), "%f , %f , %f", &out[0], &out[1], &out[2]) == 3;
}

// The park camera as its prefab places it: the camera child's position and angles, and its field
// of view; the orientation made from the angles as the prefab loader makes it.
struct PictureCamera
{
    float position[3] = {};
    float q[4] = {0, 0, 0, 1};
    float fovY = 0;
    float aspect = 1;

    bool Read(const std::string& prefab)
    {
        const size_t child = prefab.find("Camera = {");
        float angles[3];
        const size_t fov = prefab.find("FOVY = ", child);
        if (child == std::string::npos || !ReadThree(prefab, child, "Position = vec3_const(", position) ||
            !ReadThree(prefab, child, "Rotation = vec3_const(", angles) || fov == std::string::npos ||
            std::sscanf(prefab.c_str() + fov + 7, "%f", &fovY) != 1)
            return false;
        fovY *= 3.14159265f / 180.0f;
        FromAngles(angles, q);
        return true;
    }
    // A prefab's angles as the prefab loader turns them into an orientation.
    static void FromAngles(const float angles[3], float q[4])
    {
        const float s1 = std::sin(angles[0] * 0.5f), c1 = std::cos(angles[0] * 0.5f);
        const float s2 = std::sin(angles[1] * 0.5f), c2 = std::cos(angles[1] * 0.5f);
        const float s3 = std::sin(angles[2] * 0.5f), c3 = std::cos(angles[2] * 0.5f);
        q[0] = c1 * s2 * c3 + s1 * c2 * s3;
        q[1] = s1 * c2 * c3 - c1 * s2 * s3;
        q[2] = c1 * c2 * s3 - s1 * s2 * c3;
        q[3] = c1 * c2 * c3 + s1 * s2 * s3;
    }
    // v rotated by the conjugate orientation: world to camera axes (x right, y up, z forward).
    void ToCamera(const float v[3], float out[3]) const
    {
        const float x = -q[0], y = -q[1], z = -q[2], w = q[3];
        const float tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]), tz = 2 * (x * v[1] - y * v[0]);
        out[0] = v[0] + w * tx + (y * tz - z * ty);
        out[1] = v[1] + w * ty + (z * tx - x * tz);
        out[2] = v[2] + w * tz + (x * ty - y * tx);
    }
    // v rotated by the orientation: camera axes to world.
    void ToWorld(const float v[3], float out[3]) const
    {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        const float tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]), tz = 2 * (x * v[1] - y * v[0]);
        out[0] = v[0] + w * tx + (y * tz - z * ty);
        out[1] = v[1] + w * ty + (z * tx - x * tz);
        out[2] = v[2] + w * tz + (x * ty - y * tx);
    }
    // The pixel a world point falls on (x right, y down from the top row); false behind the camera.
    bool Project(float x, float y, float z, uint32_t width, uint32_t height, float pixel[2]) const
    {
        const float rel[3] = {x - position[0], y - position[1], z - position[2]};
        float v[3];
        ToCamera(rel, v);
        if (v[2] <= 0.1f)
            return false;
        const float c = 1.0f / std::tan(fovY * 0.5f);
        pixel[0] = (0.5f * v[0] * c / (aspect * v[2]) + 0.5f) * float(width);
        pixel[1] = (0.5f - 0.5f * v[1] * c / v[2]) * float(height);
        return true;
    }
};

