/*
 * Speaks the scanner's command protocol over USB: it frames a command, writes it, checks the
 * two-byte acknowledge and reads a reply or a bulk block. USB_Open takes the protocol lock and
 * opens the driver, and USB_Close ends both, so every successful open needs its close. USB_In,
 * USB_InSpecial, USB_send and the USB_InReceive forms other than USB_InReceivePerf do this
 * themselves; USB_InNr, USB_InAck, USB_Cmd and USB_InReceivePerf run inside the caller's pair.
 * From USB_In and USB_send, -1 means the link did not open or the block was refused, -4 a failed
 * transfer or acknowledge.
 */
#include "commandProtocol.h"
#include "allocator.h"
#include "traceLog.h"
#include "usbDriverAccess.h"

#include "plat/clock.h"

#include <cstring>

// The index is the opcode, so a row must stay at its exact position. Block lengths include the
// four header bytes; an all-zero row therefore makes USB_BuildCmd refuse the command, unless
// shapeOf supplies another length.
const OpcodeRow opcodeTable[kOpcodeTableSize] = {
    /*0*/ {0, 0, 0},    {4, 0, 1},  {4, 0, 0},  {8, 0, 1},  {12, 0, 1}, {268, 0, 1}, {14, 0, 1}, {0, 0, 0},
    /*8*/ {0, 0, 0},    {4, 0, 1},  {4, 0, 1},  {4, 28, 0}, {0, 0, 0},  {0, 0, 0},   {0, 0, 0},  {0, 0, 0},
    /*16*/ {4, 0, 1},   {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {4, 0, 1},   {0, 0, 0},  {0, 0, 0},
    /*24*/ {0, 0, 0},   {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},  {0, 0, 0},
    /*32*/ {0, 0, 1},   {92, 0, 1}, {4, 4, 0},  {4, 0, 1},  {8, 0, 0},  {4, 46, 0},  {0, 0, 0},  {0, 0, 0},
    /*40*/ {0, 0, 0},   {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},  {0, 0, 0},
    /*48*/ {0, 0, 0},   {0, 0, 0},  {0, 0, 0},  {4, 0, 1},  {8, 0, 0},  {4, 32, 0},  {0, 0, 0},  {0, 0, 0},
    /*56*/ {0, 0, 0},   {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},  {0, 0, 0},
    /*64*/ {0, 0, 0},   {4, 0, 1},  {4, 0, 1},  {0, 0, 0},  {0, 0, 0},  {4, 0, 1},   {4, 32, 0},
};

// Opcodes outside the table get a zero row, whose block length of 0 is refused before anything is
// written.
OpcodeRow opcodeRow(int opcode) {
    if (opcode < 0 || opcode >= kOpcodeTableSize) return {0, 0, 0};
    return opcodeTable[opcode];
}

void putBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
void putBigEndian16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
uint32_t getBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t getBigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Reverses all four bytes, 0x11223344 to 0x44332211, unlike the pairwise swap in USB_BuildCmd.
void USB_SwapDword(uint32_t* value) {
    uint32_t v = *value;
    *value = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// total counts the four header bytes plus the payload, so a non-null payload must provide total -
// 4 bytes. A null payload sends zeros in its place. On false the block is untouched.
bool USB_BuildCmd(uint8_t* block, size_t total, uint8_t opcode, uint8_t parameter, const void* payload) {
    if (total < 4 || total > kMaxBlock) return false;
    block[0] = opcode;
    block[1] = parameter;
    putBigEndian16(block + 2, uint16_t(total));
    if (payload)
        memcpy(block + 4, payload, total - 4);
    else
        memset(block + 4, 0, total - 4);
    // The bytes of each 16-bit word are exchanged last, over header and payload alike: opcode 3,
    // parameter 1, total 8 is laid out as 03 01 00 08 and leaves as 01 03 08 00. With an odd total
    // the last byte stays in place.
    for (size_t i = 0; i + 1 < total; i += 2) std::swap(block[i], block[i + 1]);
    return true;
}

namespace {

constexpr int kBlockRefused = -1;

// Builds and writes one block: 1 written, 0 the write failed, kBlockRefused a block that does not fit
// (nothing written).
int sendBlock(int opcode, int parameter, size_t total, const uint8_t* payload) {
    uint8_t block[kMaxBlock];
    if (!USB_BuildCmd(block, total, uint8_t(opcode), uint8_t(parameter), payload)) {
        logPrintf("E\t\tcommand %d: block of %zu bytes refused", opcode, total);
        return kBlockRefused;
    }
    return USB_send_buffer(block, uint32_t(total)) == 1 ? 1 : 0;
}

// blockLength includes the header, and a replyLength of zero or less means that no reply is read.
struct ExchangeShape {
    size_t blockLength;
    int replyLength;
    bool acknowledge;
};

// The block length, reply length and acknowledge of an exchange: the table's, with the special cases.
ExchangeShape shapeOf(int opcode, int length, bool nr) {
    OpcodeRow row = opcodeRow(opcode);
    ExchangeShape s{row.blockLength, length, row.acknowledge != 0};
    // For ordinary opcodes length is the size of the reply, and -1 asks for the table's. In the
    // special cases below it is either the payload size or ignored.
    if (length == -1) s.replyLength = int(row.replyLength);
    switch (opcode) {
    case kOpScanParameters:
        // Here length is payload added to the table's block length, and no reply follows.
        s = {row.blockLength + size_t(length < 0 ? 0 : length), 0, s.acknowledge};
        break;
    case kOpTestGenerator:
        // Only the USB_InNr form sends a payload of length bytes with this opcode; in the other
        // forms length remains the reply size.
        if (nr) s = {row.blockLength + size_t(length < 0 ? 0 : length), 0, s.acknowledge};
        break;
    case kOpWindow:
    case kOpSerialSetup:
    case kOpSerialWrite:
        // The table is bypassed: the block is the header plus length payload bytes and is always
        // acknowledged.
        s = {size_t(length < 0 ? 0 : length) + 4, 0, true};
        break;
    case kOpSerialRead:
        // The reply is 64 bytes whatever length says, so the caller's buffer must hold that many.
        s = {4, 64, false};
        break;
    case kOpGainTables:
        s = {4, 0, true};
        break;
    default:
        break;
    }
    return s;
}

bool readAcknowledge(int opcode) {
    // This opcode's acknowledge is read only after five seconds, during which the calling thread
    // blocks and any lock it holds stays taken.
    if (opcode == kOpSaveScanParameters) plat::sleepMs(5000);
    uint8_t ack[2];
    return USB_GetAcknoledge(ack, 2, opcode) == 1;
}

// The exchange without lock handling; texts name the form that runs it.
int exchange(const char* form, int opcode, int parameter, uint8_t* buffer, int length, bool nr, bool special) {
    ExchangeShape s = shapeOf(opcode, length, nr);
    const bool hasPayload = opcode == kOpScanParameters || opcode == kOpWindow || opcode == kOpSerialSetup ||
                            opcode == kOpSerialWrite || (nr && opcode == kOpTestGenerator) ||
                            s.blockLength > 4;
    // The same buffer supplies the payload and receives the reply, so a payload is overwritten
    // when a reply follows.
    int sent = sendBlock(opcode, parameter, s.blockLength, hasPayload ? buffer : nullptr);
    if (sent != 1) {
        logPrintf("E\t\t%s 1 %d", form, sent == kBlockRefused ? -1 : -4);
        return sent == kBlockRefused ? -1 : -4;
    }
    // Stays 0 when the opcode has neither an acknowledge nor a reply, so 0 is not a failure here.
    int result = 0;
    if (s.acknowledge) {
        if (!readAcknowledge(opcode)) {
            logPrintf("E\t\t%s 2 %d", form, -4);
            return -4;
        }
        result = 1;
    }
    if (s.replyLength > 0) {
        if (special && USB_DriverMode(1)) plat::sleepMs(100);
        uint32_t count = uint32_t(s.replyLength);
        if (USB_receive_bufferI(buffer, &count) == 1) {
            // The special form returns the byte count that the driver left in count; the others
            // only report 1.
            result = special ? int(count) : 1;
            usbTraceInt(2, special ? "USB_InSpecial %d" : nr ? "USB_InNr %d" : "USB_In %d", result);
        } else {
            logPrintf("E\t\t%s %d", form, -4);
            result = -4;
        }
    }
    return result;
}

} // namespace

// On success the protocol lock stays held until USB_Close. On failure it has already been
// released, so the caller must not close.
int USB_Open() {
    usbTrace(2, "USB_Open start ...");
    if (!USBLockProt()) {
        usbTraceInt(-1, "E\t\t\tUSB_Open.USBLockProt: %d", 0);
        return 0;
    }
    int opened = 0;
    // Up to six attempts: the first runs at once, each later one after usbReopenDelay()
    // milliseconds.
    for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
        if (attempt > 0) {
            usbTrace(2, "USB_Open re-DriverOpenUsb ...");
            plat::sleepMs(usbReopenDelay());
        }
        opened = DriverOpenUsb();
    }
    usbTraceInt(2, "USB_Open %d", opened);
    if (!opened) ResetSemaProt();
    return opened;
}

int USB_Close() {
    usbTrace(2, "USB_Close start ...");
    int r = 0;
    // The driver is closed only while the lock is held, and the lock is given up after the close,
    // so that no other holder can open in between.
    if (protocolLockHeld()) r = DriverCloseUsb();
    ResetSemaProt();
    usbTrace(2, "USB_Close end");
    return r;
}

bool closeLinkUnderLock(bool keptToo) {
    if (!USBLockProt()) return false;
    // reopenFlag is 1 just while DriverCloseUsb runs; its earlier value is put back afterwards, so
    // a reopen that was already pending is not lost.
    int keep = keptToo ? reopenFlag.exchange(1) : 0;
    DriverCloseUsb();
    if (keptToo) reopenFlag = keep;
    ResetSemaProt();
    return true;
}

int USB_In(int opcode, int parameter, uint8_t* buffer, int length) {
    usbTrace(2, "USB_In start ...");
    if (!USB_Open()) return -1;
    int r = exchange("USB_In", opcode, parameter, buffer, length, false, false);
    USB_Close();
    return r;
}

int USB_InNr(int opcode, int parameter, uint8_t* buffer, int length) {
    usbTrace(2, "USB_InNr start ...");
    return exchange("USB_InNr", opcode, parameter, buffer, length, true, false);
}

// Returns the number of reply bytes instead of 1, so a caller can accept replies of varying
// length.
int USB_InSpecial(int opcode, int parameter, uint8_t* buffer, int length) {
    usbTrace(2, "USB_InSpecial start ...");
    if (!USB_Open()) return -1;
    int r = exchange("USB_InSpecial", opcode, parameter, buffer, length, false, true);
    USB_Close();
    return r;
}

int USB_InAck(int opcode, int parameter, uint8_t* buffer, int length) {
    usbTrace(2, "USB_In start ...");
    OpcodeRow row = opcodeRow(opcode);
    // length counts only for kOpScanParameters. For other opcodes the table fixes the block, and a
    // non-null buffer must hold blockLength - 4 bytes.
    size_t total = row.blockLength + (opcode == kOpScanParameters ? size_t(length < 0 ? 0 : length) : 0);
    int sent = sendBlock(opcode, parameter, total, total > 4 ? buffer : nullptr);
    if (sent != 1) {
        logPrintf("E\t\tUSB_In 1 %d", sent == kBlockRefused ? -1 : -4);
        return sent == kBlockRefused ? -1 : -4;
    }
    if (row.acknowledge && !readAcknowledge(opcode)) {
        logPrintf("E\t\tUSB_In 2 %d", -4);
        return -4;
    }
    // Also returned when the opcode has no acknowledge; then it says only that the write
    // succeeded.
    return 1;
}

int USB_Cmd(int opcode, int parameter, int length, const uint8_t* payload) {
    usbTrace(2, "USB_Cmd start ...");
    // A negative length is refused before the conversion to size_t. The acknowledge, if the opcode
    // has one, is left for the caller to read.
    int sent = length < 0 ? kBlockRefused : sendBlock(opcode, parameter, size_t(length) + 4, payload);
    if (sent != 1) {
        logPrintf("E\t\tUSB_Cmd %d", sent == kBlockRefused ? -1 : -4);
        return sent == kBlockRefused ? -1 : -4;
    }
    usbTrace(2, "USB_Cmd 1");
    return 1;
}

int USB_send(int opcode, int parameter, int length, const uint8_t* payload, int acknowledge) {
    usbTrace(2, "USB_send start ...");
    if (!USB_Open()) return -1;
    int r;
    int sent = USB_Cmd(opcode, parameter, length, payload);
    if (sent != 1) {
        logPrintf("E\t\tUSB_send %d", sent);
        r = sent;
    } else if (acknowledge) {
        // The acknowledge bytes are checked inside USB_GetAcknoledge and dropped here; the caller
        // learns only 1 or -4.
        uint8_t ack[2];
        int good = USB_GetAcknoledge(ack, 2, opcode);
        usbTraceInt(2, "USB_Send %d", good);
        r = good ? 1 : -4;
    } else {
        usbTrace(2, "USB_send 1");
        r = 1;
    }
    USB_Close();
    return r;
}

int USB_send_buffer(const uint8_t* block, uint32_t length) {
    usbTrace(2, "USB_send_buffer start ...");
    int r = DriverWrite(block, length);
    usbTraceInt(2, "USB_send_buffer %d", r);
    if (!r) {
        // The handles are opened afresh for the next exchange.
        transferErrorFlag = 1;
        USB_SetReopen(1);
    }
    return r;
}

int USB_GetAcknoledge(uint8_t* buffer, int count, int opcode) {
    usbTrace(2, "USB_GetAcknoledge start ...");
    uint8_t ack[2] = {0, 0};
    uint32_t n = 2;
    if (!DriverReadFifo(ack, &n) || n != 2) {
        usbTrace(-1, "E\t\tUSB_GetAcknoledge 0 1");
        return 0;
    }
    // The copy comes before the checks, so a caller can inspect an acknowledge that is then
    // rejected. A buffer under two bytes gets nothing.
    if (buffer && count >= 2) memcpy(buffer, ack, 2);
    // The first byte must repeat the opcode and the second must be 6. For kOpSet the second byte
    // may have any value.
    if (ack[0] != uint8_t(opcode) || (opcode != kOpSet && ack[1] != 6)) {
        logPrintf("opcode %d ", opcode);
        logPrintf("ack.OpCode %d ack.Value %d", ack[0], ack[1]);
        usbTrace(-1, ack[0] != uint8_t(opcode) ? "E\t\tUSB_GetAcknoledge 0 2" : "E\t\tUSB_GetAcknoledge 0 3");
        return 0;
    }
    usbTrace(2, "USB_GetAcknoledge 1");
    return 1;
}

int USB_receive_bufferI(uint8_t* buffer, uint32_t* count) {
    usbTrace(2, "USB_receive_bufferI start ...");
    if (!DriverReadFifo(buffer, count)) {
        usbTraceInt(-1, "E\t\tUSB_receive_bufferI %d", -4);
        return -4;
    }
    usbTrace(2, "USB_receive_bufferI 1");
    return 1;
}

namespace {
// Sends the wanted byte count as a four-byte payload, eight bytes in all. A refused block and a
// failed write both come back as 0. The data itself must be fetched afterwards with DriverReadDma.
int bulkRequest(int opcode, int parameter, uint32_t count) {
    usbTrace(2, "USB_Receive start ...");
    uint8_t payload[4];
    putBigEndian32(payload, count);
    if (sendBlock(opcode, parameter, 8, payload) != 1) {
        usbTrace(-1, "E\t\tUSB_Receive 0");
        return 0;
    }
    usbTrace(2, "USB_Receive 1");
    return 1;
}
} // namespace

int USB_Receive(uint32_t count) { return bulkRequest(kOpBulkRead, 0, count); }

// The block number travels in the parameter byte, so it has to stay within 0 to 255.
int USB_ReceiveBlock(uint32_t count, int block) { return bulkRequest(kOpWindow, block, count); }

int USB_RequestNRBS(uint16_t count, int parameter, uint8_t a, uint8_t b) {
    uint8_t payload[4];
    putBigEndian16(payload, count);
    payload[2] = a;
    payload[3] = b;
    // The payload is exactly four bytes: the count in two, then a and b. The table's block length
    // of 8 for this opcode must match it.
    return USB_InAck(kOpAnnouncedRead, parameter, payload, 4);
}

int USB_InReceive(uint8_t* buffer, uint32_t count) {
    usbTrace(2, "USB_InReceive start ...");
    if (!USB_Open()) return -1;
    int r = 1;
    uint32_t n = count;
    if (!USB_Receive(count)) {
        usbTrace(-1, "E\t\tUSB_InReceive -4");
        r = -4;
    } else if (!DriverReadDma(buffer, &n)) {
        usbTraceInt(-1, "E\t\tUSB_InReceive %d", -4);
        r = -4;
    } else {
        usbTrace(2, "USB_InReceive 1");
    }
    USB_Close();
    return r;
}

int USB_InReceiveNRBS(uint8_t* buffer, uint32_t count, int parameter, uint8_t a, uint8_t b) {
    usbTrace(2, "USB_InReceiveNRBS start ...");
    if (!USB_Open()) return -1;
    int r = 1;
    uint32_t n = count;
    // The request has only 16 bits for the count; without this test 0x10000 would be sent as 0.
    if (count > 0xFFFF || USB_RequestNRBS(uint16_t(count), parameter, a, b) != 1) {
        usbTrace(-1, "E\t\tUSB_InReceiveBS -4");
        r = -4;
    } else if (!DriverReadDma(buffer, &n)) {
        usbTraceInt(-1, "E\t\tUSB_InReceiveNRBS %d", -4);
        r = -4;
    } else {
        usbTrace(2, "USB_InReceiveNR 1");
    }
    USB_Close();
    return r;
}

int USB_InReceiveOCR(uint8_t** out, uint32_t* outSize) {
    usbTrace(2, "USB_InReceive start ...");
    if (!out || !outSize) return -4;
    *out = nullptr;
    *outSize = 0;
    if (!USB_Open()) return -1;
    // A failed allocation is noticed inside the loop, so that it takes the common exit that closes
    // the link.
    uint8_t* work = static_cast<uint8_t*>(allocRetry(kOcrBlockSize));
    uint8_t* band = nullptr;
    uint32_t bandSize = 0, position = 0, remaining = kOcrBlockSize, blockSize = kOcrBlockSize;
    int block = 0;
    int r = 1;
    while (r == 1 && remaining > 0) {
        // A remainder shorter than a full block is asked for under number 255. A band of two and a
        // half blocks is thus requested as 0, 1 and 255; one that ends on a full block never uses
        // 255.
        if (remaining < blockSize) {
            blockSize = remaining;
            block = 255;
        }
        uint32_t n = blockSize;
        if (!work || !USB_ReceiveBlock(blockSize, block)) {
            usbTrace(-1, "E\t\tUSB_InReceiveOCR -4");
            r = -4;
            break;
        }
        if (!DriverReadDma(work, &n)) {
            usbTraceInt(-1, "E\t\tUSB_InReceiveOCR %d", -4);
            r = -4;
            break;
        }
        if (block == 0) {
            // The first four bytes announce the band; an announcement the protocol cannot carry fails.
            uint32_t total = getBigEndian32(work);
            // The size is cut to a multiple of 96: an announced 1000 becomes 960, and anything
            // under 96 becomes 0 and is refused.
            bandSize = total / 96 * 96;
            if (total < 4 || bandSize == 0 || bandSize > kMaxOcrBand) {
                logPrintf("E\t\tUSB_InReceiveOCR: band of %u bytes refused", total);
                r = -4;
                break;
            }
            band = static_cast<uint8_t*>(allocRetry(bandSize));
            if (!band) {
                r = -4;
                break;
            }
            // Until now remaining only stood for the first block; from here it counts the real
            // band, including the part already in work.
            remaining = bandSize;
        }
        // The first read is a full block even if the band is shorter, so the copy is limited to
        // what the band still has room for. The four announcing bytes are copied as part of the
        // band.
        uint32_t copy = std::min(blockSize, bandSize - position);
        memcpy(band + position, work, copy);
        position += copy;
        remaining = remaining > blockSize ? remaining - blockSize : 0;
        if (block != 255) ++block;
        // Counting up can reach 255 by itself. If a full block or more is still due then, its
        // number would wrongly mark the end, so the read fails.
        if (block == 255 && remaining > 0 && remaining >= blockSize) {
            // Only the last block may carry the final number.
            r = -4;
            break;
        }
    }
    freeCounted(work);
    if (r == 1) {
        *out = band;
        *outSize = bandSize;
        usbTrace(2, "USB_InReceiveOCR 1");
    } else {
        // A partly filled band is freed here and *out stays null; only on success does the buffer
        // pass to the caller.
        freeCounted(band);
    }
    USB_Close();
    return r;
}

// Does the request and bulk read of USB_InReceive without opening or closing, so a caller can
// fetch many blocks under one USB_Open.
int USB_InReceivePerf(uint8_t* buffer, uint32_t count) {
    usbTrace(2, "USB_InReceivePerf start ...");
    uint32_t n = count;
    if (!USB_Receive(count)) {
        usbTrace(-1, "E\t\tUSB_InReceivePerf -4");
        return -4;
    }
    if (!DriverReadDma(buffer, &n)) {
        usbTraceInt(-1, "E\t\tUSB_InReceivePerf %d", -4);
        return -4;
    }
    usbTrace(2, "USB_InReceivePerf 1");
    return 1;
}

int USB_TestDevice() {
    usbTrace(2, "USB_TestDevice start ...");
    int r = USB_Open();
    // A failed USB_Open has already released the lock, so only a successful one is closed. No
    // command is sent to the device here.
    if (r) USB_Close();
    usbTraceInt(2, "USB_TestDevice %d", r);
    return r;
}
