#include "commandProtocol.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes build(uint8_t op, uint8_t param, const Bytes& payload) {
    Bytes block(4 + payload.size());
    EXPECT_TRUE(USB_BuildCmd(block.data(), block.size(), op, param, payload.empty() ? nullptr : payload.data()));
    return block;
}

TEST(CommandBlock, PairExchangeFixtures) {
    // Header only: opcode, parameter, length 4 big-endian, then every pair exchanged.
    EXPECT_EQ(build(2, 5, {}), (Bytes{5, 2, 4, 0}));
    // A 32-bit big-endian address arrives as two little-endian words, high word first.
    EXPECT_EQ(build(3, 1, {0x00, 0x12, 0x34, 0x56}), (Bytes{1, 3, 8, 0, 0x12, 0x00, 0x56, 0x34}));
    // An odd total leaves its last byte in place.
    EXPECT_EQ(build(6, 20, {7}), (Bytes{20, 6, 5, 0, 7}));
    // Texts arrive with each pair of characters exchanged.
    EXPECT_EQ(build(114, 0, {'a', 'b', 'c', 0}), (Bytes{0, 114, 8, 0, 'b', 'a', 0, 'c'}));
    // The length field is big-endian before the exchange: 0x0070 for a 112-byte block.
    Bytes packet(108, 0);
    Bytes block = build(10, 0, packet);
    EXPECT_EQ(block[2], 0x70);
    EXPECT_EQ(block[3], 0x00);
}

TEST(CommandBlock, RefusesBlocksThatDoNotFit) {
    std::vector<uint8_t> big(kMaxBlock + 1);
    EXPECT_FALSE(USB_BuildCmd(big.data(), big.size(), 69, 0, nullptr));
    EXPECT_FALSE(USB_BuildCmd(big.data(), 3, 69, 0, nullptr));
    EXPECT_TRUE(USB_BuildCmd(big.data(), kMaxBlock, 69, 0, nullptr));
}

TEST(CommandBlock, SwapDwordAndBigEndianHelpers) {
    uint32_t v = 0x11223344;
    USB_SwapDword(&v);
    EXPECT_EQ(v, 0x44332211u);
    uint8_t b[4];
    putBigEndian32(b, 0xA1B2C3D4);
    EXPECT_EQ(b[0], 0xA1);
    EXPECT_EQ(getBigEndian32(b), 0xA1B2C3D4u);
    putBigEndian16(b, 0xBEEF);
    EXPECT_EQ(getBigEndian16(b), 0xBEEF);
}

TEST(OpcodeTable, Rows) {
    const struct {
        int op;
        uint32_t length, reply, ack;
    } rows[] = {{1, 4, 0, 1},   {2, 4, 0, 0},  {3, 8, 0, 1},  {4, 12, 0, 1}, {5, 268, 0, 1}, {6, 14, 0, 1},
                {9, 4, 0, 1},   {10, 4, 0, 1}, {11, 4, 28, 0}, {16, 4, 0, 1}, {21, 4, 0, 1},  {32, 0, 0, 1},
                {33, 92, 0, 1}, {34, 4, 4, 0}, {35, 4, 0, 1},  {36, 8, 0, 0}, {37, 4, 46, 0}, {51, 4, 0, 1},
                {52, 8, 0, 0},  {53, 4, 32, 0}, {65, 4, 0, 1}, {66, 4, 0, 1}, {69, 4, 0, 1},  {70, 4, 32, 0},
                {0, 0, 0, 0},   {7, 0, 0, 0},  {38, 0, 0, 0},  {49, 0, 0, 0}};
    for (const auto& r : rows) {
        OpcodeRow row = opcodeRow(r.op);
        EXPECT_EQ(row.blockLength, r.length) << r.op;
        EXPECT_EQ(row.replyLength, r.reply) << r.op;
        EXPECT_EQ(row.acknowledge, r.ack) << r.op;
    }
    EXPECT_EQ(opcodeRow(200).blockLength, 0u);
    EXPECT_EQ(opcodeRow(-1).blockLength, 0u);
}

} // namespace
