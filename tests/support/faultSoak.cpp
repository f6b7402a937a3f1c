/*
 * Feeds numbered cheques through the front library and a simulator process, with at most one fault
 * in a batch, and checks that each fed cheque is either delivered or covered by an error of its
 * run. The Soak object builds the batches, starts runs until the feeder is empty and compares the
 * simulator's feed counter with what the callbacks saw. The callbacks leave their findings in one
 * shared record under a mutex, which is cleared before a run starts and evaluated after it has
 * stopped. The first problem found ends the soak.
 */
#include "faultSoak.h"
#include "processes.h"
#include "tempDir.h"

#include "control/ctlClient.h"
#include "cqsim/privateScanner.h"
#include "cqcallbacks.h"
#include "cqrecords.h"
#include "cqstatus.h"
#include "plat/clock.h"
#include "plat/module.h"
#include "plat/settings.h"
#include "plat/sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace cqtest {
namespace {

// The faults a batch may carry: the keys its faulty cheque gets in the stack.
struct FaultKind {
    // Also the name by which the options choose a kind and the report counts it.
    const char* name;
    // Appended to the section of the faulty cheque, so each text must end with a line break.
    const char* keys;
};
constexpr FaultKind kFaults[] = {
    {"jam", "Jam=track@350\n"},
    {"double feed", "DoubleFeed=1\n"},
    {"dropped status", "Fault1=stage=codeline op=2 sub=0 : drop\n"},
    {"refused set-address", "Fault1=stage=images op=3 mode=1 : refuse\n"},
    {"failed block", "Fault1=stage=images op=36 : bulkmissing@1\n"},
    {"short block", "Fault1=stage=images op=36 : bulkshort@1=10\n"},
    {"bad acknowledge", "Fault1=stage=images op=3 mode=1 : badack=21\n"},
    {"bus leave", "LeaveBus=@200:1500\n"},
    {"stalled track", "Stall=track@50\n"},
    {"code line missing", "CodeLineFault=missing\n"},
};
constexpr int kFaultKinds = int(sizeof kFaults / sizeof kFaults[0]);

// These are the codes that arrive in SideCode; they differ from the 0x202 and 0x220 that the setup
// calls take.
constexpr int kSideFront = 1, kSideBack = 8; // the side codes of the two images

// What the application's callbacks saw in the current run.
struct Seen {
    struct Document {
        std::string codeLine;                      // of its record
        std::map<int, std::string> imageCodeLines; // side code, the code line the image names
        bool done = false;
        bool bothDescriptors = false;
    };
    // Guards every member below. The callbacks lock it themselves, while clearRun() expects its
    // caller to hold it.
    std::mutex m;
    std::map<uint32_t, Document> documents; // by document number
    // Has one entry per call of onDone, so a document reported done twice stands in it twice.
    std::vector<uint32_t> doneOrder;
    // Errors of the current run; a number above 0 makes the run a faulted one in account().
    int errors = 0;
    std::map<int, int> errorCodes;
    std::vector<std::string> problems;
    // The error codes and problems stay, as account() moves them into the report and empties them
    // there.
    void clearRun() {
        documents.clear();
        doneOrder.clear();
        errors = 0;
    }
};
// Global because the library's callbacks are plain functions without a context argument. Two soaks
// in one process at the same time would mix their findings.
Seen seen;

using NameFormatFn = int (*)(int, const char*);
// Found by setUp() before onCodeLine is registered, which calls it.
NameFormatFn nameFormat = nullptr;

void onCodeLine(char*) {
    // The front library holds the scan thread until the application has named the two images.
    if (nameFormat) {
        nameFormat(0x202, "fr%06d");
        nameFormat(0x220, "ba%06d");
    }
}

int onImage(ImageDescriptor* d) {
    std::lock_guard lock(seen.m);
    if (!d->Data || d->Width == 0 || d->Height == 0 || d->Size == 0)
        seen.problems.push_back("document " + std::to_string(d->DocNumber) + ": an image without its picture");
    // A missing code line is stored as an empty string, so it shows up in account() as a
    // difference from the record's line. A second image of the same side replaces the first.
    seen.documents[d->DocNumber].imageCodeLines[d->SideCode] = d->CodeLine ? d->CodeLine : "";
    return 1;
}

int onDone(DocumentRecord* r) {
    std::lock_guard lock(seen.m);
    Seen::Document& doc = seen.documents[r->DocNumber];
    // The length is bounded by the field, because a code line that fills it need not have a
    // closing zero.
    doc.codeLine.assign(r->CodeLine, strnlen(r->CodeLine, sizeof r->CodeLine));
    // Without both descriptors the document does not count as delivered, even if both images came.
    doc.bothDescriptors = r->Main[0] && r->Main[1];
    if (doc.done) seen.problems.push_back("document " + std::to_string(r->DocNumber) + " done twice");
    doc.done = true;
    seen.doneOrder.push_back(r->DocNumber);
    return 1;
}

// An error is not tied to a document here; account() applies it to the whole run.
void onError(int code) {
    std::lock_guard lock(seen.m);
    ++seen.errors;
    ++seen.errorCodes[code];
}

// Linux gives the resident memory as a line such as "VmRSS:   5120 kB". The number starts after
// the six characters of the key, and atol skips the blanks. The result is 0 when there is no such
// line.
long residentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The equals sign is part of the comparison, so a key does not match a longer one that begins with
// it. A key that is not in the text counts as 0.
uint64_t counterOf(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
    return 0;
}

// The cheque with serial s carries the code line <s<, seven digits.
std::string codeLineOf(uint32_t serial) {
    char text[16];
    // Serial 42 becomes <0000042<. Even a ten-digit serial fits into the 16 bytes, with both marks
    // and the closing zero.
    std::snprintf(text, sizeof text, "<%07u<", serial);
    return text;
}

class Soak {
  public:
    // One place more than there are cheques, because serials start at 1 and place 0 stays unused.
    // A negative number of cheques is taken as 0.
    explicit Soak(const SoakOptions& o) : options(o), rng(o.seed), everDelivered(size_t(std::max(o.documents, 0)) + 1) {}

