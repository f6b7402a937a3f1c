// A small deterministic generator: the same seed gives the same numbers in every run.
#pragma once
#include <cstdint>

namespace cqsim {

struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t bits() {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    }
    int next(int spread) { // -spread .. spread
        return int(bits() % uint32_t(2 * spread + 1)) - spread;
    }
    int below(int n) { return n > 0 ? int(bits() % uint32_t(n)) : 0; } // 0 .. n - 1
    double unit() { return double(bits()) / 65536.0; }                 // [0, 1)
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

} // namespace cqsim
