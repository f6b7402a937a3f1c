/*
 * Puts the simulated device into its loader for a download and turns what happened to it into
 * plain lists that a test can compare. The progress callback receives nothing but a number, so the
 * percentages go into one file-level list behind a mutex. SetUp empties that list before it
 * registers the callback, and TearDown unregisters before the link goes down. imageFile writes the
 * bytes that imageBody computes, so a test can rebuild the expected flash contents from the size
 * alone.
 */
#include "firmwareFixture.h"

#include "cqfirmware.h"

#include <cstdio>
#include <mutex>

namespace cqtest {
namespace {

std::mutex progressMutex;
std::vector<int> reported;

void recordProgress(int32_t percent) {
    std::lock_guard lock(progressMutex);
    reported.push_back(percent);
}

} // namespace

void FirmwareFixture::SetUp() {
    LinkFixture::SetUp();
    // A failed assertion in the base set-up returns only from that function, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    {
        std::lock_guard lock(progressMutex);
        reported.clear();
    }
    cqOnProgress(recordProgress);
    cqProgressLimits(0, 0);
}

void FirmwareFixture::TearDown() {
    cqOnProgress(nullptr);
    LinkFixture::TearDown();
}

void FirmwareFixture::startInLoader() {
    sim().leaveBus(-1);
    sim().returnToBus(true);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::loaderMode(), 20000));
}

std::vector<uint8_t> imageBody(uint32_t size) {
    std::vector<uint8_t> b(size);
    // 31 * 1024 is a multiple of 256, so i * 31 alone would repeat in every block; the second term
    // shifts each block by 17.
    for (uint32_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 31 + (i >> 10) * 17 + 5);
    return b;
}

std::string FirmwareFixture::imageFile(uint32_t size, uint32_t prefix) {
    std::vector<uint8_t> b = imageBody(size);
    std::string bytes(prefix, '\x2a');
    bytes.append(b.begin(), b.end());
    static int n = 0;
    std::string name = "image" + std::to_string(++n) + ".bin";
    dir().write(name, bytes);
    return dir().file(name);
}

std::vector<int> FirmwareFixture::progress() {
    std::lock_guard lock(progressMutex);
    return reported;
}

std::string eraseOp(uint32_t address, uint32_t size) {
    char t[48];
    std::snprintf(t, sizeof t, "E 0x%05X %u", address, size);
    return t;
}

std::string writeOp(uint32_t address, uint32_t length) {
    char t[48];
    std::snprintf(t, sizeof t, "W 0x%05X %u", address, length);
    return t;
}

std::vector<std::string> FirmwareFixture::flashOps() {
    std::vector<std::string> ops;
    uint32_t runStart = 0, runEnd = 0;
    bool inRun = false;
    auto endRun = [&] {
        // Writes of 1024 bytes at 0xE0000 and 0xE0400 come out as "W 0xE0000 2048".
        if (inRun) ops.push_back(writeOp(runStart, runEnd - runStart));
        inRun = false;
    };
    for (const cqsim::FlashOp& op : sim().flashRecord()) {
        if (op.erase) {
            endRun();
            ops.push_back(eraseOp(op.address, op.length));
        } else if (inRun && op.address == runEnd) {
            runEnd += op.length;
        } else {
            endRun();
            inRun = true;
            runStart = op.address;
            runEnd = op.address + op.length;
        }
    }
    endRun();
    return ops;
}

} // namespace cqtest
