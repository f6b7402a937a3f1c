/*
 * Turns the one-line fault text into a FaultRule. The part before the first colon is cut at blanks
 * into selectors and the rest at commas into actions; without a colon the whole text is actions.
 * Each token sets its fields on its own, and unknown names or values out of range are rejected
 * there. Only then are the fields checked against each other and the trigger chosen, since that
 * depends on the combination. The first failure ends the work with its reason in error, and out is
 * written only on success.
 */
#include "faults/faultRule.h"
#include "stack/valueParser.h"

namespace cqsim {
namespace {

// Both bounds are themselves allowed, and out keeps its value on failure. Callers must pass bounds
// that fit the type they narrow the result to.
bool number(const std::string& v, int64_t min, int64_t max, int64_t& out) {
    auto n = parseInteger(v);
    if (!n || *n < min || *n > max) return false;
    out = *n;
    return true;
}

bool parseSelector(const std::string& token, FaultSelector& s, std::string& error) {
    if (token == "every") {
        s.every = true;
        return true;
    }
    // The text was cut at blanks before this, so "op = 5" arrives as three tokens and fails at
    // "op", which has no equals sign.
    size_t eq = token.find('=');
    if (eq == std::string::npos) {
        error = "unknown selector '" + token + "'";
        return false;
    }
    std::string key = lowerCase(token.substr(0, eq));
    std::string value = token.substr(eq + 1);
    int64_t n = 0;
    auto bad = [&] {
        error = "bad value in '" + token + "'";
        return false;
    };
    // The key was lower-cased but the value is compared as written, so "Stage=fed" is accepted and
    // "stage=Fed" is not.
    if (key == "stage") {
        static const char* stages[] = {"fed", "codeline", "deco", "endorse", "images", "pocket"};
        for (const char* st : stages)
            if (value == st) {
                s.stage = value;
                return true;
            }
        return bad();
    }
    if (key == "op") {
        if (!number(value, 0, 255, n)) return bad();
        s.op = int(n);
    } else if (key == "par" || key == "sub" || key == "mode" || key == "area" || key == "block") {
        // The five names write the same field, so when a rule has several of them the last one
        // counts.
        if (!number(value, 0, 255, n)) return bad();
        s.param = int(n);
    } else if (key == "nth") {
        if (!number(value, 1, 1000000000, n)) return bad();
        s.nth = int(n);
    } else if (key == "count") {
        if (!number(value, 1, 1000000000, n)) return bad();
        s.count = int(n);
    } else if (key == "pipe") {
        if (!number(value, 0, 2, n)) return bad();
        s.pipe = int(n);
    } else if (key == "piece") {
        if (!number(value, 1, 1000000000, n)) return bad();
        s.piece = int(n);
    } else if (key == "client") {
        // 0 is refused because FaultSelector uses it for any client; doc= starts at 1 for the same
        // reason.
        if (!number(value, 1, INT32_MAX, n)) return bad();
        s.client = int(n);
    } else if (key == "doc") {
        if (!number(value, 1, 1000000000, n)) return bad();
        s.doc = int(n);
    } else if (key == "after") {
        // Half the range leaves room for ready and timerDue to add the arming time without
        // wrapping.
        if (!number(value, 0, INT64_MAX / 2, n)) return bad();
        s.after = n;
    } else {
        error = "unknown selector '" + token + "'";
        return false;
    }
    return true;
}

// "bulkshort@K=N", "bulkmissing@K", "bulkclose@K".
bool parsePieceAction(const std::string& name, const std::string& value, bool hasValue, FaultActions& a) {
    // Expects a lower-cased name. False stands for a malformed piece action as well as for a
    // foreign name, so "bulkshort@0=10" ends up reported as an unknown action; pieces is then left
    // as it was.
    size_t at = name.find('@');
    if (at == std::string::npos) return false;
    std::string kind = name.substr(0, at);
    int64_t piece;
    if (!number(name.substr(at + 1), 1, 1000000000, piece)) return false;
    PieceFault f;
    f.piece = int(piece);
    if (kind == "bulkshort") {
        int64_t bytes;
        if (!hasValue || !number(value, 0, 65535, bytes)) return false;
        f.kind = PieceFault::Kind::Short;
        f.bytes = uint32_t(bytes);
    } else if (kind == "bulkmissing" && !hasValue) {
        f.kind = PieceFault::Kind::Missing;
    } else if (kind == "bulkclose" && !hasValue) {
        f.kind = PieceFault::Kind::Close;
    } else {
        return false;
    }
    a.pieces.push_back(f);
    return true;
}

bool parseAction(const std::string& token, FaultActions& a, std::string& error) {
    size_t eq = token.find('=');
    bool hasValue = eq != std::string::npos;
    std::string name = lowerCase(trimmed(token.substr(0, eq)));
    std::string value = hasValue ? trimmed(token.substr(eq + 1)) : "";
    int64_t n = 0;
    auto bad = [&] {
        error = "bad action '" + token + "'";
        return false;
    };
    // A flag takes no value, so even "drop=1" is a bad action.
    auto flagOnly = [&](bool& field) {
        if (hasValue) return bad();
        field = true;
        return true;
    };
    if (name == "drop") return flagOnly(a.drop);
    if (name == "close") return flagOnly(a.close);
    if (name == "noack") return flagOnly(a.noack);
    if (name == "noreply") return flagOnly(a.noreply);
    if (name == "unabortable") return flagOnly(a.unabortable);
    if (name == "jam") return flagOnly(a.jam);
    if (name == "stall") return flagOnly(a.stall);
    if (name == "double") return flagOnly(a.doubleFeed);
    if (name == "refuse") {
        if (!hasValue) {
            a.refuse = 0x15;
            return true;
        }
        if (!number(value, 0, 255, n)) return bad();
        // The field is an optional, so refuse=0 still differs from having no refuse at all.
        a.refuse = int(n);
        return true;
    }
    if (name == "badack" || name == "wrongop") {
        if (!number(value, 0, 255, n)) return bad();
        (name == "badack" ? a.badack : a.wrongop) = int(n);
        return true;
    }
    if (name == "short") {
        if (!number(value, 0, 65535, n)) return bad();
        a.shortBytes = uint32_t(n);
        return true;
    }
    if (name == "late" || name == "notready") {
        if (!number(value, 0, INT64_MAX / 2, n)) return bad();
        (name == "late" ? a.late : a.notready) = n;
        return true;
    }
    if (name == "leave") {
        if (!number(value, -1, INT64_MAX / 2, n)) return bad();
        a.leave = n;
        return true;
    }
    if (name == "error") {
        if (!number(value, 1, 0xFFFF, n)) return bad();
        a.error = uint16_t(n);
        return true;
    }
    if (name == "pocketfull") {
        if (!number(value, 0, 1, n)) return bad();
        a.pocketFull = int(n);
        return true;
    }
    if (name == "status") {
        if (value == "fail")
            a.status = FaultActions::Status::Fail;
        else if (value == "close")
            a.status = FaultActions::Status::Close;
        else
            return bad();
        return true;
    }
    if (name == "latency") {
        // The numbers arrive in one token because actionTokens joined them again; a second
        // latency= in the same rule appends to the list.
        for (const auto& part : splitTrimmed(value, ',')) {
            if (!number(part, 0, INT64_MAX / 2, n)) return bad();
            a.latency.push_back(n);
        }
        return true;
    }
    if (parsePieceAction(name, value, hasValue, a)) return true;
    error = "unknown action '" + token + "'";
    return false;
}

// Splits the action list at commas, keeping the numbers of "latency=a,b,c" with their action.
std::vector<std::string> actionTokens(const std::string& text) {
    std::vector<std::string> tokens;
    for (const auto& part : splitTrimmed(text, ',')) {
        bool numeric = !part.empty() && parseInteger(part).has_value();
        // A bare number belongs to a latency= token directly before it: "latency=10,20,drop" gives
        // "latency=10,20" and "drop". After another action it stays a token of its own, which
        // parseAction rejects as unknown.
        if (numeric && !tokens.empty() && lowerCase(tokens.back()).rfind("latency=", 0) == 0)
            tokens.back() += "," + part;
        else
            tokens.push_back(part);
    }
    return tokens;
}

} // namespace

bool parseFaultRule(std::string_view text, FaultRule& out, std::string& error) {
    FaultRule rule;
    rule.text = trimmed(text);
    size_t colon = rule.text.find(':');
    std::string selectors = colon == std::string::npos ? "" : rule.text.substr(0, colon);
    std::string actions = colon == std::string::npos ? rule.text : rule.text.substr(colon + 1);
    size_t pos = 0;
    while (pos < selectors.size()) {
        size_t end = selectors.find_first_of(" \t", pos);
        if (end == std::string::npos) end = selectors.size();
        std::string token = selectors.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        if (!parseSelector(token, rule.select, error)) return false;
    }
    auto tokens = actionTokens(actions);
    if (tokens.size() == 1 && tokens[0].empty()) {
        error = "no action";
        return false;
    }
    for (const auto& t : tokens) {
        if (t.empty()) {
            error = "empty action";
            return false;
        }
        if (!parseAction(t, rule.act, error)) return false;
    }
    const auto& s = rule.select;
    const auto& a = rule.act;
    // Both or neither: the counters are compared with piece, and its default of -1 would never be
    // reached.
    if ((s.piece >= 0) != (s.pipe >= 0)) {
        error = "pipe= and piece= go together";
        return false;
    }
    if (!s.stage.empty() && s.doc == 0) {
        error = "stage= needs doc=";
        return false;
    }
    bool status = a.status != FaultActions::Status::None;
    // client= is not counted here, because a status= rule may carry it.
    bool commandSelector = s.op >= 0 || s.pipe >= 0;
    // "doc=3 : leave=500" fires at a stage, and so does a bare "jam". "doc=3 op=5 : leave=500"
    // passes on to become a Command rule that waits for document 3, and "doc=3 : drop" fails
    // further down for want of op=, pipe= or client=.
    if (a.flowActions() || (s.doc && !commandSelector && !a.commandActions() && !status)) {
        // At a document's stage: with doc= that document's, else the next stage of any document.
        rule.trigger = FaultRule::Trigger::Flow;
        if (a.commandActions() || commandSelector || status) {
            error = "jam, stall and double go with doc=, stage= and device actions only";
            return false;
        }
    } else if (status) {
        rule.trigger = FaultRule::Trigger::StatusRequest;
        if (a.commandActions() || a.deviceActions() || commandSelector) {
            error = "status= goes alone, with client=, nth=, count= or every";
            return false;
        }
    } else if (a.commandActions() || s.any()) {
        rule.trigger = FaultRule::Trigger::Command;
        if (!s.any()) {
            error = "transport actions need op=, pipe= or client=";
            return false;
        }
    } else {
        // What is left has device actions only and no doc=, op=, pipe= or client=, so the clock
        // alone decides: "after=500 : leave=200" is due 500 ms after arming, and without after= it
        // is due at once.
        rule.trigger = FaultRule::Trigger::Timer;
    }
    // With the default count of 1 the rule would be spent on its first request and the later
    // delays never used. A higher count= keeps its limit, so count=2 stops after two requests.
    if (!a.latency.empty() && !rule.select.every && rule.select.count == 1) rule.select.every = true;
    out = std::move(rule);
    return true;
}

} // namespace cqsim
