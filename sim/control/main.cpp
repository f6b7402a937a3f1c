// cqsim: the scanner simulator as a program, and its control client.
#include "control/ctlClient.h"
#include "cqsim/sampleBatch.h"
#include "cqsim/simulator.h"
#include "plat/clock.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to stdout for --help and to stderr after a bad argument. The pieces join into one
// string, so each line needs its own \n. It also states the exit codes, verbs and defaults, which
// have to change together with the code that implements them.
const char* kUsage =
    "usage: cqsim [--root DIR] [--config FILE] [--stack FILE | --sample] [--control PATH] [--log FILE]\n"
    "             [--flavour interface|nt4|both] [--ready]\n"
    "       cqsim ctl SOCKET VERB [ARGS...]\n"
    "\n"
    "Serves one simulated scanner under the device root DIR (default: the setting CQ_DEVICE_ROOT, else\n"
    "$XDG_RUNTIME_DIR/cqusb or /tmp/cqusb-UID) until it is told to quit or gets SIGINT or SIGTERM.\n"
    "\n"
    "  --root DIR       device root to serve the interface folder in\n"
    "  --config FILE    configuration INI: [Device] [Timing] [Transport] [Calibration] [Faults]\n"
    "  --stack FILE     document stack INI loaded into the feeder\n"
    "  --sample         the sample batch in the feeder: five cheques with magnetic code lines\n"
    "  --control PATH   control socket (default DIR/cqsim.ctl)\n"
    "  --log FILE       traffic log, one line per record\n"
    "  --flavour F      interface (default), nt4 (the single device DIR/kovausb0) or both\n"
    "  --ready          print the interface path, then READY, once it listens\n"
    "\n"
    "cqsim ctl sends one verb to a running simulator and prints its reply; it exits 0 for OK, 1 for ERR,\n"
    "3 when the simulator cannot be reached. Verbs: load-stack F, add-docs TEXT, set KEY=VALUE,\n"
    "status-override S SUB, status-clear, fault RULE, clear-faults, faults-pending, counters,\n"
    "log since=N [op=N], packet, documents, wait COND [timeout=MS], leave-bus MS, return [loader],\n"
    "empty-pocket P, clear-track, pause, resume, arm-band TOTAL, serial-queue TEXT, serial-sent,\n"
    "serial-mode M, bystander ID..., dump-flash F, interface, quit.\n"
    "Wait conditions: idle, feeder-empty, pocketed N, command OP [N], status MASK VALUE, on-bus,\n"
    "off-bus, loader, fault ID.\n"
    "The simulator keeps the latest 20000 records of its traffic (all of it goes to --log) and the records\n"
    "of the documents on their way and the latest 100 finished; a log that does not fit one reply ends in\n"
    "\"(more: since=N)\", from where the next request goes on.\n"
    "\n"
    "\n"
    "Settings (environment):\n"
    "  CQ_DEVICE_ROOT   the device root when --root is not given\n"
    "  CQ_SEM_PREFIX    the prefix of the scanner's named semaphores that the libraries use; set the same\n"
    "                   value for the application that scans on this simulator\n"
    "  CQ_TIME_SCALE    the test time scale: the device's times run this many times faster (default 1)\n"
    "  CQ_INI_FOLDER, TMPDIR\n"
    "                   for the application: the folder of cqapi.ini, and of the trace logs\n"
    "\n"
    "Exit codes: 0 done, 2 configuration error, 3 root busy (another simulator serves it), 1 other errors.\n"
    "\n"
    "Document stack (an INI file for --stack or load-stack, or its text for add-docs):\n"
    "  [Stack]     Count=N (documents; without it Doc1, Doc2, ... until one is missing), Repeat=N, Seed=N\n"
    "  [Device]    Preset=micr|ocrcam|legacy, Model, Capabilities, BoardType, PocketLimit0, PocketLimit1,\n"
    "              WarnMargin, TrackCapacity (documents at once, default 2), ...\n"
    "  [Timing]    CodeLineMs 250, DecoMs 300, EndorseMs 350, ImageMs 450, PocketMs 500 after the feed; with\n"
    "              CodeLinePolls, DecoPolls, ImagePolls, PocketPolls a stage also waits for that many status\n"
    "              polls; FastFeedGapMs, BadgeMs, EjectMs, CalibrationMs, DecisionTimeoutMs\n"
    "  [Defaults]  keys every [DocN] falls back to; [DocN] one document:\n"
    "    Kind=document|badge  Badge1..3, BadgeError    WidthMM, HeightMM, BackWidthMM, BackHeightMM, LeadInMM\n"
    "    Front, Back = generated|none|file:PGM-or-PPM   FrontDpi, BackDpi\n"
    "    Pattern=cheque|id|flat|gradient|planes   Paper, Ink, Track (brightness 0-255)\n"
    "    CodeLine (printed, in reading order), DeviceCodeLine (what the scanner reads), Font=E13B|CMC7|OCRA|OCRB\n"
    "    Barcode1..4=Code128|Code39|I2of5:TEXT@XMM   Waveform, Waveform.Fault   Pocket=0|1   LengthMM\n"
    "    CodeLineMs, DecoMs, ImageMs, PocketMs (+ ...Polls): this document's timing\n"
    "  Faults of one document:\n"
    "    Jam=track@MS | feeder@MS    stops in the track (or the feeder) MS after its feed: paper jam\n"
    "    Stall=track@MS              stops with a status that never changes: the host's track watchdog\n"
    "    DoubleFeed=1                the next document is fed with it: double documents\n"
    "    Error=0xDETAIL@MS           a device error with that detail (0x40, 0x80, 0x10, 0x08, 0x400)\n"
    "    CodeLineFault=missing|empty|rejects|error   no code line ever, an empty one, '?' in it, an error\n"
    "    ImageFirst=1                the images come before the code line\n"
    "    LeaveBus=@MS:AWAY           the scanner leaves the bus MS after the feed, back after AWAY (-1 never)\n"
    "    FaultN=RULE                 a rule below, for this document (doc= implied)\n"
    "\n"
    "Fault rules (fault RULE, [Faults] F1=RULE in --config, FaultN in the stack): SELECTORS : ACTION[, ACTION]\n"
    "  selectors  op=N with par=|sub=|mode=|area=|block=N (the parameter byte); nth=K (the K-th match),\n"
    "             count=C, every; pipe=0|1|2 piece=K; client=PID; doc=D [stage=fed|codeline|deco|endorse|\n"
    "             images|pocket] (armed when document D reaches the stage); after=MS\n"
    "  actions    before the command: drop (no answer), close (the command pipe), refuse[=V] (acknowledge V)\n"
    "             on the answer: noack, badack=V, wrongop=N, noreply, short=N, late=MS, unabortable\n"
    "             on bulk data: bulkshort@K=N, bulkmissing@K, bulkclose@K (K: piece of the read),\n"
    "                           latency=A,B,C (ms, one per read in turn)\n"
    "             device: status=fail|close, leave=MS (-1: never back), notready=MS, error=0xDETAIL\n"
    "             flow: jam, stall, double, pocketfull=P\n"
    "  A rule fires once unless count= or every says otherwise; faults-pending lists those that never fired.\n"
    "  Examples: \"op=3 mode=1 nth=2 : refuse\" (the second image address), \"doc=5 stage=images op=36 :\n"
    "  bulkshort@1=10\" (document 5's first image block cut short), \"after=2000 : leave=1500\".\n";

