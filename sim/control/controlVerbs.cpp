/*
 * Turns one control message into calls on the engine and a reply text. handle splits the message
 * into a verb and the rest, and run picks the branch for that verb and returns a reply that starts
 * with OK or ERR. Verbs that parse a stack, touch a file or wait for a condition set deferred and
 * return an empty string; their reply goes out later through sendControlReply under the
 * connection's id. Their file work runs on the io worker, which posts the outcome back to the
 * engine, so engine state is not touched from the worker.
 */
#include "control/controlVerbs.h"
#include "engine/engine.h"
#include "stack/stackReader.h"
#include "stack/valueParser.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace cqsim {
namespace {

// Limit in bytes for a reply. handle cuts a longer one here and then adds its 6-byte mark, so the
// final text can be 200006 bytes. The buffer in controlRequest must stay larger than that.
constexpr size_t kMaxReply = 200000;

// Splits at any whitespace. Runs of blanks count as one separator, so no word is empty and a blank
// text gives no words.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::istringstream in(s);
    for (std::string t; in >> t;)
        w.push_back(t);
    return w;
}

// The value of "key=N" among the words, or fallback.
std::optional<int64_t> option(const std::vector<std::string>& w, const std::string& key) {
    // The first match wins. A value that parseInteger refuses looks the same as a missing key, so
    // the caller's default applies to both.
    for (const auto& t : w)
        if (t.rfind(key + "=", 0) == 0) return parseInteger(t.substr(key.size() + 1));
    return std::nullopt;
}

// Builds the condition from the first word and the numbers after it. A kind whose required numbers
// are missing fails its own test and falls through to the last branch, so it is reported as
// unknown too.
bool parseCondition(const std::vector<std::string>& w, Condition& c, std::string& error) {
    if (w.empty()) {
        error = "wait needs a condition";
        return false;
    }
    // Reads word i as a number and leaves out as it was on failure. Words with '=' are refused
    // because the options share the list: in "command 3 timeout=500" the timeout must not be read
    // as the count.
    auto num = [&](size_t i, int64_t& out) {
        if (i >= w.size() || w[i].find('=') != std::string::npos) return false;
        auto n = parseInteger(w[i]);
        if (!n) return false;
        out = *n;
        return true;
    };
    const std::string& k = w[0];
    int64_t a = 0, b = 1;
    if (k == "idle") {
        c = Condition::idle();
    } else if (k == "feeder-empty") {
        c = Condition::feederEmpty();
    } else if (k == "pocketed" && num(1, a)) {
        c = Condition::pocketed(int(a));
    } else if (k == "command" && num(1, a)) {
        // The count is optional, so the result is ignored: "command 3" keeps b at 1 and waits with
        // (3, 1), while "command 3 2" gives (3, 2).
        num(2, b);
        c = Condition::commandSeen(int(a), int(b));
    } else if (k == "status" && num(1, a) && num(2, b)) {
        c = Condition::statusIs(uint16_t(a), uint16_t(b));
    } else if (k == "on-bus") {
        c = Condition::onBus();
    } else if (k == "off-bus") {
        c = Condition::offBus();
    } else if (k == "loader") {
        c = Condition::loaderMode();
    } else if (k == "fault" && num(1, a)) {
        c = Condition::faultFired(int(a));
    } else {
        error = "unknown condition '" + k + "'";
        return false;
    }
    return true;
}

// Two hex digits for each byte with nothing between them: the bytes 1 and 171 give "01AB". A
// packet that was not received reads "none", which keeps it apart from a received one without
// bytes.
std::string packetText(const Packet& p) {
    if (!p.received) return "none";
    std::string s;
    for (uint8_t b : p.bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", b);
        s += h;
    }
    return s;
}

} // namespace

// deferred is cleared before run, so a branch that answers at once need not touch it.
std::string ControlVerbs::handle(int connectionId, const std::string& text, bool& deferred) {
    std::string line = trimmed(text);
    size_t space = line.find(' ');
    // Without a space the position is npos and substr takes the whole line. "wait idle
    // timeout=500" gives the verb "wait" and the rest "idle timeout=500".
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trimmed(line.substr(space + 1));
    deferred = false;
    std::string answer = run(connectionId, verb, rest, deferred);
    if (answer.size() > kMaxReply) answer = answer.substr(0, kMaxReply) + "\n(cut)";
    return answer;
}

