// The application's registry of process life-cycle listeners. Events are sent from any thread
// (the window layer's activation and visibility changes, the platform's suspend and resume);
// listeners are added and removed on any thread too, and one being removed is never called
// afterwards. Calls are made under the registry's lock, so a listener must not call back into it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "script/host/binding/ScriptContext.h"

#include <cstdint>

class PLMEventRegistry final : public PLMListenerRegistry
{
public:
    void AddListener(PLMEventListener* listener) override;
    void RemoveListener(PLMEventListener* listener) override;

    // `deferral` is the application's counter that listeners raise while they need time.
    void SendSuspend(int32_t* deferral);
    void SendResume() { Send(&PLMEventListener::OnResume); }
    void SendConstrained() { Send(&PLMEventListener::OnConstrained); }
    void SendUnconstrained() { Send(&PLMEventListener::OnUnconstrained); }
    void SendActivated() { Send(&PLMEventListener::OnActivated); }
    void SendDeactivated() { Send(&PLMEventListener::OnDeactivated); }
    void SendVisible() { Send(&PLMEventListener::OnVisible); }
    void SendInvisible() { Send(&PLMEventListener::OnInvisible); }
    uint64_t ListenerCount();

private:
    void Send(void (PLMEventListener::*event)());

    fCriticalSection m_lock;
    fArray<PLMEventListener*> m_listeners;
};
