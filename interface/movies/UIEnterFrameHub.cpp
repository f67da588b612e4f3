// The enter-frame hub's registration on the root and its frame pass.
#include "interface/movies/UIEnterFrameHub.h"

#include "interface/movies/MovieInstance.h"

namespace movies
{
bool UIEnterFrameHub::Register()
{
    MovieInstance* instance = Instance();
    uikit::Value root, listen;
    if (!instance || !instance->GetVariable("_root", &root) || !instance->GetMember(root, "addEventListener", &listen))
        return false;
    uikit::Value args[2];
    args[0].SetString("enterFrame");
    if (!CreateNativeFunction(&args[1], 0))
        return false;
    instance->InvokeMethod(root, "addEventListener", nullptr, args, 2);
    return true;
}

void UIEnterFrameHub::Call(const uikit::FunctionCall& call)
{
    if (MethodIndex(call) != 0)
        return;
    for (auto* node = m_callbacks.Begin(); node != m_callbacks.End();)
    {
        // The next one is found before the call, which may end this one.
        auto* next = m_callbacks.Next(node);
        if (!node->Key()->OnFrame())
            m_callbacks.Erase(node);
        node = next;
    }
}
}  // namespace movies
