/*
 * Runs one text entry at a time over a buffer that the caller owns. Begin seeds the buffer and
 * registers a listener for typed codes, Poll applies those codes and reports the end once, and
 * Draw shows the text while entry is open. The state lies in two flags: m_begun stays set from
 * Begin until Poll has reported, while m_ended marks an entry that is over but not yet reported.
 */
#include "kestro/src/core/input/Win32SoftKeyboard.h"

#include "kestro/src/core/input/InputControls.h"
#include "kestro/src/core/input/InputTypedCodes.h"

Win32SoftKeyboard::~Win32SoftKeyboard()
{
    delete m_listener;
}

// The buffer pointer is kept and written by later Poll calls, so it must stay valid until Poll
// returns true. A null buffer or zero capacity leaves the state as it was.
void Win32SoftKeyboard::Begin(const char16_t* initial, char16_t* buffer, uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    m_buffer = buffer;
    m_capacity = capacity;
    uint32_t n = 0;
    if (initial)
        while (n + 1 < capacity && initial[n])
        {
            buffer[n] = initial[n];
            ++n;
        }
    buffer[n] = 0;
    m_length = n;
    m_begun = true;
    m_ended = m_accepted = false;
    if (!m_listener)
        m_listener = new InputTextListener;
    // Begin may be called again during an open entry, when the listener is already registered.
    if (!m_listener->registered)
        m_listener->Register();
}

// Leaves m_begun set, so that the next Poll still reports the end.
void Win32SoftKeyboard::End()
{
    if (m_listener)
        m_listener->Unregister();
    m_ended = true;
}

bool Win32SoftKeyboard::Poll(bool* accepted, int32_t* value)
{
    if (!m_begun)
        return false;
    uint32_t code = 0;
    // Code 0 means nothing is pending. Enter or Escape sets m_ended, so codes typed after it are
    // not read here.
    while (m_listener && !m_ended && m_listener->Read(&code) && code != 0)
    {
        if (code <= 0xFFFF)
        {
            // A full buffer drops the character but the loop goes on, so Backspace and Enter still
            // work.
            if (m_length + 1 < m_capacity)
                m_buffer[m_length++] = char16_t(code);
        }
        else if (code == InputCodes::kBackspace)
        {
            if (m_length > 0)
                --m_length;
        }
        else if (code == InputCodes::kEnter)
        {
            m_accepted = true;
            End();
        }
        else if (code == InputCodes::kEscape)
            End();
    }
    // Typing and Backspace move only m_length, so the terminator is written here; the length never
    // exceeds capacity - 1.
    m_buffer[m_length] = 0;
    if (!m_ended)
        return false;
    if (accepted)
        *accepted = m_accepted;
    if (value)
        *value = 0;
    m_ended = m_accepted = false;
    m_begun = false;
    return true;
}

// Ends without setting m_accepted, so the next Poll returns true with accepted false.
void Win32SoftKeyboard::Cancel()
{
    if (!m_begun)
        return;
    End();
}

void Win32SoftKeyboard::Draw(InputOverlayDrawer* drawer, const float* area)
{
    if (!m_begun || m_ended || !drawer || !area)
        return;
    char text[256];
    uint32_t n = 0;
    for (; n < m_length && n + 1 < sizeof(text); ++n)
        text[n] = char(m_buffer[n] & 0xFF);
    text[n] = 0;
    // An area 1080 high gives a text height of 96 and a box reaching 96 / 4 + 5 = 29 above and
    // below the centre.
    const float h = area[1] * 0.08888889f;
    const float w = drawer->MeasureText(text, h);
    const float cx = area[0] / 2.0f;
    const float cy = area[1] / 2.0f;
    const float hx = w * 0.25f + 5.0f;
    const float hy = h * 0.25f + 5.0f;
    auto point = [&](float dx, float dy) {
        return InputOverlayPoint{{cx + dx, cy + dy, area[2] / 2.0f, area[3] / 2.0f + dy}};
    };
    const InputOverlayPoint tl = point(-hx, -hy), tr = point(hx, -hy), br = point(hx, hy), bl = point(-hx, hy);
    const InputOverlayPoint first[3] = {tl, tr, br};
    const InputOverlayPoint second[3] = {tl, br, bl};
    // Fill, outline and text are drawn in this order so that each lies over the one before.
    drawer->DrawTriangle(first, 0xFFFFFFFFu);
    drawer->DrawTriangle(second, 0xFFFFFFFFu);
    drawer->DrawLine(tl, tr, 0xFF000000u);
    drawer->DrawLine(tr, br, 0xFF000000u);
    drawer->DrawLine(br, bl, 0xFF000000u);
    drawer->DrawLine(bl, tl, 0xFF000000u);
    drawer->DrawText(text, h, point(-w * 0.25f, -h * 0.25f), 0xFF000000u);
}
