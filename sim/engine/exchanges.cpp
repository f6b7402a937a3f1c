// The engine's command path: a message from the host becomes a command, meets the faults, runs its
// handler, and its answers go to the sender's connections (now or after a delay). Also the driver status
// request with its abort, the single device's messages, and the exchange counters.
#include "device/statusWord.h"
#include "engine/engine.h"
#include "plat/usb/deviceLayout.h"
#include "protocol/dispatchTable.h"
#include "protocol/frameDecoder.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace cqsim {
namespace {

namespace usb = plat::usb;

void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int. The bytes
// 10 02 00 00 give 0x210, or 528.
uint32_t getLe32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// The answer has a fixed size and is filled with zeros. Text is cut to leave at least one zero
// behind it, and a refusal gives up one more character to its leading marker byte.
std::vector<uint8_t> statusAnswer(const std::string& text, bool refused) {
    std::vector<uint8_t> a(usb::kStatusMessageSize, 0);
    size_t at = 0;
    if (refused) a[at++] = usb::kStatusRefused;
    size_t n = std::min(text.size(), a.size() - at - 1);
    std::memcpy(a.data() + at, text.data(), n);
    return a;
}

} // namespace

// A client is counted at its first connection other than the control socket. Its entry stays in
// clients_ when a connection closes, so opening again does not count it twice.
void Engine::onOpened(Connection& c) {
    if (c.endpoint != kControlSocket && !clients_.count(c.client)) {
        clients_[c.client] = true;
        ++counters_.clients;
    }
    LogRecord r;
    r.kind = RecordKind::Open;
    r.client = c.client;
    r.endpoint = c.endpoint;
    record(std::move(r));
}

void Engine::onClosed(Connection& c, const std::string& why) {
    if (why == Transport::kStoppedReading) ++counters_.connectionsDropped;
    LogRecord r;
    r.kind = RecordKind::Close;
    r.client = c.client;
    r.endpoint = c.endpoint;
    r.fields = why;
    record(std::move(r));
}

void Engine::onStrayMessage(Connection& c, size_t size) {
    LogRecord r;
    r.kind = RecordKind::Warning;
    r.client = c.client;
    r.endpoint = c.endpoint;
    // Makes warn() add its text to this record instead of logging a second one. The pointer must
    // be cleared before r is moved away.
    current_ = &r;
    warn("hostOnAnswerPipe",
         "the host sent " + std::to_string(size) + " bytes on " + endpointName(c.endpoint));
    current_ = nullptr;
    record(std::move(r));
}

void Engine::onCommand(Connection& c, const uint8_t* data, size_t size, bool truncated) {
    serveCommand(c, data, size, truncated);
}

// An exchange stays open from its command until the peer has read its answers. A command that arrives
// while another process's exchange is open is an overlap.
void Engine::noteArrival(int32_t client) {
    // Collects the clients with an open exchange, the sender included. If client 10 sends while 20
    // has unread answers and 30 a delayed one, the map holds three entries: maxConcurrent becomes
    // at least 3, while overlaps rises by one, however many others are open.
    std::map<int32_t, bool> open;
    open[client] = true;
    for (const auto& [id, d] : delayed_)
        open[d.client] = true;
    bool overlap = false;
    for (const auto& [pid, seen] : clients_)
        if (pid != client && transport_->answersPending(pid)) {
            open[pid] = true;
            overlap = true;
        }
    for (const auto& [id, d] : delayed_)
        overlap = overlap || d.client != client;
    if (overlap) ++counters_.overlaps;
    counters_.maxConcurrent = std::max<uint64_t>(counters_.maxConcurrent, open.size());
}

void Engine::logFirings(const std::vector<Firing>& fired, LogRecord& into) {
    for (const auto& f : fired) {
        ++counters_.faultsFired;
        if (!into.fault.empty()) into.fault += "; ";
        into.fault += std::to_string(f.id) + " " + f.text;
    }
}

// Effects add to the present state: error bits are ORed in, so 0x01 and 0x04 leave 0x05, and a
// busy time is only extended. With busyUntil at 5000, a notready of 1000 at time 3000 changes
// nothing.
void Engine::applyDevice(const DeviceEffects& e, uint64_t now) {
    auto& f = state_.flow;
    if (e.error) f.errorLatch |= *e.error;
    if (e.notready) f.busyUntil = std::max(f.busyUntil, now + uint64_t(*e.notready));
    if (e.pocketFull) f.pockets[*e.pocketFull].full = true;
    if (e.leave) leaveBus(*e.leave);
}

