// The device-command exports against the simulator: what each one puts on the wire, how each one reports a
// failed exchange, and the signature file.
#include "callbacks.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "linkFixture.h"
#include "linkState.h"

#include "cqdevcmd.h"
#include "cqimage.h"
#include "cqscan.h"
#include "cqutil.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using cqtest::writeFile;

// Guards errors, which recordError fills from the library's error callback and takeErrors empties.
std::mutex errorsMutex;
std::vector<int> errors;
void recordError(int code) {
    std::lock_guard<std::mutex> lock(errorsMutex);
    errors.push_back(code);
}
// Hands over the recorded codes and leaves the list empty, so each check sees just the codes that
// came since the previous one.
std::vector<int> takeErrors() {
    std::lock_guard<std::mutex> lock(errorsMutex);
    return std::exchange(errors, {});
}

class DeviceCommands : public cqtest::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // The list is global and outlives a test, so codes left from an earlier one are dropped
        // before the callback is set.
        takeErrors();
        cqOnError(recordError);
    }
    void TearDown() override {
        cqOnError(nullptr);
        LinkFixture::TearDown();
    }
    // Gives the sequence number one past the newest log record, or 0 for an empty log. With 41 as
    // the last record the mark is 42, and commandsSince(42) leaves out everything logged before
    // the call under test.
    uint64_t mark() {
        auto all = sim().log();
        return all.empty() ? 0 : all.back().seq + 1;
    }
    // The command blocks the device decoded since a mark, status polls left out.
    std::vector<cqsim::LogRecord> commandsSince(uint64_t since) {
        std::vector<cqsim::LogRecord> out;
        for (auto& r : sim().log(since, cqsim::LogFilter::of(cqsim::RecordKind::Command)))
            if (r.op != 2) out.push_back(r);
        return out;
    }
    std::string writeSignature(const std::string& name, const Bytes& bytes) {
        std::string path = dir().file(name);
        writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
};

Bytes payloadOf(const cqsim::LogRecord& r) { return r.block.size() > 4 ? Bytes(r.block.begin() + 4, r.block.end()) : Bytes{}; }