    // Also when setUp() fails the report is completed and tearDown() runs, so that a simulator
    // already started is ended.
    SoakReport run() {
        const auto t0 = std::chrono::steady_clock::now();
        if (setUp()) {
            uint32_t serial = 1;
            std::vector<int> kinds;
            // An empty choice means every kind. Names that match no kind are passed over, and the
            // soak fails when none is left.
            for (int i = 0; i < kFaultKinds; ++i)
                if (options.faultKinds.empty() ||
                    std::find(options.faultKinds.begin(), options.faultKinds.end(), kFaults[i].name) !=
                        options.faultKinds.end())
                    kinds.push_back(i);
            // The problem recorded here also keeps the loop below from starting, which would
            // otherwise take a card from an empty deck.
            if (kinds.empty()) fail("no such kind of fault");
            // Starting at the end of the deck makes the first batch shuffle it.
            size_t deck = kinds.size();
            while (int(serial) <= options.documents && report.problems.empty()) {
                // One fault in each batch, its kind from a shuffled deck so that every kind comes round.
                if (deck == kinds.size()) {
                    std::shuffle(kinds.begin(), kinds.end(), rng);
                    deck = 0;
                }
                const int spread = std::max(1, options.faultEvery / 5);
                // The size varies by a fifth either way: with faultEvery 100 the spread is 20 and
                // n lies between 80 and 120. The next line raises it to at least 3 but holds it to
                // the cheques that are left, so the last batch can be smaller.
                int n = options.faultEvery - spread + int(rng() % uint32_t(2 * spread + 1));
                n = std::min(std::max(n, 3), options.documents - int(serial) + 1);
                // The position is counted from 1 and lies between 2 and n - 1, so the last cheque
                // is spared too: 10 cheques give 2 to 9, and 3 give 2. A rest of one or two
                // cheques goes without a fault.
                const int faulty = n >= 3 ? 2 + int(rng() % uint32_t(n - 2)) : 0; // never the first
                // A card is taken from the deck only when the batch has a fault, so a small last
                // batch does not use one up.
                batch(serial, n, faulty, faulty ? kinds[deck++] : -1);
                serial += uint32_t(n);
            }
        }
        report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Measured before tearDown(), while the library is still set up as it was during the runs.
        report.rssKbEnd = residentKb();
        tearDown();
        return report;
    }

  private:
    // Returns false so that setUp() can leave with it. An entry in the problems is also what ends
    // the loops in run() and batch().
    bool fail(const std::string& why) {
        report.problems.push_back(why);
        return false;
    }

    // A request that fails comes back as text starting with ERR, so callers need only look for OK.
    // The default of 60 seconds is longer than the 20-second wait that prepareTrack() asks the
    // simulator for.
    std::string ctl(const std::string& verb, int64_t timeoutMs = 60000) {
        std::string reply, error;
        if (!cqsim::controlRequest(dir.path() + "/cqsim.ctl", verb, reply, timeoutMs, error))
            return "ERR " + error;
        return reply;
    }

