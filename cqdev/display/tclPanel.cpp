// The panel thread, its script queue and the Tcl event source that feeds the queue to the interpreter.
#include "tclPanel.h"
#include "allocator.h"
#include "panelCommands.h"
#include "panelScript.h"
#include "queue.h"
#include "tclLibrary.h"
#include "traceLog.h"

#include "gui/gui.h"
#include "plat/module.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr int kEventBit = 64; // the panel's events; part of the main loop's all-events mask
constexpr int kScriptQueueSize = 256;
constexpr intptr_t kEndRequest = 1;
const char* const kNewActiveWindow = "event generate . <<NewActiveWindow>> -when tail";

// The answer to a waiting tclEvalWait: shared by the waiter and the panel thread.
struct PanelReply {
    // Two holders from the start, the waiter and the queue entry. Whichever lets go last deletes
    // the reply, so a waiter that gives up early leaves no dangling pointer to the panel thread.
    std::atomic<int> references{2};
    plat::Event done;
    std::string result;
    // Stays -1 when the entry is dropped without being evaluated, which tells the waiter that
    // apart from a Tcl result code.
    int code = -1;
    void release() {
        if (--references == 0) delete this;
    }
};

struct TclScriptEntry {
    intptr_t interpreter;
    char* script;
    PanelReply* reply;
};

struct PanelEvent {
    Tcl_Event header;
    QueueNode* node;
};

const TclLibrary* tcl = nullptr;
std::atomic<Tcl_Interp*> panelInterp{nullptr};
std::atomic<bool> running{false};
std::atomic<bool> endRequested{false};
std::atomic<bool> threadActive{false};
std::atomic<Queue*> tclScriptPool{nullptr};
std::atomic<Queue*> tclScriptQueue{nullptr};
std::atomic<EngineEvent*> tclEndEvent{nullptr};
bool headless = false; // the panel thread's own
std::mutex queueLock;   // the queues stay while a text is put into them

int waiting() {
    Queue* q = tclScriptQueue;
    if (!q) return 0;
    std::lock_guard<plat::Mutex> g(q->mutex);
    return q->count;
}

// Ends an entry, evaluated or dropped. A waiter is woken before the reference is given up, since
// release may delete the reply, and the node goes back to the pool for another text.
void releaseEntry(QueueNode* node) {
    auto* e = static_cast<TclScriptEntry*>(node->data);
    Lfree(e->script);
    e->script = nullptr;
    if (e->reply) {
        e->reply->done.set();
        e->reply->release();
        e->reply = nullptr;
    }
    queuePut(node, tclScriptPool);
}

void tclSourceSetup(ClientData, int flags) {
    if (!(flags & kEventBit)) return;
    // In microseconds: with texts waiting Tcl does not sleep at all, otherwise for at most 50 ms,
    // so a text queued during the sleep is noticed soon after.
    Tcl_Time t{0, waiting() > 0 ? 0 : 50000};
    tcl->SetMaxBlockTime(&t);
}

int tclEventProc(Tcl_Event* ev, int flags) {
    // Returning 0 leaves the event in Tcl's queue for a later pass; the 1 at the end lets Tcl
    // remove and free it.
    if (!(flags & kEventBit)) return 0;
    QueueNode* node = reinterpret_cast<PanelEvent*>(ev)->node;
    auto* e = static_cast<TclScriptEntry*>(node->data);
    if (e->interpreter != kEndRequest) {
        auto* interp = reinterpret_cast<Tcl_Interp*>(e->interpreter);
        const int code = tcl->Eval(interp, e->script);
        // A failed script is logged only when nobody waits for it; a waiter gets the code and the
        // message through the reply.
        if (code != TCL_OK && !e->reply)
            logPrintf("W\ttclEventProc: %s", tcl->GetStringResult(interp));
        if (e->reply) {
            e->reply->code = code;
            e->reply->result = tcl->GetStringResult(interp);
        }
    } else {
        endRequested = true;
        // Tk's main loop returns once no main window is left, so destroying the window ends it.
        // The headless loop looks at endRequested instead.
        if (!headless && panelInterp) tcl->Eval(panelInterp, "destroy .");
    }
    releaseEntry(node);
    return 1;
}

