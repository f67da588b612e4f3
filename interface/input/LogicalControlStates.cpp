// Button edges and repeats, the value rule (dead zone, rescale, largest magnitude), and the axis
// and position compositions.
#include "interface/input/LogicalControlStates.h"

#include <cmath>

// Derives per-frame control state in layers: buttons and values take input directly, axes read
// buttons and values, and positions read raw axes. Axis and position results are worked out on
// first read and cached until BeginFrame, so buttons and values must be up to date before that
// read. SetDown calls the listener before m_down changes, so a callback still sees the old IsDown;
// m_pressed then outlasts a release within the same frame.
void LogicalButtonState::SetDown(bool down, float heldTime)
{
    if (m_repeatListener)
    {
        if (m_down && !down)
        {
            m_repeatListener->OnRelease(*this);
            m_heldTime = m_repeatTimer = 0.0f;
        }
        else if (!m_down && down)
        {
            m_repeatListener->OnPress(*this);
            m_heldTime = m_repeatTimer = heldTime;
        }
    }
    if (!m_down && down)
    {
        m_pressed = true;
        ++m_pressCount;
    }
    m_down = down;
}

void LogicalButtonState::UpdateRepeats(float dt)
{
    if (!m_down)
        return;
    m_heldTime += dt;
    m_repeatTimer += dt;
    if (!m_repeatListener || !(m_repeatPeriod > 0.0f) || !std::isfinite(m_repeatPeriod))
        return;
    // A period too small to change the timer would repeat for ever: stop when it no longer moves.
    while (m_repeatTimer > m_repeatPeriod)
    {
        m_repeatListener->OnRepeat(*this);
        // Subtracting keeps the remainder: a timer at 1.2 with a period of 0.5 repeats twice and
        // carries 0.2 on.
        const float next = m_repeatTimer - m_repeatPeriod;
        if (next == m_repeatTimer)
            break;
        m_repeatTimer = next;
    }
}

void LogicalValueState::Apply(float input, bool invert, float threshold, float scale)
{
    float p = 0.0f;
    // At or past a threshold of 1 nothing is left to rescale, and 1 - t would divide by 0 or flip
    // the sign.
    if (threshold < 1.0f && !(threshold > std::fabs(input)))
    {
        // Output starts from 0 at the threshold: with 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5,
        // and -0.6 gives -0.5.
        p = input >= 0.0f ? (input - threshold) / (1.0f - threshold) : (input + threshold) / (1.0f - threshold);
        p *= scale;
    }
    if (invert)
        p = -p;
    if (!m_hasValue)
    {
        m_value = p;
        m_hasValue = true;
    }
    else if (std::fabs(p) > std::fabs(m_value))
        m_value = p;
    // The raw value skips threshold and scale and is merged separately, so it may come from a
    // different input than m_value.
    const float r = invert ? -input : input;
    if (!m_hasRawValue)
    {
        m_rawValue = r;
        m_hasRawValue = true;
    }
    else if (std::fabs(r) > std::fabs(m_rawValue))
        m_rawValue = r;
}

float LogicalAxisState::Evaluate(bool raw)
{
    if (m_up && m_down)
    {
        // Up wins when both buttons are down; with neither down, the value below decides.
        if (m_up->IsDown())
            return 1.0f;
        if (m_down->IsDown())
            return -1.0f;
    }
    if (m_value && (!m_control || m_control->IsDown()))
        return raw ? m_value->GetRawValue() : m_value->GetValue();
    return 0.0f;
}

float LogicalAxisState::GetValue()
{
    if (!m_hasValue)
    {
        m_cachedValue = Evaluate(false);
        m_hasValue = true;
    }
    return m_cachedValue;
}

float LogicalAxisState::GetRawValue()
{
    if (!m_hasRawValue)
    {
        m_cachedRawValue = Evaluate(true);
        m_hasRawValue = true;
    }
    return m_cachedRawValue;
}

void LogicalPositionState::GetValueAsCartesian(float& x, float& y)
{
    if (!m_hasCartesian)
    {
        m_x = m_xAxis ? m_xAxis->GetRawValue() : 0.0f;
        m_y = m_yAxis ? m_yAxis->GetRawValue() : 0.0f;
        // Comparing squares tests the length without a root: (0.1, 0.1) gives 0.02 against 0.04
        // and becomes 0.
        if (deadZone * deadZone >= m_x * m_x + m_y * m_y)
            m_x = m_y = 0.0f;
        m_hasCartesian = true;
    }
    x = m_x;
    y = m_y;
}

void LogicalPositionState::GetPolar(float& angle, float& magnitude)
{
    if (!m_hasPolar)
    {
        float x = 0.0f, y = 0.0f;
        GetValueAsCartesian(x, y);
        // Negating both arguments and adding pi moves the range from -pi..pi to 0..2 pi: (0, 1)
        // gives -pi/2 + pi = pi/2.
        m_angle = std::atan2(-y, -x) + 3.1415927f;
        m_magnitude = std::sqrt(x * x + y * y);
        if (!(m_magnitude > deadZone))
            m_angle = m_magnitude = 0.0f;
        m_hasPolar = true;
    }
    angle = m_angle;
    magnitude = m_magnitude;
}
