// A firmware download against the simulated scanner: the link fixture on a quicker time scale (the
// loader's waits last seconds), the progress reports recorded, and helpers for image files and for what
// the device's flash went through.
#pragma once
#include "linkFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cqtest {

class FirmwareFixture : public LinkFixture {
  protected:
    int timeScale() override { return 5; }
    void SetUp() override;
    void TearDown() override;

    // The device back on the bus as its loader, as after the loader entry.
    void startInLoader();
    // A file of prefix filler bytes followed by a body of size bytes; the body's bytes are all different
    // from one 1024-byte block to the next.
    std::string imageFile(uint32_t size, uint32_t prefix = 0);
    // The percentages reported since the set-up.
    std::vector<int> progress();
    // The flash operations in order, a run of writes to consecutive blocks as one (see eraseOp, writeOp).
    std::vector<std::string> flashOps();
};

// The bytes of an image body of size bytes.
std::vector<uint8_t> imageBody(uint32_t size);
// "E 0xE0000 65536": a sector erased; "W 0xE0000 65536": consecutive blocks written.
std::string eraseOp(uint32_t address, uint32_t size);
std::string writeOp(uint32_t address, uint32_t length);

} // namespace cqtest