// Runs each export once and compares the first command block it caused, leaving out status polls.
// Further commands, such as the op 36 that fetches data for cqReadData, are not looked at here.
TEST_F(DeviceCommands, EachExportPutsItsArgumentsOnTheWire) {
    struct Case {
        const char* what;
        std::function<int()> call;
        int result, op, param;
        Bytes payload;
    };
    uint8_t testData[3] = {0xA1, 0xB2, 0xC3};
    uint8_t received[16] = {};
    char line[257] = {};
    int length = -1;
    // Wider arguments travel high byte first: the 0x0102 of cqSetTransportSpeed becomes 1, 2. Some
    // arguments do not reach the payload whole: cqGenCalib sends the 7 but not 1, 2, 3; cqOCRSetup
    // sends the low byte 0x34 of 0x1234; and the 99 given to requestWindow does not appear, while
    // its 5 is both the parameter and the fifth payload byte.
    const Case cases[] = {
        {"cqGenCalib", [] { return cqGenCalib(20, 7, 1, 2, 3); }, 1, 6, 20, {7}},
        {"cqSetTransportSpeed", [] { return cqSetTransportSpeed(0x0102, 0x0304, 0x0506, 0x0708); }, 1, 6, 12,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"cqOCRSetup", [] { return cqOCRSetup(0x1234, 5, 6, 0); }, 1, 6, 10, {0x34, 5, 6, 0}},
        {"cqSetOCRGain", [] { return cqSetOCRGain(11, 12, 13, 14); }, 1, 6, 9, {11, 12, 13, 14}},
        {"cqSetPocketMax", [] { return cqSetPocketMax(0x0A0B, 0x0C0D); }, 1, 6, 11, {0x0A, 0x0B, 0x0C, 0x0D}},
        {"cqResetInkjetCharacterCount", [] { return cqResetInkjetCharacterCount(); }, 1, 6, 14, {}},
        {"cqCalib",
         [] {
             // The values are chosen so that the twelve payload bytes count from 1 to 12: A takes
             // two bytes, B and C one each, D to G two each. A swapped field or byte order breaks
             // the sequence.
             CalibrationBlock b{};
             b.A = 0x0102, b.B = 3, b.C = 4, b.D = 0x0506, b.E = 0x0708, b.F = 0x090A, b.G = 0x0B0C;
             return cqCalib(7, &b);
         },
         1, 6, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"calibEject", [] { return calibEject(4); }, 1, 6, 4, {0, 0, 0, 0, 0, 16, 0x03, 0x30, 0x01, 0x90, 0x01, 0x90}},
        {"bvWriteAsic4", [] { return bvWriteAsic4(0x1234, 0xABCD); }, 1, 48, 0, {0x12, 0x34, 0xAB, 0xCD}},
        {"kovaSetAddrE", [] { return kovaSetAddrE(0x01020304, 3); }, 1, 3, 3, {1, 2, 3, 4}},
        {"requestWindow", [] { return requestWindow(0x0A0B0C0D, 5, 99, 0x0102, 0x0304, 0x0506); }, 1, 38, 5,
         {0x0A, 0x0B, 0x0C, 0x0D, 5, 0, 1, 2, 3, 4, 5, 6}},
        {"cqReadData", [&] { return cqReadData(0x10, 4, 45, received); }, 1, 4, 45, {0, 0, 0, 0x10, 0, 0, 0, 4}},
        {"bvTestGen", [&] { return bvTestGen(3, testData, 3, received, sizeof received); }, 1, 69, 3,
         {0xA1, 0xB2, 0xC3}},
        {"getCodeLine", [&] { return getCodeLine(line); }, 128, 21, 0, {}},
        {"cqGetDocumentLengthMM", [&] { return cqGetDocumentLengthMM(&length); }, 0, 34, 0, {}},
    };
    // Asked with no document in the track, the device answers zeros and says so.
    expectWarnings("noCodeLine");
    expectWarnings("noDocument", 3);
    expectWarnings("area");
    for (const Case& c : cases) {
        uint64_t since = mark();
        EXPECT_EQ(c.call(), c.result) << c.what;
        auto sent = commandsSince(since);
        // Stops the test here when nothing was sent, since front() of an empty vector is
        // undefined.
        ASSERT_GE(sent.size(), 1u) << c.what;
        const cqsim::LogRecord& r = sent.front();
        EXPECT_EQ(r.op, c.op) << c.what;
        EXPECT_EQ(r.param, c.param) << c.what;
        EXPECT_EQ(payloadOf(r), c.payload) << c.what;
        EXPECT_EQ(r.length, int(4 + c.payload.size())) << c.what << ": the block is the header and the payload";
    }
    EXPECT_EQ(linkState().keepCodeLineBlanks, 0) << "cqOCRSetup keeps its fourth value";
    EXPECT_EQ(length, 0) << "no document was measured";
    // A successful call leaves the error callback alone, and so does the 128 that getCodeLine
    // returns without a document.
    EXPECT_EQ(takeErrors(), std::vector<int>{});
}

TEST_F(DeviceCommands, CalibrationSwitchesGreyModeOffExceptForTheEject) {
    deviceInfo().capabilities = 0xFFFF; // no OCR camera
    cqGrayScale(1);
    CalibrationBlock b{};
    ASSERT_EQ(cqCalib(4, &b), 1);
    // Passing -1 asks for the current mode. Type 4, the one calibEject also puts on the wire,
    // leaves grey mode on; type 7 below switches it off.
    EXPECT_EQ(cqGrayScale(-1), 1);
    ASSERT_EQ(cqCalib(7, &b), 1);
    EXPECT_EQ(cqGrayScale(-1), 0);
    // cqCalib writes its first argument into the caller's block, so the 4 of the first call has
    // been replaced by 7.
    EXPECT_EQ(b.Type, 7);
}