// Takes one command through to its answers. An undecodable frame ends here without one. Then
// unknown opcode, wrong length and loader mode are tested in turn, and only a command that passes
// all three meets the fault rules and its handler. Answers gather in ctx, and deliver() sends them
// once the record is filled in.
void Engine::serveCommand(Connection& from, const uint8_t* data, size_t size, bool truncated) {
    uint64_t now = clock_.now();
    // Due timers run before current_ is set, so their warnings stay out of this command's record.
    scheduler_.runDue(now);
    flow_.advance(now); // every stage that is due shows in this command's answer
    noteArrival(from.client);
    LogRecord rec;
    rec.kind = RecordKind::Command;
    rec.client = from.client;
    rec.endpoint = from.endpoint;
    rec.length = int(size);
    current_ = &rec;
    DecodeResult decoded = decodeFrame(data, size, truncated);
    if (!decoded.ok) {
        warn("frame", decoded.problem);
        rec.answer = "none";
        current_ = nullptr;
        record(std::move(rec));
        return;
    }
    Command& cmd = decoded.command;
    cmd.client = from.client;
    cmd.nt4 = from.endpoint == kNt4Socket;
    cmd.at = now;
    cmd.seq = log_.nextSeq();
    const DispatchRow& row = dispatchRow(cmd.op);
    rec.op = cmd.op;
    rec.param = cmd.param;
    rec.block = cmd.block;
    rec.name = row.known() ? row.name : "Unknown";
    ++counters_.commands[cmd.op];
    ++counters_.subcommands[{cmd.op, cmd.param}];
    HandlerContext ctx(state_, flow_, cmd, now, *this);
    ctx.rowAcknowledges = row.known() && row.acknowledges(cmd);
    if (!row.known()) {
        unknownOpcode(ctx);
    } else if (!row.lengthOk(cmd)) {
        warn("length", std::string(row.name) + " block of " + std::to_string(cmd.length) +
                           " bytes; the rule is " + row.lengthRule);
    } else if (state_.firmware.loaderMode && !(row.loaderServed && (cmd.op != 2 || cmd.param == 0))) {
        // Reached by rows the loader does not serve, and by opcode 2 with a param other than 0
        // even if its row is served.
        warn("loaderMode", std::string(row.name) + " is not served in loader mode");
        if (ctx.rowAcknowledges) ctx.refuse();
    } else {
        CommandFaults cf = faults_.beforeHandler(cmd, now);
        logFirings(cf.fired, rec);
        // cf goes on to onAnswers() and is logged again below, so firings left in the list would
        // be counted twice.
        cf.fired.clear();
        applyDevice(cf.device, now);
        // At most one outcome applies, tested in this order. Leaving the bus, dropping and closing
        // skip both the handler and onAnswers(), so no answer is produced.
        if (cf.device.leave) {
            rec.answer = "none (the device left the bus)";
        } else if (cf.drop) {
            rec.answer = "none (dropped)";
        } else if (cf.close) {
            transport_->close(from, "fault: close");
            rec.answer = "none (connection closed)";
        } else {
            // A refusing fault acknowledges with its own code in place of the handler, which then
            // does not run.
            if (cf.refuse)
                ctx.answers.ack(cmd.op, uint8_t(*cf.refuse));
            else
                row.handler(ctx);
            faults_.onAnswers(cmd, cf, ctx.answers, cmd.nt4 ? usb::kNt4BulkPiece : usb::kMaxBulkPiece, now);
            logFirings(cf.fired, rec);
        }
        rec.fields = ctx.fields.empty() ? row.describe(cmd) : ctx.fields;
    }
    if (ctx.refusals) {
        counters_.refusals += uint64_t(ctx.refusals);
        counters_.refusalsByOp[cmd.op] += uint64_t(ctx.refusals);
    }
    // Taken before deliver(), which moves the answers' bytes away.
    if (rec.answer.empty()) rec.answer = ctx.answers.summary();
    settleFlow(now); // what the command started, and stages waiting for this status poll
    if (const DocumentRecord* head =
            state_.document(state_.flow.track.empty() ? 0 : state_.flow.track.front()))
        rec.headDoc = head->number;
    current_ = nullptr;
    deliver(cmd, ctx.answers);
    record(std::move(rec));
    // exchange() empties the slot, so a trip is scheduled once, and only after the answers were
    // handed over.
    if (auto trip = std::exchange(state_.firmware.trip, std::nullopt)) scheduleTrip(*trip);
}

