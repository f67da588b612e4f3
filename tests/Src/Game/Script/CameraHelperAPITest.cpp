// api.camerahelper against the closed form on random camera transforms away from looking straight
// up or down: the chosen angle clamped, the others kept, roll removed where asked, the script's
// own transform changed with the result and the position never.
#include "Src/Game/Script/CameraHelperAPI.h"
#include "script/host/values/ValueArgs.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace
{
// Draws random yaw, pitch and roll, works out which angles each script method should leave, and
// compares that rotation with the script's. The input goes in as the Lua global t and the result
// comes back as r, so both can be read after the call. Rotations are compared as quaternions, so
// no angles need extracting from the result.
struct CameraEuler
{
    double yaw, pitch, roll;
};

// Yaw about Y, then pitch about X, then roll about Z, in double precision.
void EulerQuaternion(const CameraEuler& e, double q[4])
{
    const double sy = std::sin(e.yaw / 2), cy = std::cos(e.yaw / 2);
    const double sp = std::sin(e.pitch / 2), cp = std::cos(e.pitch / 2);
    const double sr = std::sin(e.roll / 2), cr = std::cos(e.roll / 2);
    // The product yaw * pitch * roll, with the vector part in q[0] to q[2] and the scalar in q[3];
    // yaw alone gives (0, sin(yaw/2), 0, cos(yaw/2)).
    q[0] = cy * sp * cr + sy * cp * sr;
    q[1] = sy * cp * cr - cy * sp * sr;
    q[2] = cy * cp * sr - sy * sp * cr;
    q[3] = cy * cp * cr + sy * sp * sr;
}

// The lower bound is applied last, so min wins when the bounds are crossed, as independently drawn
// ones can be: angle 0.5 with min 1 and max -1 gives m = -1, then 1.
double ClampModel(double angle, double min, double max)
{
    const double m = max < angle ? max : angle;
    return min > m ? min : m;
}

// The largest component difference, q and -q alike.
double QuaternionDistance(const fQuaternion& got, const double want[4])
{
    double same = 0.0, opposite = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        same = std::fmax(same, std::fabs(got[k] - want[k]));
        opposite = std::fmax(opposite, std::fabs(got[k] + want[k]));
    }
    return std::fmin(same, opposite);
}

// The reference is good after the pop only while the global still holds the value, so it must not
// be kept once that global is reassigned.
const fTransformQ& BoxedTransform(Kestro::Lua::lua_State* L, const char* global)
{
    Kestro::Lua::lua_getglobal(L, global);
    const fTransformQ* t = LuaScript::Values::CheckBox<fTransformQ>(L, -1);
    Kestro::Lua::lua_pop(L, 1);
    return *t;
}
} // namespace

TEST_F(ParkScriptWorld, TheCameraHelperClampsOneAngleAndKeepsTheOthers)
{
    WithPark([&](GameWorld&) {
        std::mt19937 random(20261218);
        // Pitch stays short of pi/2 (about 1.571), where yaw and roll can no longer be told apart,
        // and 3.0 keeps the other angles between -pi and pi.
        std::uniform_real_distribution<double> angle(-3.0, 3.0), pitch(-1.3, 1.3), bound(-2.0, 2.0), place(-500, 500);
        const char* methods[] = {"ClampYawAngle", "ClampPitchAngle", "ClampRollAngle", "SetRoll", "ClampYawAngleAndRemoveRoll"};
        for (int i = 0; i < 200; ++i)
        {
            const CameraEuler in{angle(random), pitch(random), angle(random)};
            double lo = bound(random), hi = bound(random);
            if (i % 10 == 0)
                lo = hi = 0.0;  // no bounds given: the angle goes to 0
            const char* method = methods[i % 5];
            CameraEuler want = in;
            const std::string m = method;
            // ClampRollAngle goes with the yaw methods here: yaw is expected clamped and roll as
            // drawn.
            if (m == "ClampYawAngle" || m == "ClampRollAngle" || m == "ClampYawAngleAndRemoveRoll")
                want.yaw = ClampModel(in.yaw, lo, hi);
            if (m == "ClampPitchAngle")
                want.pitch = ClampModel(in.pitch, lo, hi);
            if (m == "SetRoll" || m == "ClampYawAngleAndRemoveRoll")
                want.roll = 0.0;
            double q[4], w[4];
            EulerQuaternion(in, q);
            EulerQuaternion(want, w);
            const fVector3 position(float(place(random)), float(place(random)), float(place(random)));
            LuaScript::PushTransformQ(L, fTransformQ{fQuaternion(float(q[0]), float(q[1]), float(q[2]), float(q[3])), position});
            Kestro::Lua::lua_setglobal(L, "t");
            // std::to_string writes six decimals, so the script's bounds can differ from lo and hi
            // by about 5e-7, well inside the 1e-5 allowed below.
            const std::string call = (i % 10 == 0) ? std::string("r = apis.camerahelper:") + method + "(t)"
                                                    : std::string("r = apis.camerahelper:") + method + "(t, " +
                                                          std::to_string(lo) + ", " + std::to_string(hi) + ")";
            ASSERT_EQ(Run(call.c_str()), "") << call;
            const fTransformQ& result = BoxedTransform(L, "r");
            const fTransformQ& argument = BoxedTransform(L, "t");
            EXPECT_LT(QuaternionDistance(result.orientation, w), 1e-5) << call << " from " << in.yaw << " " << in.pitch << " " << in.roll;
            EXPECT_LT(QuaternionDistance(argument.orientation, w), 1e-5) << "the script's transform holds the new rotation";
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(result.position[k], position[k]);
                EXPECT_EQ(argument.position[k], position[k]);
            }
        }
        // select('#') tells no return value from a returned nil; a plain table in place of the
        // transform must give none.
        EXPECT_EQ(Run("t, r = nil, nil\n"
                      "assert(select('#', apis.camerahelper:ClampYawAngle({}, 1, 2)) == 0)"),
                  "");
    });
}
