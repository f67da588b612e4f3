// The movie's timelines: the root's and each sprite's frame and play state, their controls, the
// step of every played frame, and the walk from "_root" down a display object's path.
// A sprite's frame is 0 exactly while it is off the stage (or before it first entered); its
// children are placed by that frame, so a parent is always stepped before its children.
#include "interface/kit/KitMovie.h"

#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "script/vm/Lua.h"

#include <iterator>

using namespace Kestro::Lua;

namespace uikit
{
uint32_t Movie::TimelineFrame(uint32_t timeline) const
{
    if (timeline == MovieDef::kRootTimeline)
        return m_frame;
    return timeline < m_sprites.Count() ? m_sprites[timeline].frame : 0;
}

bool Movie::TimelinePlaying(uint32_t timeline) const
{
    if (timeline == MovieDef::kRootTimeline)
        return m_rootPlaying;
    return timeline < m_sprites.Count() && m_sprites[timeline].playing;
}

void Movie::ControlTimeline(const Value& table, TimelineControl control, const Value* frame)
{
    const void* identity = table.Store() ? table.Store()->Identity(table.Handle()) : nullptr;
    const uint32_t* found = identity ? m_timelineOfTable.FindValue(identity) : nullptr;
    if (!found)
        return;
    const uint32_t timeline = *found;
    const bool root = timeline == MovieDef::kRootTimeline;
    uint32_t& current = root ? m_frame : m_sprites[timeline].frame;
    bool& playing = root ? m_rootPlaying : m_sprites[timeline].playing;
    const uint32_t total = m_def->TimelineFrames(timeline);
    switch (control)
    {
    case kControlPlay:
        playing = true;
        break;
    case kControlStop:
        playing = false;
        break;
    case kControlGotoAndPlay:
    case kControlGotoAndStop:
    {
        // Frame numbers only (the format has no frame labels); out of range is clamped.
        double n = 0.0;
        if (!frame)
            return;
        if (frame->Type() == kValueNumber)
            n = frame->GetNumber();
        else if (frame->Type() == kValueInt)
            n = frame->GetInt();
        else if (frame->Type() == kValueUInt)
            n = frame->GetUInt();
        else
            return;
        current = !(n >= 1.0) ? 1 : n >= double(total) ? total : uint32_t(n);
        playing = control == kControlGotoAndPlay;
        break;
    }
    case kControlNextFrame:
        current += current < total ? 1 : 0;
        playing = false;
        break;
    case kControlPrevFrame:
        current -= current > 1 ? 1 : 0;
        playing = false;
        break;
    }
    SyncFrame(timeline);
    m_changed = true;
}

void Movie::StepSprites()
{
    for (uint32_t i = 0; i < m_def->DisplayObjectCount(); ++i)
    {
        if (m_def->DisplayObjectAt(i).kind != MovieDef::kDisplaySprite)
            continue;
        SpriteTimeline& t = m_sprites[i];
        if (!Placed(i, true))
        {
            // Leaving the stage ends this appearance: the next one starts over, playing.
            if (t.onStage)
            {
                t = SpriteTimeline{t.table, 0, true, false};
                SyncFrame(i);
            }
            continue;
        }
        if (!t.onStage)
        {
            t.onStage = true;
            t.frame = t.frame == 0 ? 1 : t.frame;
        }
        else if (t.playing)
            t.frame = t.frame % m_def->TimelineFrames(i) + 1;
        SyncFrame(i);
    }
}

void Movie::SyncFrame(uint32_t timeline)
{
    const Value& table = timeline == MovieDef::kRootTimeline ? m_rootTable : m_sprites[timeline].table;
    Value number;
    number.SetNumber(double(TimelineFrame(timeline)));
    table.SetMember("currentFrame", number);
}

bool Movie::Placed(uint32_t index, bool strict) const
{
    for (uint32_t o = index; o != MovieDef::kRootTimeline;)
    {
        const MovieDef::DisplayObject& d = m_def->DisplayObjectAt(o);
        uint32_t frame = TimelineFrame(d.parent);
        if (frame == 0)
        {
            if (strict)
                return false;
            // Before the root's first frame everything shows; a sprite not stepped since it
            // came on the stage shows its first frame.
            if (d.parent == MovieDef::kRootTimeline)
                return true;
            frame = 1;
        }
        if (frame < d.firstFrame || frame > d.lastFrame)
            return false;
        o = d.parent;
    }
    return true;
}

void Movie::PushObject(uint32_t index, float* offset)
{
    lua_State* L = m_scripts->Lua();
    // The path from the object up; the walk goes down it.
    uint32_t chain[MovieDef::kMaxSpriteDepth + 1];
    uint32_t links = 0;
    for (uint32_t o = index; o != MovieDef::kRootTimeline && links < std::size(chain); o = m_def->DisplayObjectAt(o).parent)
        chain[links++] = o;
    lua_getglobal(L, "_root");
    while (links-- > 0 && lua_type(L, -1) == LUA_TTABLE)
    {
        lua_pushstring(L, m_def->DisplayObjectAt(chain[links]).name.CStr());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (!offset || links == 0 || lua_type(L, -1) != LUA_TTABLE)
            continue;
        // A sprite around the object: its position moves the object, and hiding it hides all.
        for (int axis = 0; axis < 2; ++axis)
        {
            lua_pushstring(L, axis == 0 ? "x" : "y");
            lua_rawget(L, -2);
            offset[axis] += float(lua_tonumberx(L, -1, nullptr));
            lua_pop(L, 1);
        }
        lua_pushstring(L, "visible");
        lua_rawget(L, -2);
        if (!lua_toboolean(L, -1))
            offset[2] = 0.0f;
        lua_pop(L, 1);
    }
    if (lua_type(L, -1) != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void Movie::ObjectValue(uint32_t index, Value* out)
{
    PushObject(index, nullptr);
    m_scripts->PopValue(out);
}
}  // namespace uikit