// Client mode: argv[2] is the socket and the verb starts at argv[3], hence at least four
// arguments. It returns 2 for a usage error, 3 when no reply came, and otherwise 0 or 1 by the
// reply.
int runCtl(int argc, char** argv) {
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string verb;
    // Joins the arguments with single spaces into one command line, so "wait" "idle" is sent as
    // "wait idle". The shell's quoting is gone by then: an argument with blanks inside arrives as
    // several words.
    for (int i = 3; i < argc; ++i)
        verb += (i > 3 ? " " : "") + std::string(argv[i]);
    std::string reply, error;
    // A wait may take as long as it asks; allow for it.
    if (!cqsim::controlRequest(argv[2], verb, reply, 24LL * 3600 * 1000, error)) {
        // Also reached when no reply came within the 24 hours allowed, 86400000 ms, so a wait with
        // a longer timeout= ends here and not with its own answer.
        std::fprintf(stderr, "cqsim ctl: %s\n", error.c_str());
        return 3;
    }
    std::printf("%s\n", reply.c_str());
    // Only the start of the reply counts, because a successful one may carry data after the OK.
    return reply.rfind("OK", 0) == 0 ? 0 : 1;
}

} // namespace

// Parses the options, blocks the signals, starts the simulator, fills the feeder, announces itself
// and then idles until told to end. The order matters: the signal mask must be set before threads
// exist, loading needs a started engine, and READY must come after both.
int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return runCtl(argc, argv);
    cqsim::SimConfig config;
    // Set before the options are read, so that --control can replace it. The word stands for the
    // socket under the device root that the usage text names.
    config.controlPath = "default";
    std::string stack;
    bool ready = false, sample = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read it as
        // an option. With nothing left it returns false, which ends in the usage message.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string flavour;
        bool ok = true;
        // Takes effect as soon as it is met: later arguments are not checked, but a bad one before
        // it has already ended the program with 2.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--root")
            ok = value(config.root);
        else if (a == "--config")
            ok = value(config.configPath);
        else if (a == "--stack")
            ok = value(stack);
        else if (a == "--control")
            ok = value(config.controlPath);
        else if (a == "--log")
            ok = value(config.logPath);
        else if (a == "--ready")
            ready = true;
        else if (a == "--sample")
            sample = true;
        else if (a == "--flavour") {
            // A missing value leaves flavour empty, which matches none of the names and so fails
            // in the last branch as well.
            ok = value(flavour);
            if (flavour == "interface")
                config.flavour = cqsim::Flavour::Interface;
            else if (flavour == "nt4")
                config.flavour = cqsim::Flavour::Nt4;
            else if (flavour == "both")
                config.flavour = cqsim::Flavour::Both;
            else
                ok = false;
        } else {
            ok = false;
        }
        if (!ok) {
            // a is a copy made before value moved i, so the message names the option and not its
            // value: "--flavour x" reports '--flavour'.
            std::fprintf(stderr, "cqsim: bad argument '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (sample && !stack.empty()) {
        std::fprintf(stderr, "cqsim: --stack and --sample both name the feeder's documents\n%s", kUsage);
        return 2;
    }
    // Blocked signals stay pending until sigtimedwait below collects them, so SIGINT and SIGTERM
    // lead to an orderly stop. Were they blocked only after start, a thread with them open could
    // take one, and its default action would end the process without sim.stop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr); // the engine thread inherits the mask
    cqsim::Simulator sim(config);
    // Each failure has its own exit code, which scripts can tell apart. Returning from here still
    // runs the destructor of sim, which calls stop even though start failed.
    switch (sim.start()) {
    case cqsim::StartResult::Ok:
        break;
    case cqsim::StartResult::ConfigError:
        std::fprintf(stderr, "cqsim: configuration error:\n%s\n", sim.lastError().c_str());
        return 2;
    case cqsim::StartResult::RootBusy:
        std::fprintf(stderr, "cqsim: root busy: %s\n", sim.lastError().c_str());
        return 3;
    case cqsim::StartResult::SystemError:
        std::fprintf(stderr, "cqsim: %s\n", sim.lastError().c_str());
        return 1;
    }
    if (!stack.empty() || sample) {
        std::string error;
        // The sample is stack text and --stack is a path, hence the two loaders. loadStackText
        // also returns false for mere warnings, so a text with one ends the program here.
        if (!(sample ? sim.loadStackText(cqsim::sampleBatch(), &error) : sim.loadStack(stack, &error))) {
            std::fprintf(stderr, "cqsim: %s\n", error.c_str());
            return 2;
        }
    }
    if (ready) {
        // Printed after the feeder is filled, so a program that waits for READY finds the
        // documents in place.
        std::printf("%s\nREADY\n", sim.interfacePath().c_str());
        // Output to a pipe is buffered in full, so without the flush the waiting reader would not
        // see READY while the loop below runs.
        std::fflush(stdout);
    }
    // 50 * 1000 * 1000 ns is 50 ms, about the longest a quit request goes unnoticed.
    timespec tick{0, 50 * 1000 * 1000};
    while (!sim.quitRequested()) {
        // Returns the signal's number when one is pending, which ends the loop at once. At the end
        // of the tick it returns -1, and the quit flag is looked at again.
        if (sigtimedwait(&signals, nullptr, &tick) > 0) break;
    }
    sim.stop();
    return 0;
}