// Each case injects one fault, makes one call and checks the four places a failure shows: the
// return value, the codes passed to the error callback, the trace line and the link's busy state.
TEST_F(DeviceCommands, AFailedExchangeIsReportedByTheConvention) {
    struct Case {
        const char* what;
        const char* fault;
        std::function<int()> call;
        int result;
        // The codes in the order the callback must receive them. An empty list means the failure
        // is told by the return value alone.
        std::vector<int> callbacks;
        const char* line; // nullptr: none
    };
    uint8_t buffer[16] = {};
    char codeLine[257] = {};
    int length = 0;
    ScanParameters block{};
    block.Lights = 0x11;
    block.FrontResolution = block.BackResolution = block.FrontLinesRatio = block.BackLinesRatio = 200;
    block.Fixed20 = 20;
    // A well-formed file, so the failure comes from the exchange and not from the file check: the
    // head is padded to 32 bytes and its count of 0002 words matches the four bytes ABCD.
    std::string signature = writeSignature("ok.sig", [] {
        std::string head = "CQS_FIRMA:V1:0002:SIG";
        head.resize(32, ' ');
        head += "ABCD";
        return Bytes(head.begin(), head.end());
    }());
    // The caller gets a small negative result, while the callback gets 8192, in some cases plus an
    // offset that tells the step: 8192 + 13 = 8205 when the cqReadData command is refused, 8192 +
    // 12 = 8204 when its data does not arrive. The trace line is spelled out for each case because
    // its number is not always the callback's code.
    const Case cases[] = {
        {"cqGenCalib", "op=6 : badack=0", [] { return cqGenCalib(20, 7, 0, 0, 0); }, -9, {8192},
         "E\tcqGenCalib() Error [8192]"},
        {"cqSetTransportSpeed", "op=6 : badack=0", [] { return cqSetTransportSpeed(1, 2, 3, 4); }, -9, {8192},
         "E\tcqSetTransportSpeed() Error [8192]"},
        {"cqOCRSetup", "op=6 : badack=0", [] { return cqOCRSetup(1, 2, 3, 4); }, -9, {8192},
         "E\tcqOCRSetup() Error [8192]"},
        {"cqSetOCRGain", "op=6 : badack=0", [] { return cqSetOCRGain(1, 2, 3, 4); }, -9, {8192},
         "E\tcqSetOCRGain() Error [8192]"},
        {"cqSetPocketMax", "op=6 : badack=0", [] { return cqSetPocketMax(1, 2); }, -9, {8192},
         "E\tcqSetPocketMax() Error [8192]"},
        {"cqResetInkjetCharacterCount", "op=6 : badack=0", [] { return cqResetInkjetCharacterCount(); }, -9,
         {8192}, "E\tcqResetInkjetCharacterCount() Error [8192]"},
        {"cqCalib", "op=6 : noack",
         [] {
             CalibrationBlock b{};
             return cqCalib(7, &b);
         },
         -9, {8192}, "E\tcqCalib() Error [8192]"},
        {"cqDownloadSignature", "op=6 : badack=0", [&] { return cqDownloadSignature(signature.c_str()); }, -9,
         {8192}, "E\tcqDownloadSignature() Error [8192]"},
                // The calibration command reports its failure, then the eject its own.
        {"cqEject", "op=6 : badack=0", [] { return cqEject(); }, -1, {8192, 8192}, "E\tcqEject(): Error [-1]"},
        {"cqEjectWait", "op=6 : badack=0", [] { return cqEjectWait(); }, -1, {8192, 8192},
         "E\tcqEjectWait(): Error [-1]"},
        {"cqReadData command", "op=4 : badack=0", [&] { return cqReadData(0, 4, 45, buffer); }, -9, {8192 + 13},
         "E\tcqReadData() Error [8205]"},
        {"cqReadData data", "op=36 : bulkclose@1", [&] { return cqReadData(0, 4, 45, buffer); }, -4, {8192 + 12},
         "E\tcqReadData() Error receive [8204]"},
        {"bvTestGen command", "op=69 : badack=0", [&] { return bvTestGen(1, buffer, 2, buffer, 8); }, -9,
         {8192 + 11}, "E\tbvTestGen() Error [8203]"},
        {"bvTestGen data", "op=36 : bulkclose@1", [&] { return bvTestGen(1, buffer, 2, buffer, 8); }, -9,
         {8192 + 10}, "E\tbvTestGen() Error [8192]"},
        {"getCodeLine command", "op=21 : badack=0", [&] { return getCodeLine(codeLine); }, -9, {8192 + 11},
         "E\tgetCodeLine() Error [8203]"},
        {"getCodeLine data", "op=36 : bulkclose@1", [&] { return getCodeLine(codeLine); }, -9, {8192 + 10},
         "E\tgetCodeLine() Error [8192]"},
        {"cqGetDocumentLengthMM", "op=34 : noreply", [&] { return cqGetDocumentLengthMM(&length); }, -9,
         {8192 + 14}, "E\tcqGetDocumentLengthMM() Error receive [8192]"},
        {"cqGetScanParameters", "op=11 : noreply", [&] { return cqGetScanParameters(&block); }, -9, {8192 + 14},
         "E\tcqGetScanParameters() Error receive [8192]"},
        {"cqSendScanParameters", "op=10 : badack=0", [&] { return cqSendScanParameters(&block); }, -9,
         {8192 + 99}, "E\tcqSendParameters() Error [8291]"},
        {"cqSaveScanParameters", "op=16 : badack=0", [] { return cqSaveScanParameters(); }, -9, {8192},
         "E\tcqSaveScanParameters() Error [8192]"},
        // The plain senders give the exchange's own result and report nothing.
        {"bvWriteAsic4", "op=48 : badack=0", [] { return bvWriteAsic4(1, 2); }, -4, {}, nullptr},
        {"kovaSetAddrE", "op=3 : noack", [] { return kovaSetAddrE(0, 0); }, -4, {}, nullptr},
    };
    expectWarnings("noCodeLine", 2);
    expectWarnings("noDocument", 3);
    for (const Case& c : cases) {
        // The trace grows over the cases, so the check is for exactly one more such line than
        // before the call.
        int before = c.line ? traceCount(c.line) : 0;
        // A fault the simulator does not accept stops the test, as the call would otherwise run
        // undisturbed.
        ASSERT_GT(sim().inject(c.fault), 0) << c.fault;
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(takeErrors(), c.callbacks) << c.what;
        if (c.line) {
            EXPECT_EQ(traceCount(c.line), before + 1) << c.what << ": " << c.line;
        }
        // A fault still pending would mean the call failed for some other reason, or never sent
        // the command the case is about.
        EXPECT_TRUE(sim().faultsPending().empty()) << c.what << ": the fault fired";
        // Keeps an unused fault from hitting the next case when the check above has failed.
        sim().clearFaults();
        // The failure path must release the link: while it counts as busy, calls such as
        // cqPocketCount turn the caller away with -11.
        EXPECT_FALSE(linkBusy()) << c.what;
    }
    EXPECT_EQ(cqGenCalib(20, 7, 0, 0, 0), 1) << "the link works again after the failures";
}

