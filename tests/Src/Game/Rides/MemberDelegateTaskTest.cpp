// A member call made into a task: it runs on its target with the arguments as they were when the
// task was made, each run on copies of its own.
#include "Src/Game/Rides/MemberDelegateTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Recorder
{
    std::vector<std::string> calls;
    std::vector<const std::vector<int>*> seen;
    void Take(const int* n, const std::vector<int>* list)
    {
        seen.push_back(list);
        calls.push_back(std::to_string(*n) + ":" + std::to_string(list->size()));
        // What the member does to its copy stays with that run.
        const_cast<std::vector<int>*>(list)->push_back(0);
    }
};
} // namespace

TEST(MemberDelegateTasks, RunOnTheirTargetWithCopiesOfTheArgumentsAsMade)
{
    Recorder target;
    int n = 3;
    std::vector<int> list = {1, 2};
    Game::Rides::MemberDelegateTask<Recorder, int, std::vector<int>> task(&target, &Recorder::Take, n, list);
    n = 9;
    list.clear();
    void (*entry)(void*) = &decltype(task)::Invoke;
    entry(&task);
    entry(&task);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"3:2", "3:2"}));
    EXPECT_NE(target.seen[0], &std::get<1>(task.Arguments())) << "the member reads a copy";
    EXPECT_EQ(std::get<1>(task.Arguments()).size(), 2u);
}
