// A simulator with a plain host on its pipes, and the exchanges the tests make with it.
#pragma once
#include "simFixture.h"
#include "testPacket.h"
#include "usbHost.h"

#include <memory>
#include <utility>

namespace cqtest {

class HostFixture : public SimFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A command and its acknowledge (empty when none came).
    Bytes ack(uint8_t op, uint8_t param = 0, const Bytes& payload = {});
    // A command and its reply of size bytes (the test fails when it does not come whole).
    Bytes reply(uint8_t op, uint8_t param, uint32_t size, const Bytes& payload = {});
    // Status subcode 0: stat, subst.
    std::pair<uint16_t, uint16_t> status();
    uint16_t stat() { return status().first; }
    // count bytes of bulk after a bulk-read command.
    Bytes bulk(uint32_t count);
    // Sends the packet and expects it acknowledged.
    void sendPacket(const TestPacket& p);
    // Starts the next document: the acknowledge value (6 fed, 0x15 refused).
    int start();
    // Prepares and reads the code-line buffer.
    Bytes codeLineBuffer();
    // Set-address and its acknowledge value.
    int setAddress(uint32_t address, uint8_t mode);
    // Polls the status until (stat & mask) == value, up to timeoutMs clock ms; the last status read.
    std::pair<uint16_t, uint16_t> pollUntil(uint16_t mask, uint16_t value, int64_t timeoutMs = 20000);

    std::unique_ptr<UsbHost> host;
};

} // namespace cqtest