    template <class F>
    F entry(const char* name) {
        // A missing function is recorded and comes back as null. setUp() looks them all up first
        // and checks once before calling one, so the report lists every missing name.
        auto f = reinterpret_cast<F>(plat::moduleSymbol(front, name));
        if (!f) fail(std::string("the front library has no ") + name);
        return f;
    }

    bool setUp() {
        prefix = uniquePrefix();
        const std::string scale = std::to_string(options.timeScale);
        // The values go into the environment, which a child process inherits, and into this
        // process's own settings. This has to be done before the simulator starts and the front
        // library is loaded, so that both work with the same folder and semaphore prefix.
        for (const auto& [key, value] : {std::pair<const char*, std::string>{"CQ_DEVICE_ROOT", dir.path()},
                                         {"CQ_SEM_PREFIX", prefix},
                                         {"CQ_TIME_SCALE", scale},
                                         {"CQ_INI_FOLDER", dir.path()},
                                         {"TMPDIR", dir.path()}}) {
            ::setenv(key, value.c_str(), 1);
            plat::setSetting(key, value.c_str());
        }
        plat::setTimeScale(options.timeScale);
        dir.write("cqapi.ini", "[GENERAL]\nTRACELEVEL=0\n");
        sim = std::make_unique<Child>(std::vector<std::string>{programPath("cqsim"), "--root", dir.path(), "--ready"});
        std::string line;
        bool ready = false;
        // Lines before READY are skipped. The loop also ends when the output closes or stays
        // silent for 30 seconds, and ready is then false.
        while (sim->started() && sim->readLine(line, 30000))
            if ((ready = line == "READY")) break;
        if (!ready) return fail("the simulator did not start");

        front = plat::loadModule("cqapi");
        if (!front) return fail("the front library does not load: " + plat::lastModuleError());
        auto init = entry<int (*)(int)>("cqInit");
        start = entry<int (*)(void)>("cqStart");
        stopped = entry<int (*)(void)>("cqStopped");
        reset = entry<int (*)(int)>("cqReset");
        nameFormat = entry<NameFormatFn>("cqsImageNameFormat");
        auto imageSetup = entry<int (*)(int, int, int, int)>("cqsImageSetup");
        auto onScanned = entry<int (*)(int, CqImageFn)>("cqOnImageScanned");
        auto configApi = entry<int (*)(int, int)>("cqConfigAPI");
        auto readMode = entry<int (*)(int)>("cqReadMode");
        auto onCodeLineSet = entry<int (*)(CqCodeLineFn)>("cqOnCodeLine");
        auto onDoneSet = entry<int (*)(CqDocumentFn)>("cqOnDocumentDone");
        auto onErrorSet = entry<int (*)(CqIntFn)>("cqOnError");
        if (!report.problems.empty()) return false;
        if (init(-1) != 1) return fail("cqInit found no scanner");
        // The callbacks are in place before the first start, since a run without them would look
        // like a run that lost its cheques.
        onCodeLineSet(onCodeLine);
        onDoneSet(onDone);
        onErrorSet(onError);
        // Both sides as JPEG at 200 dpi, handed to the application; a run ends once its images are done.
        onScanned(0, onImage);
        onScanned(2, onImage);
        // The same two image codes that onCodeLine names; an image set up here without a name
        // there would leave the scan thread waiting.
        imageSetup(0x202, 200, CQ_FORMAT_JPEG, 0);
        imageSetup(0x220, 200, CQ_FORMAT_JPEG, 0);
        readMode(1);
        configApi(4097, 2); // SyncStart
        return true;
    }

    // Also runs after a setUp() that stopped halfway, hence the checks for missing functions and a
    // missing simulator. A run still going is reset before its scanner is taken away.
    void tearDown() {
        if (stopped && stopped() != 1 && reset) reset(0);
        if (sim) {
            ctl("quit");
            // The simulator gets 20 seconds to leave by itself and is then terminated.
            if (sim->wait(20000) < 0) sim->terminate();
        }
        // Named semaphores outlive the processes that used them, so they are removed by name.
        for (const char* name : cqsim::kScannerSemaphores)
            plat::NamedSemaphore::unlink(name);
        // The libraries stay loaded, as an application keeps them; their threads wait for a next start.
    }

    // What the operator does between runs: the scanner is back on the bus, the track holds nothing the
    // next start would take for a jam, and the pockets are emptied before they fill.
    void prepareTrack() {
        if (ctl("wait on-bus timeout=20000").rfind("OK", 0) != 0) fail("the scanner did not come back");
        // Waits up to 3 seconds for bit 0x2 of the status to go, and clears the track by force
        // only if it does not.
        if (ctl("wait status 2 0 timeout=3000").rfind("OK", 0) != 0) ctl("clear-track");
        ctl("empty-pocket 0");
        ctl("empty-pocket 1");
    }

