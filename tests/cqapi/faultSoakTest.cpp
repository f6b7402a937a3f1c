// The fault soak, short: every cheque fed reaches the application once, with its code line and both
// images, or is named by an error of its run; after each fault the scanner is reset and the next batch
// starts cleanly. (bench/faultSoak.cpp runs the long one.)
#include "faultSoak.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultSoak, EveryChequeIsDeliveredOnceOrNamedByAnError) {
    cqtest::SoakOptions o;
    o.documents = 500;
    o.faultEvery = 50; // every kind of fault comes round at least once
    o.seed = 14;
    o.timeScale = 5;
    const cqtest::SoakReport r = cqtest::runFaultSoak(o);
    SCOPED_TRACE(r.text());
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.fed, 500u) << "the feeder emptied";
    EXPECT_EQ(r.lost, 0u);
    EXPECT_EQ(r.twice, 0u);
    EXPECT_EQ(r.fed, r.delivered + r.reported);
    EXPECT_GT(r.reported, 0u);
    EXPECT_GE(r.faults.size(), 10u) << "each kind of fault";
    EXPECT_GE(r.faultedRuns, 9u) << "a fault ends its run with an error";
    // Each start resets the scanner, and each aborted run once more: all but the run whose status was
    // dropped (it stops without an abort) and the one whose scanner was away when it aborted.
    EXPECT_GE(r.resets, r.runs + r.faultedRuns - 2);
}

} // namespace
