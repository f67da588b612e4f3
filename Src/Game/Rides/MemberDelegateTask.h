// A deferred member call as a task: the target, the member and copies of its arguments, so that a
// manager's operation can run as a task where the scheduler puts it (the main thread) while its
// caller waits. The task owns its copies; each run hands the member fresh copies of them.
#pragma once

#include <tuple>
#include <utility>

namespace Game::Rides
{
template <typename Target, typename... Args>
class MemberDelegateTask
{
public:
    // The member takes a pointer to each argument's copy, valid for the call.
    using Member = void (Target::*)(const Args*...);

    MemberDelegateTask(Target* target, Member member, Args... args)
        : m_target(target), m_member(member), m_args(std::move(args)...)
    {
    }

    // The task entry (a task record's function, with the task as its data). The member reads a
    // copy, so a run never sees what another run of the same task left behind.
    static void Invoke(void* data)
    {
        auto& task = *static_cast<MemberDelegateTask*>(data);
        std::tuple<Args...> copy = task.m_args;
        std::apply([&task](Args&... a) { (task.m_target->*task.m_member)(&a...); }, copy);
    }

    const std::tuple<Args...>& Arguments() const { return m_args; }

private:
    Target* m_target;
    Member m_member;
    std::tuple<Args...> m_args;
};
} // namespace Game::Rides