// Compares the verb with each name in turn and checks the arguments before calling the engine. It
// already runs on the engine thread, so it calls the engine directly, where Simulator has to go
// through call.
std::string ControlVerbs::run(int id, const std::string& verb, const std::string& rest, bool& deferred) {
    Engine& e = engine_;
    auto w = words(rest);
    std::string error;
    if (verb == "counters") return "OK\n" + e.counters().text();
    if (verb == "interface") return "OK " + e.interfacePath();
    if (verb == "quit") {
        e.requestQuit();
        return "OK bye";
    }
    if (verb == "set") {
        // The first '=' separates key and value, so a value may hold more of them: "A=B=C" sets A
        // to "B=C".
        size_t eq = rest.find('=');
        if (eq == std::string::npos) return "ERR set needs KEY=VALUE";
        if (!e.setDevice(trimmed(rest.substr(0, eq)), trimmed(rest.substr(eq + 1)), error))
            return "ERR " + error;
        return "OK";
    }
    if (verb == "status-override") {
        // The size is tested before the words are indexed, and the range before the casts, which
        // would otherwise drop the high bits silently.
        auto s = w.size() == 2 ? parseInteger(w[0]) : std::nullopt;
        auto sub = w.size() == 2 ? parseInteger(w[1]) : std::nullopt;
        if (!s || !sub || *s < 0 || *s > 0xFFFF || *sub < 0 || *sub > 0xFFFF)
            return "ERR status-override S SUB";
        e.setStatusOverride(uint16_t(*s), uint16_t(*sub));
        return "OK";
    }
    if (verb == "status-clear") {
        e.clearStatusOverride();
        return "OK";
    }
    if (verb == "fault") {
        // An id of 0 means the rule was refused, and error then holds the reason.
        int fid = e.inject(rest, error);
        return fid ? "OK " + std::to_string(fid) : "ERR " + error;
    }
    if (verb == "clear-faults") {
        e.clearFaults();
        return "OK";
    }
    if (verb == "faults-pending") {
        std::string s = "OK";
        for (const auto& p : e.faultsPending())
            s += "\n" + p;
        return s;
    }
    if (verb == "log") {
        LogFilter f;
        if (auto op = option(w, "op")) f.op = int(*op);
        // Whole records up to the reply's size; the rest from the next one on, in a later request.
        std::string s = "OK";
        for (const auto& r : e.log(uint64_t(option(w, "since").value_or(0)), f)) {
            std::string line = r.text();
            // The 64 bytes keep room for the closing line: its fixed text takes 15 and a 64-bit
            // number at most 20. The number it names is the first record left out, which the next
            // request passes as since.
            if (s.size() + line.size() + 64 > kMaxReply) {
                s += "\n(more: since=" + std::to_string(r.seq) + ")";
                break;
            }
            s += "\n" + line;
        }
        return s;
    }
    if (verb == "packet") return "OK " + packetText(e.packet(false)) + " saved=" + packetText(e.packet(true));
    if (verb == "documents") {
        const auto documents = e.documents(); // those on their way and the latest finished ones
        std::string s = "OK " + std::to_string(documents.size());
        for (const auto& d : documents) {
            // Flags appear only when set and hold only when it has text, so a reader has to look
            // for the words and not count fields.
            s += "\ndoc " + std::to_string(d.number) + (d.badge ? " badge" : "") +
                 " pocket=" + std::to_string(d.pocket) + (d.pocketed ? " pocketed" : "") +
                 (d.inTrack ? " intrack" : "") + (d.jammed ? " jammed" : "") + (d.stalled ? " stalled" : "") +
                 (d.hold.empty() ? "" : " hold=" + d.hold) + " t0=" + std::to_string(d.t0);
            for (const auto& [stage, ms] : d.stages)
                s += " " + stage + "=" + std::to_string(ms);
        }
        return s;
    }
    if (verb == "leave-bus") {
        auto ms = w.size() == 1 ? parseInteger(w[0]) : std::nullopt;
        if (!ms) return "ERR leave-bus MS";
        e.leaveBus(*ms);
        return "OK";
    }
    if (verb == "return") {
        if (!w.empty() && w[0] != "loader") return "ERR return [loader]";
        // Past the check above, having any word at all means the first one is "loader".
        e.returnToBus(!w.empty());
        return "OK";
    }
    if (verb == "empty-pocket") {
        auto p = w.size() == 1 ? parseInteger(w[0]) : std::nullopt;
        if (!p || *p < 0 || *p > 1) return "ERR empty-pocket 0|1";
        e.emptyPocket(int(*p));
        return "OK";
    }
    if (verb == "clear-track") {
        e.clearTrack();
        return "OK";
    }
    if (verb == "pause") {
        e.pauseFlow();
        return "OK";
    }
    if (verb == "resume") {
        e.resumeFlow();
        return "OK";
    }
    if (verb == "arm-band") {
        auto t = w.size() == 1 ? parseInteger(w[0]) : std::nullopt;
        if (!t || *t < 0 || *t > UINT32_MAX) return "ERR arm-band TOTAL";
        e.armBand(uint32_t(*t));
        return "OK";
    }
    if (verb == "serial-queue") {
        // Works on rest and not on the words, since splitting would lose the exact blanks inside
        // the text.
        auto t = parseText(rest);
        if (!t) return "ERR bad text";
        e.serialQueue(*t);
        return "OK";
    }
    if (verb == "serial-sent") {
        std::string s = "OK";
        for (const auto& t : e.serialSent())
            s += "\n" + t;
        return s;
    }
    if (verb == "serial-mode") return e.serialMode(rest) ? "OK" : "ERR loopback, script or silent";
    if (verb == "bystander") {
        if (w.empty()) return "ERR bystander ID...";
        e.addBystander(w);
        return "OK";
    }
    if (verb == "add-docs") {
        std::string text = rest;
        // Turns each backslash followed by n into a real line break, so a stack of several lines
        // fits in one command. Each pass removes one such pair, which ends the loop.
        for (size_t p; (p = text.find("\\n")) != std::string::npos;)
            text.replace(p, 2, "\n");
        // The text may name picture files: it is read off the engine thread.
        deferred = true;
        // run has returned by the time the job executes, so the lambda takes the pointer, the id
        // and the text by value and refers to no local.
        Engine* engine = &e;
        e.ioWorker().submit([engine, id, text] {
            auto stack = std::make_shared<StackContents>(readStackText(text));
            // Back to the engine for the load and the reply. The count is read after the load, so
            // it includes the new documents.
            engine->post([engine, id, stack] {
                engine->loadStack(stack, false);
                engine->sendControlReply(id, "OK " + std::to_string(engine->feederCount()));
            });
        });
        return {};
    }
    if (verb == "wait") {
        Condition c;
        // A bad condition is answered at once, before deferred is set; otherwise the client would
        // get no error text.
        if (!parseCondition(w, c, error)) return "ERR " + error;
        int64_t timeout = option(w, "timeout").value_or(10000);
        deferred = true;
        Engine* engine = &e;
        e.addWaiter(c, timeout,
                    [engine, id](bool ok) { engine->sendControlReply(id, ok ? "OK" : "ERR timeout"); });
        return {};
    }
    if (verb == "load-stack") {
        if (rest.empty()) return "ERR load-stack FILE";
        deferred = true;
        Engine* engine = &e;
        std::string path = rest;
        e.ioWorker().submit([engine, id, path] {
            // Shared ownership lets the worker fill the stack and the posted lambda use the same
            // object after the job has ended.
            auto stack = std::make_shared<StackContents>();
            std::string err;
            bool ok = readStackFile(path, *stack, err);
            engine->post([engine, id, stack, ok, err] {
                // On failure the reply goes out and the feeder keeps what it had.
                if (!ok) {
                    engine->sendControlReply(id, "ERR " + err);
                    return;
                }
                engine->loadStack(stack, true);
                engine->sendControlReply(id, "OK " + std::to_string(engine->feederCount()));
            });
        });
        return {};
    }
    if (verb == "dump-flash") {
        if (rest.empty()) return "ERR dump-flash FILE";
        deferred = true;
        Engine* engine = &e;
        std::string path = rest;
        // Copies the flash here on the engine thread, so the worker writes one consistent state
        // while the engine goes on changing its own.
        auto image = std::make_shared<std::vector<uint8_t>>(e.flash());
        e.ioWorker().submit([engine, id, path, image] {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));
            // A failed open leaves the stream bad as well, so this one test also covers a path
            // that cannot be opened.
            bool ok = bool(out);
            engine->post([engine, id, ok, path] {
                engine->sendControlReply(id, ok ? "OK" : "ERR cannot write " + path);
            });
        });
        return {};
    }
    return "ERR unknown verb '" + verb + "'";
}

} // namespace cqsim