TEST_F(DeviceCommands, DocumentLengthKeepsTheTransfersBusyFlag) {
    int length = -1;
    expectWarnings("noDocument", 2);
    // Acts as if a transfer were under way. Unlike cqPocketCount, the length query still runs
    // then, and it marks itself in lengthQueryRunning, so ending it must not clear the transfer's
    // own flag.
    linkState().transferRunning = 1;
    EXPECT_EQ(cqGetDocumentLengthMM(&length), 0);
    EXPECT_EQ(linkState().transferRunning, 1) << "a running transfer stays busy";
    EXPECT_EQ(linkState().lengthQueryRunning, 0);
    linkState().transferRunning = 0;
    sim().inject("op=34 : noreply");
    EXPECT_EQ(cqGetDocumentLengthMM(&length), -9);
    EXPECT_FALSE(linkBusy()) << "cleared on the failure path too";
}

// A block holds at most 2048 bytes, four of them the header, which leaves 2044 for the data. So
// 2045 is refused with -20, and so is a negative length, while 2044 passes.
TEST_F(DeviceCommands, TestGeneratorRefusesDataBeyondTheBlock) {
    std::vector<uint8_t> data(2045, 0x55), out(8);
    // One mark serves all three calls, so the front record at the end must belong to the 2044-byte
    // call.
    uint64_t since = mark();
    EXPECT_EQ(bvTestGen(1, data.data(), 2045, out.data(), 8), -20);
    EXPECT_EQ(bvTestGen(1, data.data(), -1, out.data(), 8), -20);
    EXPECT_TRUE(commandsSince(since).empty()) << "refused before anything is sent";
    EXPECT_EQ(bvTestGen(1, data.data(), 2044, out.data(), 8), 1);
    auto sent = commandsSince(since);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().length, 2048) << "the largest block";
}

