// Step queue runs.
#include "kestro/src/core/worlds/WorldSteps.h"

void WorldStepQueue::RunPhase(int32_t phase, void* owner)
{
    while (!m_steps.IsEmpty() && m_steps[0].phase == phase)
    {
        // An incomplete step stays at the head and is called again next run, so no later step
        // overtakes it.
        if (!m_steps[0].function(owner, m_steps[0]))
            return;
        m_steps.Erase(uint64_t{0});
    }
}

bool WorldStepQueue::WaitStep(void*, QueuedStep& step)
{
    return step.waitCount-- == 0;
}
