// Helpers for the value class tests: a started script manager whose scripts get `near`, `same`
// and `fails` for their tables of cases.
#pragma once

#include "../LuaManagerFixture.h"

#include <string>

class ValueClassTest : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        ASSERT_EQ(Run(kPrelude), "");
    }
    // Runs a chunk of cases; each failing case raises with its own description.
    void Cases(const char* code)
    {
        const std::string error = Run(code);
        EXPECT_EQ(error, "");
    }

    static constexpr const char* kPrelude = R"lua(
        Vector2 = require 'Vector2'
        Vector3 = require 'Vector3'
        -- Values of any class compare by their text forms or components within eps.
        function near(a, b, eps)
            eps = eps or 1e-5
            if type(a) == 'number' then return math.abs(a - b) <= eps end
            if type(a) == 'vector2' or type(a) == 'vector3' then return (a - b):Length() <= eps end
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
