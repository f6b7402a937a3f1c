/*
 * Turns the engine's running counts into text, one "name=value" per line, and names the endpoints
 * for these lines and for the log records. text() walks the counters in a fixed order of groups
 * and changes nothing. Plain totals are printed even at zero, while the 256 opcode counts appear
 * only when they are not zero.
 */
#include "cqsim/observation.h"

#include <sstream>

namespace cqsim {

// The names stand in endpoint order, and text() builds a string from each of them, so a larger
// kEndpoints needs a further name here or the new slot would be null. A number outside the range
// gives "-".
const char* endpointName(int endpoint) {
    static const char* names[kEndpoints] = {"PIPE00", "PIPE01", "PIPE02", "DEVICE", "NT4", "CONTROL"};
    return endpoint >= 0 && endpoint < kEndpoints ? names[endpoint] : "-";
}

// Looks the kind up without inserting it, so asking for a kind that was not counted gives 0 and
// adds no line to text().
uint64_t Counters::warningsOf(const std::string& kind) const {
    auto it = warnings.find(kind);
    return it == warnings.end() ? 0 : it->second;
}

std::string Counters::text() const {
    std::ostringstream o;
    for (int e = 0; e < kEndpoints; ++e) {
        const auto& c = endpoints[e];
        std::string p = endpointName(e);
        o << p << ".messagesIn=" << c.messagesIn << "\n" << p << ".bytesIn=" << c.bytesIn << "\n";
        o << p << ".messagesOut=" << c.messagesOut << "\n" << p << ".bytesOut=" << c.bytesOut << "\n";
        o << p << ".opens=" << c.opens << "\n" << p << ".closes=" << c.closes << "\n";
    }
    for (int op = 0; op < 256; ++op)
        if (commands[size_t(op)]) o << "command." << op << "=" << commands[size_t(op)] << "\n";
    // The key is a pair whose parts are joined by a dot: a count of 2 under (32, 48) prints
    // "command.32.48=2", beside the plain "command.32" line of the opcode.
    for (const auto& [key, n] : subcommands)
        o << "command." << key.first << "." << key.second << "=" << n << "\n";
    o << "nt4Reads.0=" << nt4Reads[0] << "\nnt4Reads.1=" << nt4Reads[1] << "\n";
    o << "clients=" << clients << "\nanswersDropped=" << answersDropped << "\n";
    o << "connectionsDropped=" << connectionsDropped << "\naborts=" << aborts
      << "\nabortedAnswers=" << abortedAnswers << "\n";
    o << "statusRequests=" << statusRequests << "\n";
    for (const auto& [kind, n] : warnings)
        o << "warning." << kind << "=" << n << "\n";
    o << "warnings=" << warningsTotal << "\nrefusals=" << refusals << "\n";
    for (const auto& [op, n] : refusalsByOp)
        o << "refusal." << op << "=" << n << "\n";
    o << "faultsFired=" << faultsFired << "\nfaultsPending=" << faultsPending << "\n";
    o << "documentsFed=" << documentsFed << "\npocketed.0=" << pocketed[0] << "\npocketed.1=" << pocketed[1]
      << "\n";
    o << "jams=" << jams << "\ndoubleFeeds=" << doubleFeeds << "\npresentations=" << presentations << "\n";
    o << "flashErases=" << flashErases << "\nflashWrites=" << flashWrites
      << "\nflashUnerased=" << flashUnerased << "\nflashCrossing=" << flashCrossing
      << "\nflashOverwritten=" << flashOverwritten << "\nflashOutside=" << flashOutside << "\n";
    o << "overlaps=" << overlaps << "\nmaxConcurrent=" << maxConcurrent << "\n";
    o << "busLeaves=" << busLeaves << "\nbusReturns=" << busReturns << "\n";
    return o.str();
}

} // namespace cqsim
