// Every thread and event of the library is made here.
#pragma once
#include <cstdint>
#include <functional>

#include "plat/sync.h"
#include "plat/thread.h"

using EngineThread = plat::Thread;
using EngineEvent = plat::Event;

// Starts routine(arg); null when the thread could not be started. The handle stays valid until
// threadsJoinAll has seen every thread end.
EngineThread* threadStart(plat::ThreadRoutine routine, void* arg,
                          plat::Priority priority = plat::Priority::Normal);
// Starts routine(arg) for a caller that never waits for it; false when it could not be started.
bool threadStartUnheld(plat::ThreadRoutine routine, void* arg);
// Threads started and not yet joined.
int threadsHeld();
// Waits up to ms for every started thread to end; true when all ended.
bool threadsJoinAll(int64_t ms);
int threadsRunning();

// Unnamed auto-reset event, not signalled.
EngineEvent* eventCreate();
void handleClose(EngineEvent* event);
// 1 signalled (and reset again), 0 time-out, -1 failed wait; ms -1 for no limit.
int eventWaitReset(EngineEvent* event, int64_t ms);
int eventWait(EngineEvent* event, int64_t ms);
void eventSet(EngineEvent* event);
