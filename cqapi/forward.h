// The common form of a traced forwarder: the entry line, the call through the DeviceEntryTable, one
// line per parameter after the call (so that buffers show what the library filled in) and the end line
// with the result.
#pragma once
#include "deviceBinding.h"
#include "trace.h"

#include <initializer_list>

namespace cqapi {

// One parameter line, written after the call.
struct ParamLine {
    enum Kind { Int, Text };
    const char* label;
    Kind kind;
    long long value;
    const char* text;
};

inline ParamLine num(const char* label, long long value) {
    return {label, ParamLine::Int, value, nullptr};
}
inline ParamLine num(const char* label, const void* handle) {
    return {label, ParamLine::Int, static_cast<long long>(reinterpret_cast<intptr_t>(handle)), nullptr};
}
inline ParamLine txt(const char* label, const char* text) {
    return {label, ParamLine::Text, 0, text};
}

inline void writeParamLines(std::initializer_list<ParamLine> lines) {
    for (const ParamLine& p : lines) {
        if (p.kind == ParamLine::Text)
            traceText(kTraceCalls, p.label, p.text);
        else
            traceInt(kTraceCalls, p.label, p.value);
    }
}

inline void traceResult(const char* label, int result) {
    traceInt(kTraceCalls, label, result);
}
inline void traceResult(const char* label, const char* result) {
    traceText(kTraceCalls, label, result);
}
inline void traceResult(const char* label, void* handle) {
    traceInt(kTraceCalls, label, static_cast<long long>(reinterpret_cast<intptr_t>(handle)));
}

template <EntryId Id, class... A>
typename Entry<Id>::Result forward(typename Entry<Id>::Result unbound, std::initializer_list<ParamLine> lines,
                                   A... args) {
    using E = Entry<Id>;
    traceLine(kTraceCalls, E::entryLine);
    EntryCall call(Id);
    if (!call) return unbound;
    auto result = call.template as<typename E::Fn>()(args...);
    writeParamLines(lines);
    traceResult(E::endLine, result);
    return result;
}

// A forwarder whose end line carries an empty text in place of the result.
template <EntryId Id, class... A>
typename Entry<Id>::Result forwardQuietResult(typename Entry<Id>::Result unbound,
                                              std::initializer_list<ParamLine> lines, A... args) {
    using E = Entry<Id>;
    traceLine(kTraceCalls, E::entryLine);
    EntryCall call(Id);
    if (!call) return unbound;
    auto result = call.template as<typename E::Fn>()(args...);
    writeParamLines(lines);
    traceText(kTraceCalls, E::endLine, "");
    return result;
}

// Writes no line at all.
template <EntryId Id, class... A> typename Entry<Id>::Result forwardSilently(A... args) {
    return callEntry<Id>(typename Entry<Id>::Result{}, args...);
}

// An export that never calls the device library: entry line, parameter lines, end line with 0.
inline int stub(const char* entryLine, const char* endLine, std::initializer_list<ParamLine> lines) {
    traceLine(kTraceCalls, entryLine);
    writeParamLines(lines);
    traceInt(kTraceCalls, endLine, 0);
    return 0;
}

} // namespace cqapi