// Sends what has no delay at once and parks the rest in delayed_. Bulk data is handed over as a
// stream with the piece size of the sender's kind of connection; other answers go as whole
// messages.
void Engine::deliver(const Command& cmd, AnswerSet& answers) {
    uint64_t now = clock_.now();
    for (auto& a : answers.items) {
        OutItem item;
        if (a.kind == Answer::Kind::Bulk) {
            if (a.bulk.count == 0) continue;
            BulkStream s;
            s.source = a.bulk.source;
            s.offset = a.bulk.offset;
            s.remaining = a.bulk.count;
            s.pieceSize = uint32_t(cmd.nt4 ? usb::kNt4BulkPiece : usb::kMaxBulkPiece);
            s.faults = a.bulk.pieceFaults;
            item.stream = std::move(s);
        } else {
            item.message = std::move(a.bytes);
        }
        if (a.delayMs > 0) {
            // The callback needs its own timer id, which is known only once at() has returned, so
            // both share a holder filled in afterwards. At time 5000 a delay of 250 is due at
            // 5250.
            auto holder = std::make_shared<Scheduler::TimerId>(0);
            *holder = scheduler_.at(now + uint64_t(a.delayMs), [this, holder] { fireDelayed(*holder); });
            delayed_[*holder] = Delayed{cmd.client, cmd.nt4, a.pipe(), std::move(item), a.unabortable};
        } else {
            sendNow(cmd.client, cmd.nt4, a.pipe(), std::move(item));
        }
    }
}

// A client without a matching connection loses the answer. This is logged directly and not through
// warn(), so answersDropped rises but the warning counters do not.
void Engine::sendNow(int32_t client, bool nt4, int pipe, OutItem item) {
    if (!transport_->sendAnswer(client, nt4, pipe, std::move(item))) {
        ++counters_.answersDropped;
        LogRecord r;
        r.kind = RecordKind::Warning;
        r.client = client;
        r.endpoint = nt4 ? kNt4Socket : pipe;
        r.name = "answerDropped";
        r.fields =
            std::string("no open ") + (nt4 ? "device" : endpointName(pipe)) + " connection of the client";
        record(std::move(r));
    }
}

void Engine::fireDelayed(Scheduler::TimerId id) {
    auto it = delayed_.find(id);
    if (it == delayed_.end()) return;
    Delayed d = std::move(it->second);
    delayed_.erase(it);
    sendNow(d.client, d.nt4, d.pipe, std::move(d.item));
}

// Drops the client's delayed answers of the pipe (0: both); those marked unabortable go out now instead.
size_t Engine::abortDelayed(int32_t client, bool nt4, int pipe) {
    // Counts only what was really dropped: two ordinary answers and one unabortable give 2, and
    // the third is sent.
    size_t n = 0;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        Delayed& d = it->second;
        if (d.client != client || d.nt4 != nt4 || (pipe != 0 && d.pipe != pipe)) {
            ++it;
            continue;
        }
        scheduler_.cancel(it->first);
        if (d.unabortable)
            sendNow(d.client, d.nt4, d.pipe, std::move(d.item));
        else
            ++n;
        it = delayed_.erase(it);
    }
    return n;
}

// Gives a line such as "cqsim 1 bus=on mode=app docs=3 err=0x0004"; snprintf would cut it to fit
// the buffer.
std::string Engine::statusText() const {
    char text[160];
    std::snprintf(text, sizeof text, "cqsim 1 bus=%s mode=%s docs=%d err=0x%04X",
                  state_.firmware.presence == Presence::OnBus ? "on" : "off",
                  state_.firmware.loaderMode ? "loader" : "app", state_.feederDocuments(),
                  state_.flow.errorLatch);
    return text;
}

