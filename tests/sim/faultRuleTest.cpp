// The fault text form: what each selector and action parses to, and what is no fault.
#include "faults/faultRule.h"

#include <gtest/gtest.h>

using cqsim::FaultActions;
using cqsim::FaultRule;
using cqsim::PieceFault;

namespace {

// Checks how the text form of a fault becomes a FaultRule: selectors stand before the colon,
// actions after it, and some actions can stand alone. The parse helper is for texts that must be
// accepted; a refusal is reported with the parser's message, and the test goes on with the rule as
// it was left. The test of bad texts calls the parser directly, because there a refusal with a
// message is the expected result.
FaultRule parse(const std::string& text) {
    FaultRule s;
    std::string error;
    EXPECT_TRUE(cqsim::parseFaultRule(text, s, error)) << text << ": " << error;
    return s;
}

TEST(FaultRule, SelectorsAndActions) {
    FaultRule s = parse("op=3 mode=1 nth=2 count=3 client=77 after=500 : badack=21, late=6000, unabortable");
    // With op= present the rule is tied to a command, and after=500 is merely one more condition
    // on it.
    EXPECT_EQ(s.trigger, FaultRule::Trigger::Command);
    EXPECT_EQ(s.select.op, 3);
    EXPECT_EQ(s.select.param, 1);
    EXPECT_EQ(s.select.nth, 2);
    EXPECT_EQ(s.select.count, 3);
    EXPECT_EQ(s.select.client, 77);
    EXPECT_EQ(s.select.after, 500);
    EXPECT_EQ(s.act.badack, 21);
    EXPECT_EQ(s.act.late, 6000);
    EXPECT_TRUE(s.act.unabortable);

    // Commas separate actions and also the values of latency, so the bare 20 and 30 must join the
    // list begun by 10.
    s = parse("op=36 : bulkshort@2=100, bulkmissing@3, bulkclose@5, latency=10,20,30");
    ASSERT_EQ(s.act.pieces.size(), 3u);
    EXPECT_EQ(s.act.pieces[0].kind, PieceFault::Kind::Short);
    EXPECT_EQ(s.act.pieces[0].piece, 2);
    EXPECT_EQ(s.act.pieces[0].bytes, 100u);
    EXPECT_EQ(s.act.pieces[1].kind, PieceFault::Kind::Missing);
    EXPECT_EQ(s.act.pieces[2].kind, PieceFault::Kind::Close);
    EXPECT_EQ(s.act.latency, (std::vector<int64_t>{10, 20, 30}));
    // The text does not say "every"; the latency action sets it by itself.
    EXPECT_TRUE(s.select.every) << "latency keeps going";

    s = parse("op=2 sub=5 every : refuse");
    // Without a value, refuse takes 0x15, the code refused commands are answered with.
    EXPECT_EQ(s.act.refuse, 0x15);
    EXPECT_TRUE(s.select.every);
    s = parse("pipe=2 piece=4 : short=10");
    EXPECT_EQ(s.select.pipe, 2);
    EXPECT_EQ(s.select.piece, 4);

    EXPECT_EQ(parse("status=fail").trigger, FaultRule::Trigger::StatusRequest);
    EXPECT_EQ(parse("client=5 nth=2 : status=close").act.status, FaultActions::Status::Close);
    s = parse("after=300 : leave=-1, error=0x8000");
    // Here after= stands without a command, which makes the same selector a timer.
    EXPECT_EQ(s.trigger, FaultRule::Trigger::Timer);
    EXPECT_EQ(s.act.leave, -1);
    EXPECT_EQ(s.act.error, 0x8000);
    EXPECT_EQ(parse("notready=700").act.notready, 700);
    EXPECT_EQ(parse("pocketfull=1").act.pocketFull, 1);
    EXPECT_EQ(parse("doc=2 stage=codeline : jam").trigger, FaultRule::Trigger::Flow);
    // The leave action belongs to a timer above, but here the op= selector decides and the rule
    // waits for the second command 36.
    EXPECT_EQ(parse("op=36 nth=2 : leave=1000").trigger, FaultRule::Trigger::Command);
}

TEST(FaultRule, WhatIsNoFault) {
    // Several texts miss a range by one step: pieces and nth count from 1, so 0 is refused, and
    // pocketfull takes 0 or 1. An opcode is a byte, so 300 is none. Others lack a value, as badack
    // does, or have one too many, as drop=1 does.
    const char* bad[] = {
        "",
        "op=3 :",
        "op=300 : drop",
        "op=3 : frobnicate",
        "op=3 : badack",
        "op=3 : drop=1",
        "noack",              // a transport action needs a selector
        "op=2 : status=fail", // status requests are no commands
        "status=fail, leave=10",
        "piece=3 : drop",   // piece= needs pipe=
        "stage=deco : jam", // stage= needs doc=
        "op=36 : bulkshort@0=5",
        "op=36 : bulkshort@1",
        "op=36 : latency=5,x",
        "nth=0 op=1 : drop",
        "op=1 bogus=3 : drop",
        "pocketfull=2",
    };
    for (const char* text : bad) {
        FaultRule s;
        std::string error;
        EXPECT_FALSE(cqsim::parseFaultRule(text, s, error)) << "'" << text << "'";
        // A refusal has to say why, since the message is all that the writer of a fault text gets
        // to see.
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
