// What a test can wait for: the engine tests the condition after every message and every timer.
#pragma once
#include "cqsim/observation.h"

#include <functional>

namespace cqsim {

struct Condition {
    enum class Kind {
        Idle,
        FeederEmpty,
        Pocketed,
        CommandSeen,
        StatusIs,
        OnBus,
        OffBus,
        LoaderMode,
        FaultFired,
        Predicate
    };
    Kind kind = Kind::Idle;
    int64_t a = 0, b = 0;
    std::function<bool(const Snapshot&)> predicate;

    // Track empty, nothing untaken, and the feeder empty or untouched since its load.
    static Condition idle() { return make(Kind::Idle); }
    static Condition feederEmpty() { return make(Kind::FeederEmpty); }
    static Condition pocketed(int n) { return make(Kind::Pocketed, n); }
    // Opcode op seen at least n times in all.
    static Condition commandSeen(int op, int n = 1) { return make(Kind::CommandSeen, op, n); }
    static Condition statusIs(uint16_t mask, uint16_t value) { return make(Kind::StatusIs, mask, value); }
    static Condition onBus() { return make(Kind::OnBus); }
    static Condition offBus() { return make(Kind::OffBus); }
    static Condition loaderMode() { return make(Kind::LoaderMode); }
    static Condition faultFired(int id) { return make(Kind::FaultFired, id); }
    // Runs on the engine thread; it must only read the snapshot.
    static Condition when(std::function<bool(const Snapshot&)> p) {
        Condition c = make(Kind::Predicate);
        c.predicate = std::move(p);
        return c;
    }

  private:
    static Condition make(Kind k, int64_t a = 0, int64_t b = 0) {
        Condition c;
        c.kind = k;
        c.a = a;
        c.b = b;
        return c;
    }
};

} // namespace cqsim