// A signature file has a 32-byte head of four fields separated by colons, the third being the word
// count in hexadecimal, and then two bytes for each word. The device receives the count as two
// bytes, high byte first, followed by the words.
TEST_F(DeviceCommands, SignatureFileTable) {
    // Pads the head with blanks to pad bytes and appends the body directly behind it. A head that
    // is already long enough stays as it is.
    auto file = [](const std::string& head, Bytes body, size_t pad = 32) {
        std::string h = head;
        if (h.size() < pad) h.resize(pad, ' ');
        Bytes b(h.begin(), h.end());
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // The body holds the head's own separator, so this case fails if the reader splits fields
    // beyond the head.
    Bytes colons = {':', ':', 9, ':', 10, 11, ':', 12};
    // 801 words are 0x0321, the count the head of this case gives, and make 1602 bytes.
    Bytes full(2 * 801, 0x42);
    // All 4095 words are really there, so the refusal comes from the count being too large and not
    // from a short file.
    Bytes big(2 * 0x0FFF, 0x42);
    struct Case {
        const char* what;
        Bytes content; // empty with missing: no file at all
        bool missing;
        int result;
        Bytes payload; // what reaches the device; empty: nothing sent
    };
    Bytes eightPayload = {0, 4};
    eightPayload.insert(eightPayload.end(), eight.begin(), eight.end());
    Bytes colonPayload = {0, 4};
    colonPayload.insert(colonPayload.end(), colons.begin(), colons.end());
    Bytes fullPayload = {0x03, 0x21};
    fullPayload.insert(fullPayload.end(), full.begin(), full.end());
    // Results: -11 for content that does not fit the format, 0 for an empty file, -1 for one that
    // is absent. In "shorter than its words" the count 0010 is hexadecimal, so 16 words or 32
    // bytes are announced and eight follow.
    const Case cases[] = {
        {"valid, four words", file("CQS_FIRMA:V1:0004:SIG", eight), false, 1, eightPayload},
        {"no tag", file("CQS_FIRME:V1:0004:SIG", eight), false, -11, {}},
        {"three fields", file("CQS_FIRMA:V1:0004", eight), false, -11, {}},
        {"more words than the buffer", file("CQS_FIRMA:V1:0FFF:SIG", big), false, -11, {}},
        {"shorter than its words", file("CQS_FIRMA:V1:0010:SIG", eight), false, -11, {}},
        {"colons in the signature", file("CQS_FIRMA:V1:0004:SIG", colons), false, 1, colonPayload},
        {"the most words", file("CQS_FIRMA:V1:0321:SIG", full), false, 1, fullPayload},
        {"a short head", Bytes{'C', 'Q', 'S', '_', 'F', 'I', 'R', 'M', 'A', ':', '1'}, false, -11, {}},
        {"empty", {}, false, 0, {}},
        {"missing", {}, true, -1, {}},
    };
    // Numbers the files so that each case has its own path, and the missing one does not find a
    // file written earlier.
    int n = 0;
    for (const Case& c : cases) {
        std::string path = dir().file("sig" + std::to_string(n++));
        if (!c.missing) writeFile(path, std::string(c.content.begin(), c.content.end()));
        uint64_t since = mark();
        EXPECT_EQ(cqDownloadSignature(path.c_str()), c.result) << c.what;
        auto sent = commandsSince(since);
        if (c.payload.empty()) {
            EXPECT_TRUE(sent.empty()) << c.what << ": nothing sent";
            continue;
        }
        // The whole signature goes out in a single command, even at the largest size.
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].op, 6) << c.what;
        EXPECT_EQ(sent[0].param, 17) << c.what;
        EXPECT_EQ(payloadOf(sent[0]), c.payload) << c.what;
    }
    EXPECT_EQ(cqDownloadSignature(nullptr), -2);
    // Refused files are told by the return value alone; the callback is kept for failed exchanges,
    // as in the cqDownloadSignature case further up.
    EXPECT_EQ(takeErrors(), std::vector<int>{});
}

TEST_F(DeviceCommands, PocketCountsFromTheSetupStatus) {
    EXPECT_EQ(cqPocketCount(0), 0);
    EXPECT_EQ(cqPocketCount(1), 0);
    EXPECT_EQ(cqClearBinCount(2), 1);
    linkState().transferRunning = 1;
    uint64_t since = mark();
    EXPECT_EQ(cqPocketCount(0), -11);
    EXPECT_EQ(cqClearBinCount(0), -11);
    // commandsSince leaves out op 2, the command cqPocketCount depends on, so its refusal shows in
    // the -11 and this list speaks for other commands.
    EXPECT_TRUE(commandsSince(since).empty()) << "nothing between a transfer's commands";
    linkState().transferRunning = 0;
    // The count comes from the reply to op 2, so without that reply there is no count to give and
    // the call returns -9.
    sim().inject("op=2 : noreply");
    EXPECT_EQ(cqPocketCount(1), -9);
}

// These exports return fixed answers. The arguments include odd ones, such as pocket 99 or a null
// callback, to show that they are not checked against the device.
TEST_F(DeviceCommands, StubsAnswerWithoutTheDevice) {
    uint64_t since = mark();
    for (int pocket : {0, 1, 99}) EXPECT_EQ(cqEjectTo(pocket), -18) << pocket;
    EXPECT_EQ(cqHoldMode(5), 1);
    EXPECT_EQ(cqSetController(-1), 1);
    EXPECT_EQ(cqSetDoubleThreshold(300), 1);
    EXPECT_EQ(cqsSetSort(2), 1);
    EXPECT_EQ(cqOnSortCriteria(1, nullptr), 1);
    EXPECT_EQ(cqResetPocketCount(0, 1), 1);
    EXPECT_EQ(cqModifyDocParams(3, 4), 1);
    EXPECT_TRUE(commandsSince(since).empty());
}

} // namespace
