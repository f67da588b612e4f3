// PathEditContext (the settings one path edit runs with) and PathEditResult (what an edit hands
// back to the tool). Plain values: copies add references to their lists, parts and names.
#pragma once

#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathType.h"

namespace Game::PathsLib
{
struct PathEditContext
{
    PathEditContext() = default;
    // The defaults; the path system is the list's.
    explicit PathEditContext(const PathChangeListRef& list);
    // A copy working on another list.
    PathEditContext(const PathEditContext& other, const PathChangeListRef& list);

    PathChangeListRef changeList;
    PathSystem* pathSystem = nullptr;
    PathType pathType;
    int32_t nSteps = 2;
    fVector1 nSlope = fVector1(0.0f);
    fVector1 nWidthMin = fVector1(0.0f);
    fVector1 nWidthMax = fVector1(0.0f);
    fVector1 nWidth = fVector1(0.0f);
    fVector1 nLength = fVector1(0.0f);
    fVector1 nAngleSnap = fVector1(0.0f);
    bool bAngleSnapEnabled = false;
    bool bLengthFixed = true;
    bool bRelativeSnap = true;
    bool bKeepCurve = true;
    bool bFollowCam = true;
    bool bFollowRot = false;
};

struct PathEditResult
{
    // Selects by position: the highlight end is kept, the flags say which one counts.
    void SetHighlight(const PathPartRef& part, const fVector3& position, const fVector3& direction);
    void SetHighlightEnd(const PathPartRef& part, int64_t end);

    PathChangeListRef outputChangeList;
    PathPartRef selectedPart;
    fVector3 selectedPosition = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    int64_t selectedEnd = 0;
    fVector3 selectedCurrentDirection = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    bool selectedByPosition = false;
    bool selectedByEnd = false;
    PathPartRef highlightPart;
    int64_t highlightEnd = 0;
    fVector3 highlightPosition = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    fVector3 highlightDirection = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    bool highlightByPosition = false;
    bool highlightByEnd = false;
    bool bResetSlope = false;
};
} // namespace Game::PathsLib