void tclSourceCheck(ClientData, int flags) {
    // The count check also covers the time before the queues exist, as waiting() then gives 0. One
    // text is taken per pass; those left over make the next tclSourceSetup ask for no sleep.
    if (!(flags & kEventBit) || waiting() == 0) return;
    QueueNode* node = queueTake(tclScriptQueue);
    if (!node) return;
    // Allocated through Tcl because Tcl frees the event itself after tclEventProc has returned 1.
    auto* ev = reinterpret_cast<PanelEvent*>(tcl->Alloc(sizeof(PanelEvent)));
    ev->header.proc = tclEventProc;
    ev->header.nextPtr = nullptr;
    ev->node = node;
    tcl->QueueEvent(&ev->header, TCL_QUEUE_TAIL);
}

std::string scriptPath(const PanelOptions& o) {
    return o.script.empty() ? plat::ownFolder() + "panel/panel.tce" : o.script;
}

// Creates the interpreter and runs the panel script; null when any step fails.
Tcl_Interp* startInterpreter(const PanelOptions& o) {
    Tcl_Interp* interp = tcl->CreateInterp();
    if (tcl->Init(interp) != TCL_OK) {
        logPrintf("E\ttclThread: Tcl_Init: %s", tcl->GetStringResult(interp));
        tcl->DeleteInterp(interp);
        return nullptr;
    }
    panelCreateCommands(interp, *tcl);
    if (!headless) {
        if (tcl->TkInit(interp) != TCL_OK) {
            logPrintf("E\ttclThread: Tk_Init: %s", tcl->GetStringResult(interp));
            tcl->DeleteInterp(interp);
            return nullptr;
        }
        tcl->Eval(interp, "wm withdraw .");
    }
    const std::string path = scriptPath(o);
    uint8_t* block = nullptr;
    char* text = nullptr;
    const int n = readScrambledFile(path.c_str(), kPanelKey, &block, &text);
    if (n < 1) {
        logPrintf("E\ttclThread: no panel script (%d) [%s]", n, path.c_str());
        tcl->DeleteInterp(interp);
        return nullptr;
    }
    // The text is evaluated as it stands; it never passes through a file.
    const int code = tcl->Eval(interp, text);
    Lfree(block);
    if (code != TCL_OK) {
        logPrintf("E\ttclThread: panel script: %s", tcl->GetStringResult(interp));
        tcl->DeleteInterp(interp);
        return nullptr;
    }
    return interp;
}

void dropQueues() {
    std::lock_guard<std::mutex> g(queueLock);
    // Swapped out under queueLock, so a thread that queues afterwards finds null and gets 0. The
    // pool has to outlast the drain, because releaseEntry puts the nodes back there. Waiters of
    // dropped entries wake with code -1.
    Queue* q = tclScriptQueue.exchange(nullptr);
    if (q) {
        while (QueueNode* n = queueTake(q)) releaseEntry(n);
        queueDestroy(q);
    }
    if (Queue* p = tclScriptPool.exchange(nullptr)) queueDestroy(p);
}

} // namespace

int tclQueueScriptReply(void* interpreter, const char* text, void* reply);

EngineEvent* tclThreadEvent() {
    return tclEndEvent;
}

// The pool owns n nodes with room for an entry, while the list starts with none: nodes move from
// pool to list and return after evaluation. With 256 nodes, a text that comes while 256 are
// pending is refused with -1.
int tclQueueCreate(int n) {
    Queue* pool = queueCreate(n, uint32_t(sizeof(TclScriptEntry)));
    Queue* list = queueCreate(0, 0);
    if (!pool || !list) {
        if (pool) queueDestroy(pool);
        if (list) queueDestroy(list);
        return 0;
    }
    tclScriptPool = pool;
    tclScriptQueue = list;
    return 1;
}

int tclQueueScript(void* interpreter, const char* text) {
    return tclQueueScriptReply(interpreter, text, nullptr);
}