    uint64_t fedNow() { return counterOf(ctl("counters"), "documentsFed"); }

    // Loads cheques first to first + n - 1 and runs them until the feeder is empty. faulty is a
    // position counted from 1, or 0 for none, and kind is then -1.
    void batch(uint32_t first, int n, int faulty, int kind) {
        std::string text = "[Stack]\nCount=" + std::to_string(n) + "\n[Defaults]\nPattern=id\n";
        for (int i = 1; i <= n; ++i) {
            text += "[Doc" + std::to_string(i) + "]\nCodeLine=" + codeLineOf(first + uint32_t(i) - 1) + "\n";
            // With faulty 0 this does not match, so kFaults is not read at index -1.
            if (i == faulty) text += kFaults[kind].keys;
        }
        ++report.batches;
        const char* fault = kind >= 0 ? kFaults[kind].name : "no fault";
        if (kind >= 0) ++report.faults[fault];
        std::string escaped;
        // The stack text travels as an argument of one control request, so each line break is
        // written as a backslash and an n.
        for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        if (ctl("add-docs " + escaped).rfind("OK", 0) != 0) {
            fail("the simulator refused batch " + std::to_string(report.batches));
            return;
        }
        // The simulator's counter runs on over the batches. Taking its value now lets account()
        // turn it into a position in this batch.
        const uint64_t base = fedNow();
        uint64_t fed = base;
        int refusals = 0, runs = 0;
        std::map<int, int> refusedWith;
        while (report.problems.empty()) {
            prepareTrack();
            // The value read after the last run is used again, so a cheque fed between two runs is
            // charged to the run that follows.
            const uint64_t before = fed;
            const uint64_t resetsBefore = counterOf(ctl("counters"), "command.9");
            {
                // The lock has to be gone before start(), because the callbacks of the new run
                // take it as well.
                std::lock_guard lock(seen.m);
                seen.clearRun();
            }
            const int r = start();
            if (r == -2) break; // the feeder is empty: the batch is through
            if (r != 1) {
                // Refused (the scanner still away, a cheque in the track): the application tries again.
                refusedWith[r]++;
                // Refusals are counted over the whole batch and not set back by a good start. The
                // 51st fails the soak, with the results of start() and how often each came.
                if (++refusals > 50) {
                    std::string results;
                    for (const auto& [result, count] : refusedWith)
                        results += " " + std::to_string(result) + " x" + std::to_string(count);
                    fail("cqStart refused 50 times in batch " + std::to_string(report.batches) + ":" + results);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            ++runs;
            ++report.runs;
            // A run that hangs is given up after five minutes. The state is asked once more after
            // the loop, since the run may have ended just at the deadline.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (stopped() != 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (stopped() != 1) {
                fail("run " + std::to_string(report.runs) + " did not end");
                reset(0);
                return;
            }
            // Read only once the run has stopped, when the number of fed cheques no longer
            // changes.
            fed = fedNow();
            report.resets += counterOf(ctl("counters"), "command.9") - resetsBefore;
            account(first, base, before, fed);
        }
        if (options.progress) {
            char line[200];
            std::snprintf(line, sizeof line, "batch %llu: %d cheques, %s at %d, %d runs; fed %llu delivered %llu "
                          "reported %llu lost %llu",
                          (unsigned long long)report.batches, n, fault, faulty, runs,
                          (unsigned long long)report.fed, (unsigned long long)report.delivered,
                          (unsigned long long)report.reported, (unsigned long long)report.lost);
            options.progress(line);
        }
    }

    // The cheques fed in the run just ended (batch positions fed - base before and after): each delivered,
    // or named by an error of the run.
    void account(uint32_t first, uint64_t base, uint64_t before, uint64_t after) {
        // Held to the end, because a callback could still arrive from a library thread while the
        // findings are read and emptied.
        std::lock_guard lock(seen.m);
        std::set<uint32_t> delivered;
        for (uint32_t number : seen.doneOrder) {
            const Seen::Document& d = seen.documents[number];
            const bool images = d.imageCodeLines.count(kSideFront) && d.imageCodeLines.count(kSideBack);
            // Each image must name the code line of its own document. A difference means that an
            // image was filed under another cheque.
            for (const auto& [side, line] : d.imageCodeLines)
                if (line != d.codeLine)
                    seen.problems.push_back("document " + std::to_string(number) + " (" + d.codeLine + "): the image of side " +
                                            std::to_string(side) + " names " + line);
            // An incomplete document is not delivered. Its cheque is then found by the loop below
            // as reported or lost.
            if (!images || !d.bothDescriptors) continue;
            // Skips the opening mark; the conversion stops at the closing one, so <0000042< gives
            // 42. Text without digits gives 0, which is no valid serial.
            const uint32_t serial = uint32_t(std::strtoul(d.codeLine.c_str() + 1, nullptr, 10));
            if (serial == 0 || serial >= everDelivered.size()) {
                seen.problems.push_back("document " + std::to_string(number) + ": a code line of no cheque, " + d.codeLine);
                continue;
            }
            delivered.insert(serial);
            // Looks across all runs, while the set covers this one. The count is 0 at the first
            // delivery.
            if (everDelivered[serial]++) {
                ++report.twice;
                seen.problems.push_back("cheque " + d.codeLine + " delivered twice");
            }
        }
        // One error covers every undelivered cheque of the run, since it does not say which cheque
        // it means.
        const bool faulted = seen.errors > 0;
        if (faulted) ++report.faultedRuns;
        for (uint64_t k = before; k < after; ++k) {
            // The counter values become serials: with first 101, base 100, before 102 and after
            // 105, the cheques are 103, 104 and 105.
            const uint32_t serial = first + uint32_t(k - base);
            ++report.fed;
            // Erasing marks the cheque as accounted for. What is left in the set after the loop
            // was delivered although this run did not feed it.
            if (delivered.erase(serial))
                ++report.delivered;
            else if (faulted)
                ++report.reported;
            else {
                ++report.lost;
                seen.problems.push_back("cheque " + codeLineOf(serial) + " fed in run " + std::to_string(report.runs) +
                                        ", neither delivered nor named by an error");
            }
        }
        for (uint32_t serial : delivered)
            seen.problems.push_back("cheque " + codeLineOf(serial) + " delivered in run " +
                                    std::to_string(report.runs) + " without being fed in it");
        for (const auto& [code, count] : seen.errorCodes) report.errors[code] += count;
        seen.errorCodes.clear();
        report.problems.insert(report.problems.end(), seen.problems.begin(), seen.problems.end());
        seen.problems.clear();
        // Taken once, at the end of the run in which the thousandth cheque was fed, as the value
        // to compare the memory at the end with. It stays 0 in a shorter soak.
        if (report.rssKbAt1000 == 0 && report.fed >= 1000) report.rssKbAt1000 = residentKb();
    }

    SoakOptions options;
    // Batch sizes, fault positions and the deck's order all come from this one generator, so the
    // seed in the options settles them.
    std::mt19937 rng;
    SoakReport report;
    // Declared before the simulator, so that it is destroyed after it: the folder outlasts the
    // process that works in it.
    TempDir dir;
    std::string prefix;
    std::unique_ptr<Child> sim;
    void* front = nullptr;
    int (*start)() = nullptr;
    int (*stopped)() = nullptr;
    int (*reset)(int) = nullptr;
    // By serial: delivered already. Sized at the start, so that the soak's own records do not grow with
    // the cheques whose memory it measures.
    std::vector<char> everDelivered;
};

} // namespace

std::string SoakReport::text() const {
    std::ostringstream o;
    o << "fed " << fed << "\ndelivered " << delivered << "\nreported " << reported << "\nlost " << lost
      << "\ntwice " << twice << "\nbatches " << batches << "\nruns " << runs << "\nfaulted runs " << faultedRuns
      << "\nresets " << resets;
    for (const auto& [kind, n] : faults) o << "\nfault " << kind << " " << n;
    for (const auto& [code, n] : errors) o << "\nerror " << code << " " << n;
    char rate[64];
    // A soak that took no measurable time shows a rate of 0.0 instead of dividing by zero.
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? double(fed) / seconds : 0.0);
    o << "\nseconds " << int(seconds) << "\ndocs/s " << rate << "\nRSS kB at 1000 " << rssKbAt1000
      << "\nRSS kB at the end " << rssKbEnd;
    // The problems come last, one to a line; without them the text holds just the figures.
    for (const auto& p : problems) o << "\nproblem " << p;
    return o.str();
}

// Gives the names in the table's order, spelled as the faultKinds option expects them.
std::vector<std::string> faultKindNames() {
    std::vector<std::string> names;
    for (const FaultKind& k : kFaults) names.push_back(k.name);
    return names;
}

// Changes the environment and the settings of the whole process and uses the shared record, so
// soaks have to run one after the other.
SoakReport runFaultSoak(const SoakOptions& options) {
    return Soak(options).run();
}

} // namespace cqtest
