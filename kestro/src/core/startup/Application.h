// The interfaces the program entry hands to RunLoop: the factory that builds the application,
// and the application whose hooks run on the window thread and the game thread.
#pragma once

#include <cstdint>

class Thread;

class Application
{
public:
    virtual ~Application() = default;
    virtual void OnCreate() = 0;                        // window thread, after construction
    virtual void OnDestroy() = 0;                       // window thread, after the game thread ended
    virtual void OnThreadStart(Thread* thread) = 0;  // first call on the game thread
    virtual void OnThreadInit() = 0;
    virtual int32_t OnThreadExit() = 0;                 // last call on the game thread
    virtual void Run() = 0;                             // the whole game
    // Seven notifications passed on to the attached game object while one is attached.
    virtual void Notify1(uint64_t a, uint64_t b) = 0;
    virtual void Notify2(uint64_t a, uint64_t b) = 0;
    virtual void Notify3(uint64_t a, uint64_t b) = 0;
    virtual void Notify4(uint64_t a, uint64_t b) = 0;
    virtual void Notify5(uint64_t a, uint64_t b) = 0;
    virtual void Notify6(uint64_t a, uint64_t b) = 0;
    virtual void Notify7(uint64_t a, uint64_t b) = 0;
};

class ApplicationFactory
{
public:
    virtual ~ApplicationFactory() = default;
    virtual void OnStart() = 0;
    virtual uint64_t GetApplicationSize() = 0;
    virtual uint64_t GetApplicationAlignment() = 0;  // a power of two
    // Too little or misaligned storage is a programming error and stops in a debugger trap.
    virtual Application* ConstructApplication(void* storage, uint64_t size) = 0;
    virtual void DestroyApplication(Application* application) = 0;  // storage is not freed
    virtual Application* NewApplication() = 0;
    virtual void DeleteApplication(Application* application) = 0;
    virtual void GetExitCode(int32_t* code) = 0;
};
