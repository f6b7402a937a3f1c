// The scanner's claim by the process that runs a batch on it. A process holds it from the start of a
// run to the run's end, so that another process's start is refused before it sends the scanner anything;
// the claim is a named semaphore, which the kernel frees when the process ends in any way.
#pragma once

// Taken by cqStart before it sends anything; false when another process holds the claim.
bool runClaimTake();
// The start that took it has ended: started (a run is pending for the scan thread) or refused.
void runClaimStartEnded(bool started);
// The scan thread begins a run it was woken for, and has ended one; the claim goes once no run is
// active or pending and no start is under way.
void runClaimRunBegins();
void runClaimRunEnded();
// At unload: the claim's semaphore is closed (what it held goes with it).
void runClaimClose();

// One start's hold on the claim: it ends as refused unless started() was called.
class RunClaimStart {
  public:
    RunClaimStart() : taken_(runClaimTake()) {}
    ~RunClaimStart() {
        if (taken_ && !ended_) runClaimStartEnded(false);
    }
    RunClaimStart(const RunClaimStart&) = delete;
    RunClaimStart& operator=(const RunClaimStart&) = delete;
    bool taken() const { return taken_; }
    // Before the scan thread is woken for the run.
    void started() {
        ended_ = true;
        runClaimStartEnded(true);
    }

  private:
    bool taken_;
    bool ended_ = false;
};