int tclQueueScriptReply(void* interpreter, const char* text, void* replyHandle) {
    auto* reply = static_cast<PanelReply*>(replyHandle);
    if (!text) return -2;
    if (!interpreter) return -3;
    if (intptr_t(interpreter) != kEndRequest && !running) return -3;
    // Held until the node is in the list, so that dropQueues cannot destroy either queue between
    // reading the pointers and using them.
    std::lock_guard<std::mutex> g(queueLock);
    Queue* pool = tclScriptPool;
    Queue* list = tclScriptQueue;
    if (!pool || !list) return 0;
    QueueNode* node = queueTake(pool);
    if (!node) return -1;
    const size_t n = strlen(text);
    auto* copy = static_cast<char*>(Lmalloc(n + 1));
    if (!copy) {
        queuePut(node, pool);
        return -1;
    }
    std::memcpy(copy, text, n + 1);
    auto* e = static_cast<TclScriptEntry*>(node->data);
    e->interpreter = intptr_t(interpreter);
    e->script = copy;
    e->reply = reply;
    // Comes last, since the panel thread may take the entry as soon as it is in the list.
    queuePut(node, list);
    return 1;
}

void tclNotifyActiveWindow(const DisplayContext* c) {
    if (!running) return;
    if (c && c->hwnd != activeDisplay.load()) return;
    tclQueueScript(panelInterp.load(), kNewActiveWindow);
}

bool tclPanelRunning() {
    return running;
}

void* tclPanelInterpreter() {
    return running ? panelInterp.load() : nullptr;
}

// Called on the panel thread this could only time out, as that thread would be waiting for its own
// evaluation. After a timeout the script may still run later; its answer then goes into the reply
// and is discarded with it.
int tclEvalWait(const char* script, std::string* result, int64_t ms) {
    auto* reply = new PanelReply;
    if (tclQueueScriptReply(panelInterp.load(), script, reply) != 1) {
        delete reply;
        return -1;
    }
    int code = -1;
    if (reply->done.wait(ms) == 1) {
        code = reply->code;
        if (result) *result = reply->result;
    }
    reply->release();
    return code;
}

unsigned tclThread(void* arg) {
    auto* options = static_cast<PanelOptions*>(arg);
    headless = !options->withTk;
    endRequested = false;
    // Tk shows its window where the display windows are shown, and nowhere else.
    const bool screen = headless || gui::presenting();
    tcl = screen ? tclLibrary(options->withTk) : nullptr;
    if (!screen) {
        logPrintf("E\ttclThread: no display, no panel");
    } else if (tcl) {
        tcl->CreateEventSource(tclSourceSetup, tclSourceCheck, nullptr);
        if (Tcl_Interp* interp = startInterpreter(*options)) {
            panelInterp = interp;
            if (tclQueueCreate(kScriptQueueSize)) {
                // The interpreter and the queues stand before this is set, and they are taken down
                // only after it is cleared, so new scripts are refused before the teardown begins.
                running = true;
                if (headless) {
                    while (!endRequested) tcl->DoOneEvent(TCL_ALL_EVENTS);
                } else {
                    tcl->TkMainLoop();
                }
                running = false;
            }
            dropQueues();
            panelInterp = nullptr;
            tcl->DeleteInterp(interp);
        }
        tcl->DeleteEventSource(tclSourceSetup, tclSourceCheck, nullptr);
        tcl->FinalizeThread();
    } else {
        logPrintf("E\ttclThread: no Tcl/Tk library, no panel");
    }
    delete options;
    // Cleared before the event is set, so that a thread woken by it can start a new panel at once.
    threadActive = false;
    eventSet(tclEndEvent);
    return 0;
}

bool startPanelThreadWith(const PanelOptions& options) {
    if (threadActive.exchange(true)) return false;
    if (!tclEndEvent) tclEndEvent = eventCreate();
    auto* copy = new PanelOptions(options);
    if (!threadStart(tclThread, copy)) {
        delete copy;
        threadActive = false;
        eventSet(tclEndEvent);
        return false;
    }
    return true;
}

void startPanelThread() {
    static std::once_flag once;
    std::call_once(once, [] { startPanelThreadWith(PanelOptions{}); });
}

void stopPanelThread(int64_t ms) {
    EngineEvent* ended = tclEndEvent;
    if (!ended || !threadActive) return;
    // The text is not evaluated, as only the interpreter value counts for an end request; it is
    // there because a null text would be refused.
    tclQueueScript(reinterpret_cast<void*>(kEndRequest), "~");
    eventWait(ended, ms);
}
