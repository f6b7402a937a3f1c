// The record of the calls the stand-in receives: one line per call, "name argument ...", appended to the
// file that the environment variable CQ_ALTSTD_CALLLOG names (nothing is recorded without it). The
// library keeps no heap memory of its own, so that it can be unloaded cleanly.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace cqaltstd {

void recordCall(const char* name, std::initializer_list<std::string> arguments);

// How an argument reads in the record: numbers in decimal, texts in quotes, other pointers in hex.
std::string argumentText(const char* text);
std::string argumentText(const void* pointer);
template <class T> std::string argumentText(T value) {
    if constexpr (std::is_integral_v<T>)
        return std::to_string(value);
    else
        return argumentText(reinterpret_cast<const void*>(value));
}

} // namespace cqaltstd
