// The text page's bool and one-float edits: what they draw, and that only a queued value that
// differs from the field's (a float kept within the field's bounds) is a change.
#include "kestro/src/core/debug/DebugValuePage.h"

#include <gtest/gtest.h>

#include <optional>

// Queues edits by field name on a text page, then draws the field with EditBool or EditFloat. The
// draw call applies a waiting edit, reports whether the value changed and adds one line showing
// the value after the edit. An edit therefore has to be queued before its field is drawn.
TEST(DebugTextPage, ABoolEditChangesOnlyWhenTheQueuedValueDiffers)
{
    struct Case
    {
        bool start;
        // No value means nothing is queued, which keeps "no edit" apart from "an edit equal to the
        // current value"; neither counts as a change.
        std::optional<bool> queued;
        bool changed, after;
        const char* line;
    };
    const Case cases[] = {
        {true, std::nullopt, false, true, "[FFFFFFFF] Draw?: on (edit)"},
        {true, true, false, true, "[FFFFFFFF] Draw?: on (edit)"},
        {true, false, true, false, "[FFFFFFFF] Draw?: off (edit)"},
        {false, true, true, true, "[FFFFFFFF] Draw?: on (edit)"},
    };
    for (const Case& c : cases)
    {
        DebugTextPage page;
        if (c.queued)
            page.QueueBoolEdit("Draw?", *c.queued);
        // An opposite value waits under another name, so an edit applied without matching the name
        // would flip the result.
        page.QueueBoolEdit("Other?", !c.start);
        bool value = c.start;
        EXPECT_EQ(page.EditBool(fStringA("Draw?"), &value), c.changed) << c.line;
        EXPECT_EQ(value, c.after) << c.line;
        ASSERT_EQ(page.Lines().Count(), 1u);
        EXPECT_STREQ(page.Lines()[0].CStr(), c.line);
        // The queued edit answered its field once.
        value = c.after;
        EXPECT_FALSE(page.EditBool(fStringA("Draw?"), &value)) << c.line;
    }
}

TEST(DebugTextPage, AFloatEditStopsAtItsBoundsAndReportsOnlyAChange)
{
    struct Case
    {
        std::optional<float> queued;
        bool changed;
        float after;
        const char* line;
    };
    // The field runs from 0 to 50: 80 stops at 50 and -3 at 0. Both still count as changes,
    // because the bounded value differs from the starting 0.5.
    const Case cases[] = {
        {std::nullopt, false, 0.5f, "[FFFFFFFF] Strength: 0.50 (edit)"},
        {0.5f, false, 0.5f, "[FFFFFFFF] Strength: 0.50 (edit)"},
        {12.5f, true, 12.5f, "[FFFFFFFF] Strength: 12.50 (edit)"},
        {80.0f, true, 50.0f, "[FFFFFFFF] Strength: 50.00 (edit)"},
        {-3.0f, true, 0.0f, "[FFFFFFFF] Strength: 0.00 (edit)"},
    };
    for (const Case& c : cases)
    {
        // A fresh page per case keeps the line count at one and leaves no edit over from the case
        // before.
        DebugTextPage page;
        if (c.queued)
            page.QueueFloatEdit("Strength", *c.queued);
        float value = 0.5f;
        EXPECT_EQ(page.EditFloat(fStringA("Strength"), 0.0f, 50.0f, &value, 0.5f), c.changed) << c.line;
        EXPECT_FLOAT_EQ(value, c.after) << c.line;
        ASSERT_EQ(page.Lines().Count(), 1u);
        EXPECT_STREQ(page.Lines()[0].CStr(), c.line);
    }
}