void Engine::onDeviceRequest(Connection& c, const uint8_t* data, size_t size) {
    uint64_t now = clock_.now();
    scheduler_.runDue(now);
    settleFlow(now);
    LogRecord r;
    r.client = c.client;
    r.endpoint = kDeviceSocket;
    current_ = &r;
    if (size != usb::kStatusMessageSize ||
        (data[0] != uint8_t(usb::kStatusQuery) && data[0] != uint8_t(usb::kAbortRequest))) {
        r.kind = RecordKind::StatusRequest;
        warn("deviceRequest",
             "driver request of " + std::to_string(size) + " bytes, type " + std::to_string(data[0]));
        transport_->send(c, statusAnswer("bad request", true));
        r.answer = "refused";
    } else if (data[0] == uint8_t(usb::kAbortRequest)) {
        r.kind = RecordKind::Abort;
        // 1 or 2 selects one pipe and 0 both; a larger number is warned about and treated as 0.
        int pipe = data[1];
        if (pipe > 2) {
            warn("deviceRequest", "abort of pipe " + std::to_string(pipe));
            pipe = 0;
        }
        // Queued answers are dropped before abortDelayed() runs, because that sends the
        // unabortable ones, which would otherwise be dropped with the rest. Two queued and one
        // delayed answer give "ABORTED 3".
        size_t n = transport_->dropAnswers(c.client, false, pipe);
        n += abortDelayed(c.client, false, pipe);
        ++counters_.aborts;
        counters_.abortedAnswers += n;
        r.fields = "pipe=" + std::to_string(pipe);
        r.answer = "ABORTED " + std::to_string(n);
        std::string answer = r.answer;
        transport_->send(c, statusAnswer(answer, false));
    } else {
        r.kind = RecordKind::StatusRequest;
        ++counters_.statusRequests;
        std::vector<Firing> fired;
        auto action = faults_.onStatusRequest(c.client, now, fired);
        logFirings(fired, r);
        if (action == FaultActions::Status::Fail) {
            transport_->send(c, statusAnswer("status request failed", true));
            r.answer = "refused";
        } else if (action == FaultActions::Status::Close) {
            transport_->close(c, "fault: status=close");
            r.answer = "connection closed";
        } else {
            r.answer = statusText();
            transport_->send(c, statusAnswer(r.answer, false));
        }
    }
    current_ = nullptr;
    record(std::move(r));
}

// Serves commands, reads and aborts over one connection, told apart by the first byte. A write
// carries a command of varying length; the other types are exactly five bytes, the type and a
// little-endian 32-bit value.
void Engine::onNt4Message(Connection& c, const uint8_t* data, size_t size, bool truncated) {
    if (size == 0) return;
    char type = char(data[0]);
    auto bad = [&](const std::string& why) {
        LogRecord r;
        r.kind = RecordKind::Warning;
        r.client = c.client;
        r.endpoint = kNt4Socket;
        current_ = &r;
        warn("nt4", why);
        current_ = nullptr;
        record(std::move(r));
    };
    if (type == usb::kNt4Write) {
        serveCommand(c, data + 1, size - 1, truncated);
        std::vector<uint8_t> answer(5);
        answer[0] = uint8_t(usb::kNt4Written);
        putLe32(answer, 1, uint32_t(size - 1));
        transport_->send(c, std::move(answer));
        return;
    }
    if (size != 5) {
        bad("message of type '" + std::string(1, type) + "' with " + std::to_string(size) + " bytes");
        return;
    }
    uint32_t value = getLe32(data + 1);
    if (type == usb::kNt4Select) {
        // Only 0 and 1 are taken; another value warns and keeps the former pipe, yet the select is
        // still confirmed.
        if (value > 1)
            bad("select of pipe " + std::to_string(value));
        else
            c.nt4Selected = value;
        transport_->send(c, {uint8_t(usb::kNt4Selected)});
    } else if (type == usb::kNt4Read) {
        ++counters_.nt4Reads[c.nt4Selected];
        transport_->nt4Read(c, value);
    } else if (type == usb::kNt4Abort) {
        // These messages number the pipes from 0 and the engine from 1, where 0 stands for both: 0
        // becomes 1, and 1 becomes 2.
        int pipe = value == usb::kNt4BothPipes ? 0 : int(value) + 1;
        size_t n = transport_->dropAnswers(c.client, true, pipe);
        n += abortDelayed(c.client, true, pipe);
        ++counters_.aborts;
        counters_.abortedAnswers += n;
        std::vector<uint8_t> answer(5);
        answer[0] = uint8_t(usb::kNt4Aborted);
        putLe32(answer, 1, uint32_t(n));
        transport_->send(c, std::move(answer));
        LogRecord r;
        r.kind = RecordKind::Abort;
        r.client = c.client;
        r.endpoint = kNt4Socket;
        r.fields = "pipe=" + std::to_string(pipe);
        r.answer = "aborted " + std::to_string(n);
        record(std::move(r));
    } else {
        bad("unknown message type " + std::to_string(data[0]));
    }
}

} // namespace cqsim
