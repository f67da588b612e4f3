// Helpers for the value class tests: a started script manager whose scripts get `near`, `same`
// and `fails` for their tables of cases.
#pragma once

#include "../LuaManagerFixture.h"

#include "script/host/binding/LuaBinding.h"

#include <string>

// Prepares a script environment for value class tests and turns script errors into test failures.
// SetUp runs the prelude before each test, leaving its classes and helpers as Lua globals, and
// Cases then runs the test's own chunk, which relies on them. A failing check raises, Run hands
// back the text, and a text that is not empty fails the test.
class ValueClassTest : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        // An error in the prelude is fatal here, so the test body is skipped rather than failing
        // on undefined helpers.
        ASSERT_EQ(Run(kPrelude), "");
    }
    // Runs a chunk of cases; each failing case raises with its own description.
    // Wrong selves reachable only from the engine: a light userdata and boxes whose block
    // allocation failed, as globals `light`, `empty<Class>`.
    template <class T>
    void SetEmptyBox(const char* name)
    {
        LuaScript::RequireType<T>(L);
        Kestro::Lua::lua_pushnil(L);
        LuaScript::PushObjectPointer(L, nullptr);
        LuaScript::PushPointerUserdataImpl(L, nullptr);
        Kestro::Lua::lua_setglobal(L, name);
    }
    // The first raise ends the chunk, so later cases in it are not reached and one call reports
    // one failure.
    void Cases(const char* code)
    {
        const std::string error = Run(code);
        EXPECT_EQ(error, "");
    }

    // near compares a quaternion by components, so q and -q count as different although they turn
    // alike, and class values with different metatables do not match. Its bounds use <=, so a NaN
    // difference fails. check raises at level 0, which keeps the script position out of the
    // message. The helpers are globals, since a local would end with this chunk.
    static constexpr const char* kPrelude = R"lua(
        Vector2 = require 'Vector2'
        Vector3 = require 'Vector3'
        Quaternion = require 'Quaternion'
        Rotation = require 'Rotation'
        Transform = require 'Transform'
        TransformQ = require 'TransformQ'
        function quat(x, y, z, w) return Quaternion.Identity:WithX(x):WithY(y):WithZ(z):WithW(w) end
        -- Values of any class compare by their text forms or components within eps.
        function near(a, b, eps)
            eps = eps or 1e-5
            if type(a) == 'number' then return math.abs(a - b) <= eps end
            if type(a) == 'vector2' or type(a) == 'vector3' then return (a - b):Length() <= eps end
            local m = getmetatable(a)
            if not rawequal(m, getmetatable(b)) then return false end
            if rawequal(m, Quaternion) then
                return near(a:X(), b:X(), eps) and near(a:Y(), b:Y(), eps) and near(a:Z(), b:Z(), eps) and
                       near(a:W(), b:W(), eps)
            end
            if rawequal(m, Transform) then
                return near(a:R(), b:R(), eps) and near(a:U(), b:U(), eps) and near(a:F(), b:F(), eps) and
                       near(a:Pos(), b:Pos(), eps)
            end
            if rawequal(m, TransformQ) then return near(a:Or(), b:Or(), eps) and near(a:Pos(), b:Pos(), eps) end
            if rawequal(m, Rotation) then
                return near(a:R(), b:R(), eps) and near(a:U(), b:U(), eps) and near(a:F(), b:F(), eps)
            end
            return false
        end
        function check(name, ok, got)
            if not ok then error(name .. ': got ' .. tostring(got), 0) end
        end
        -- Runs f; returns the error text or nil.
        function fails(f, ...)
            local ok, e = pcall(f, ...)
            if ok then return nil end
            return tostring(e)
        end
        function argerror(expected, received)
            return 'Argument error: Expected argument of type ' .. expected .. ', received ' .. received .. '.'
        end
        function expecterrors(cases)
            for i, c in ipairs(cases) do
                local e = fails(c[1])
                if c.find then
                    check('error case ' .. i, e and e:find(c[2], 1, true), e)
                else
                    check('error case ' .. i, e == c[2], e)
                end
            end
        end
    )lua";
};
