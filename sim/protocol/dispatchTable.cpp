/*
 * Builds the table that maps each opcode to its length check, answer kind, handler and log
 * description. The table is filled once, on the first lookup, and is read-only afterwards.
 * dispatchRow() returns a row for any byte, since opcodes that are not set here keep the defaults
 * of DispatchRow. The length checks and describers are plain functions that a row points to, so
 * they work from the command alone.
 */
#include "protocol/dispatchTable.h"

#include <array>
#include <cstdio>

namespace cqsim {
namespace {

// Lengths here count the whole block with its 4-byte header, so exactly<4> means a command without
// payload and exactly<12> one with 8 payload bytes. The rule text given to set() is separate and
// must be kept in step by hand.
template <size_t N> bool exactly(const Command& c) {
    return c.length == N;
}
bool parameterBlock(const Command& c) {
    return c.length >= 4 && c.length <= 2048;
}
bool generatorBlock(const Command& c) {
    return c.length >= 4 && c.length <= 2048;
}
// Both lengths belong to the same opcode, and acknowledges() tells them apart again by the 8.
bool windowOrBand(const Command& c) {
    return c.length == 16 || c.length == 8;
}
// The upper limit of 260 is the header plus 256 payload bytes. As the header is even, testing the
// whole length also tests the payload.
bool serialWrite(const Command& c) {
    return c.length >= 4 && c.length <= 260 && c.length % 2 == 0;
}
// The parameter selects the length: 0x40 takes 1032 bytes, which is the header and 1028 payload
// bytes. A parameter not listed is refused at every length.
bool loaderBlock(const Command& c) {
    switch (c.param) {
    case 0x20:
    case 0x50:
        return c.length == 4;
    case 0x30:
        return c.length == 6;
    case 0x40:
        return c.length == 1032;
    case 0x60:
        return c.length == 24;
    }
    return false;
}

// Shows at most 16 payload bytes so that large blocks keep log lines short: 20 bytes give "data=",
// 32 hex digits and "...". An empty payload gives an empty string, and the log then shows no
// field. The block must hold its 4-byte header, or payloadSize() would wrap around; decodeFrame()
// accepts nothing shorter.
std::string hexPayload(const Command& c) {
    std::string s;
    size_t n = c.payloadSize() < 16 ? c.payloadSize() : 16;
    for (size_t i = 0; i < n; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", c.payload()[i]);
        s += b;
    }
    if (c.payloadSize() > n) s += "...";
    return s.empty() ? s : "data=" + s;
}

// The two numbers fill the 8 payload bytes of a 12-byte block. In a shorter block the absent bytes
// read as zero, so describing a command with a bad length stays within the block.
std::string describeAddress(const Command& c) {
    char t[48];
    std::snprintf(t, sizeof t, "offset=%u length=%u", c.be32(0), c.be32(4));
    return t;
}

std::string describeRegister(const Command& c) {
    char t[48];
    std::snprintf(t, sizeof t, "reg=0x%04X value=0x%04X", c.be16(0), c.be16(2));
    return t;
}

std::string describeAnnounced(const Command& c) {
    char t[48];
    std::snprintf(t, sizeof t, "count=%u a=%u b=%u", c.be16(0), c.byteAt(2), c.byteAt(3));
    return t;
}

struct Table {
    std::array<DispatchRow, 256> rows;
    // Opcodes without a describer of their own get the hex dump, so each row filled here has one.
    // Rows that are not set keep a null describer, which callers must test for.
    void set(int op, const char* name, bool (*len)(const Command&), const char* rule, AnswerKind answer,
             void (*handler)(HandlerContext&), int step, std::string (*describe)(const Command&) = nullptr) {
        auto& r = rows[size_t(op)];
        r.name = name;
        r.lengthOk = len;
        r.lengthRule = rule;
        r.answer = answer;
        r.handler = handler;
        r.step = step;
        r.describe = describe ? describe : hexPayload;
    }
    Table() {
        using A = AnswerKind;
        set(1, "Start", exactly<4>, "4", A::Ack, op01Start, 2);
        set(2, "Status", exactly<4>, "4", A::Reply, op02Status, 1);
        set(3, "SetAddress", exactly<8>, "8", A::Ack, op03SetAddress, 1);
        set(4, "ReadData", exactly<12>, "12", A::Ack, op04ReadData, 2, describeAddress);
        set(5, "Command5", exactly<268>, "268", A::Ack, op05Command5, 2);
        set(6, "ParameterBlock", parameterBlock, "4 to 2048", A::Ack, op06ParameterBlock, 1);
        set(9, "Reset", exactly<4>, "4", A::Ack, op09Reset, 1);
        set(10, "ScanParameters", exactly<112>, "112", A::Ack, op10ScanParameters, 2);
        set(11, "ReadScanParameters", exactly<4>, "4", A::Reply, op11ReadScanParameters, 2);
        set(16, "SaveScanParameters", exactly<4>, "4", A::Ack, op16SaveScanParameters, 2);
        set(21, "PrepareCodeLine", exactly<4>, "4", A::Ack, op21PrepareCodeLine, 2);
        set(32, "Loader", loaderBlock, "4, 6, 1032 or 24 by parameter", A::Ack, op32Loader, 7);
        set(33, "ModifyDocument", exactly<92>, "92", A::Ack, op33ModifyDocument, 2);
        set(34, "DocumentLength", exactly<4>, "4", A::Reply, op34DocumentLength, 2);
        set(35, "StopFastMode", exactly<4>, "4", A::Ack, op35StopFastMode, 3);
        set(36, "BulkRead", exactly<8>, "8", A::Bulk, op36BulkRead, 1);
        set(37, "Inquiry", exactly<4>, "4", A::Reply, op37Inquiry, 1);
        set(38, "Window", windowOrBand, "16 (window) or 8 (band block)", A::AckOrBulk, op38Window, 1);
        set(48, "RegisterWrite", exactly<8>, "8", A::Ack, op48RegisterWrite, 2, describeRegister);
        set(49, "GainTables", exactly<4>, "4", A::Ack, op49GainTables, 4);
        set(51, "CalibrationCapture", exactly<4>, "4", A::Ack, op51CalibrationCapture, 3);
        set(52, "AnnouncedBulkRead", exactly<8>, "8", A::Bulk, op52AnnouncedBulkRead, 3, describeAnnounced);
        set(53, "SerialNumber", exactly<4>, "4", A::Reply, op53SerialNumber, 1);
        set(65, "Set", exactly<4>, "4", A::Ack, op65Set, 1);
        set(66, "E13BPositions", exactly<4>, "4", A::Ack, op66E13BPositions, 3);
        set(69, "TestGenerator", generatorBlock, "4 to 2048", A::Ack, op69TestGenerator, 2);
        set(70, "BoardNumber", exactly<4>, "4", A::Reply, op70BoardNumber, 1);
        set(112, "SerialSetup", exactly<32>, "32", A::Ack, op112SerialSetup, 1);
        set(113, "SerialRead", exactly<4>, "4", A::Reply, op113SerialRead, 1);
        set(114, "SerialWrite", serialWrite, "4 plus an even count up to 256", A::Ack, op114SerialWrite, 1);
        // set() does not touch this flag, so the rows served in loader mode are marked here:
        // status, loader and inquiry. A new command is not served in that mode until it is added.
        rows[2].loaderServed = true;
        rows[32].loaderServed = true;
        rows[37].loaderServed = true;
    }
};

const Table& table() {
    // A static local is built on the first call, and the language makes that safe when several
    // threads arrive at once. The references that dispatchRow() hands out stay valid until the
    // program ends.
    static const Table t;
    return t;
}

} // namespace

// For the mixed kind the length decides: a 16-byte window command is acknowledged, while the
// 8-byte band block is answered with bulk data alone.
bool DispatchRow::acknowledges(const Command& c) const {
    return answer == AnswerKind::Ack || (answer == AnswerKind::AckOrBulk && c.length != 8);
}

const DispatchRow& dispatchRow(uint8_t op) {
    return table().rows[op];
}

} // namespace cqsim
