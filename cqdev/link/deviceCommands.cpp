/*
 * Packs command arguments big-endian into small stack buffers and hands them to the USB_ exchange
 * functions with an opcode and a parameter or subcode. Plain senders such as devCmdData and
 * sendParamBlock pass the exchange result back as it is, while many of the exported commands turn
 * a failed send into a log line, the error callback and -9 through transportError. Commands that
 * fetch data work in two ordered steps, a request and then a receive. State that must outlive a
 * call is kept in linkState().
 */
#include "deviceCommands.h"
#include "ocrEngine.h"
#include "allocator.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "linkState.h"
#include "tokens.h"
#include "traceLog.h"
#include "utilities.h"

#include "cqutil.h"
#include "ffwReader.h"
#include "plat/clock.h"

#include <cstring>
#include <vector>

namespace {

// The device-command convention: an error line, the error callback and -9.
int transportError(const char* line, int code) {
    logPrintf("E\t%s() Error [%d]", line, code == 8192 ? 8192 : code);
    reportError(code);
    return -9;
}

// At this limit the block is 2 + 2 x 801 = 1604 bytes, which with a 4-byte header still fits in
// kMaxBlock.
constexpr int kMaxSignatureWords = 801;

} // namespace

int devCmd(int opcode) {
    uint8_t none[4] = {};
    return USB_In(opcode, 0, none, 0);
}

int devCmdNr(int opcode) {
    uint8_t zero[8] = {};
    return USB_InNr(opcode, 0, zero, 0);
}

int devCmd8(int opcode) {
    uint8_t none[8] = {};
    return USB_InNr(opcode, 0, none, 0);
}

// The limit leaves 4 of the 2048 bytes of a block for its header, so 2044 payload bytes is the
// most accepted. The zero-filled copy gives USB_InNr a full-sized writable buffer even when data
// is null.
int devCmdData(int opcode, int parameter, const uint8_t* data, int length) {
    if (length < 0 || length > int(kMaxBlock) - 4) return -1;
    uint8_t buffer[kMaxBlock] = {};
    if (data && length) memcpy(buffer, data, size_t(length));
    return USB_InNr(opcode, parameter, buffer, length);
}

int devReceive(uint8_t* buffer, uint32_t count) { return USB_InReceive(buffer, count); }

int devReceiveNRBS(uint8_t* buffer, uint32_t count, int parameter, uint8_t a, uint8_t b) {
    return USB_InReceiveNRBS(buffer, count, parameter, a, b);
}

// The address travels in the buffer argument while the length stays 0, because for this opcode
// length means the reply. Address 0xE0000 goes out as 00 0E 00 00.
int kovaSetAddrE(uint32_t address, int mode) {
    uint8_t payload[4];
    putBigEndian32(payload, address);
    return USB_In(kOpSetAddress, mode, payload, 0);
}

int requestWindow(uint32_t address, int flag, int, uint16_t a, uint16_t b, uint16_t c) {
    uint8_t payload[12];
    putBigEndian32(payload, address);
    payload[4] = uint8_t(flag);
    payload[5] = 0;
    putBigEndian16(payload + 6, a);
    putBigEndian16(payload + 8, b);
    putBigEndian16(payload + 10, c);
    // Opcode 38 is one of those whose length argument is the payload length, hence the 12 here
    // where kovaSetAddrE passes 0.
    return USB_In(kOpWindow, flag, payload, sizeof payload);
}

int readDataRequest(uint32_t offset, uint32_t length, int area) {
    uint8_t payload[8];
    putBigEndian32(payload, offset);
    putBigEndian32(payload + 4, length);
    return USB_In(kOpReadData, area, payload, 0);
}

// Returns 0 on success, not 1. Request and reply run inside one USB_Open, so the protocol lock is
// held across both, and every path after the open must reach the flag reset and USB_Close at the
// end.
CQ_EXTERN_C CQ_EXPORT int cqGetDocumentLengthMM(int* length) {
    if (!USB_Open()) return -1;
    LinkState& ls = linkState();
    // Its own busy flag: clearing it never clears an image transfer's.
    ls.lengthQueryRunning = 1;
    int result = 0;
    if (devCmd8(kOpDocumentLength) < 0) {
        logPrintf("E\tcqGetDocumentLengthMM() Error [%d]", 8192);
        reportError(8192 + 15);
        result = -9;
    } else {
        // A raw reply of 00 00 01 F4 is 500, and 500 x 0.409 = 204.5 is cut to 204. A null length
        // still runs the exchange but stores nothing.
        uint8_t reply[4] = {};
        uint32_t n = 4;
        if (USB_receive_bufferI(reply, &n) != 1) {
            logPrintf("E\tcqGetDocumentLengthMM() Error receive [%d]", 8192);
            reportError(8192 + 14);
            result = -9;
        } else if (length) {
            *length = int(double(getBigEndian32(reply)) * 0.409);
        }
    }
    ls.lengthQueryRunning = 0;
    USB_Close();
    return result;
}

CQ_EXTERN_C CQ_EXPORT int cqReadData(uint32_t offset, uint32_t length, int area, uint8_t* buffer) {
    if (!buffer && length) return -18;
    if (readDataRequest(offset, length, area) < 1) return transportError("cqReadData", 8192 + 13);
    int r = USB_InReceive(buffer, length);
    // A failed receive is reported here but its own negative code is returned, unlike a failed
    // request, which gives -9.
    if (r < 0) {
        logPrintf("E\tcqReadData() Error receive [%d]", 8192 + 12);
        reportError(8192 + 12);
    }
    return r;
}

CQ_EXTERN_C CQ_EXPORT int bvTestGen(int parameter, const uint8_t* data, int dataLength, uint8_t* buffer,
                                    uint32_t length) {
    // The same bound as in devCmdData, tested first so that a bad length gives -20 and nothing is
    // opened or reported.
    if (dataLength < 0 || dataLength > int(kMaxBlock) - 4) return -20;
    if (!USB_Open()) return -1;
    int r = devCmdData(kOpTestGenerator, parameter, data, dataLength);
    // Closing before the result is looked at keeps USB_Open and USB_Close paired on the failure
    // path too.
    USB_Close();
    if (r < 1) return transportError("bvTestGen", 8192 + 11);
    if (USB_InReceive(buffer, length) < 1) {
        logPrintf("E\tbvTestGen() Error [%d]", 8192);
        reportError(8192 + 10);
        return -9;
    }
    return 1;
}

int getCodeLine(char* buffer) {
    if (!buffer) return -1;
    // Emptied before the first exchange, so a failed open or request leaves the caller an empty
    // string.
    buffer[0] = '\0';
    if (!USB_Open()) return -1;
    int r = devCmd8(kOpPrepareCodeLine);
    USB_Close();
    if (r < 1) return transportError("getCodeLine", 8192 + 11);
    if (USB_InReceive(reinterpret_cast<uint8_t*>(buffer), 256) < 1) {
        logPrintf("E\tgetCodeLine() Error [%d]", 8192);
        reportError(8192 + 10);
        return -9;
    }
    // The receive may fill indexes 0 to 255, so the terminator needs a 257th byte. The 128
    // returned is a fixed success value, not the length of the line.
    buffer[256] = '\0';
    return 128;
}

// Type is not part of the 12 payload bytes: it goes out as the command's parameter, cut to 8 bits.
// The 16-bit fields sit at offsets 0, 4, 6, 8 and 10, with B and C as single bytes between the
// first two.
int sendCalib(const CalibrationBlock& b) {
    uint8_t payload[12];
    putBigEndian16(payload, uint16_t(b.A));
    payload[2] = b.B;
    payload[3] = b.C;
    putBigEndian16(payload + 4, uint16_t(b.D));
    putBigEndian16(payload + 6, uint16_t(b.E));
    putBigEndian16(payload + 8, uint16_t(b.F));
    putBigEndian16(payload + 10, uint16_t(b.G));
    return USB_send(kOpParameterBlock, uint8_t(b.Type), sizeof payload, payload, 1);
}

CQ_EXTERN_C CQ_EXPORT int cqCalib(int type, CalibrationBlock* block) {
    if (!block) return -19;
    // Every type except 4 first calls cqGrayScale(0), and its result does not stop the
    // calibration. The caller's block is changed as well, since its Type is overwritten before
    // sending.
    if (type != 4) cqGrayScale(0);
    block->Type = type;
    if (sendCalib(*block) < 1) return transportError("cqCalib", 8192);
    return 1;
}

int calibEject(int type) {
    CalibrationBlock b{};
    b.A = 0, b.D = 16, b.E = 816, b.F = 400, b.G = 400;
    return cqCalib(type, &b);
}

// Common sender for the subcodes of kOpParameterBlock. The final 1 asks USB_send for an
// acknowledge, and callers treat a result below 1 as failure.
int sendParamBlock(int subcode, const uint8_t* payload, int length) {
    return USB_send(kOpParameterBlock, subcode, length, payload, 1);
}

CQ_EXTERN_C CQ_EXPORT int cqSetOCRGain(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t p[4] = {a, b, c, d};
    return sendParamBlock(9, p, 4) < 1 ? transportError("cqSetOCRGain", 8192) : 1;
}

CQ_EXTERN_C CQ_EXPORT int cqOCRSetup(int32_t a, uint8_t b, uint8_t c, int32_t d) {
    // The software engine, when loaded, gets the full 32-bit values, while the scanner gets only
    // the low byte of a and d: 300 is sent as 44. Engine and link state are set before the send
    // and stay set if it fails.
    if (linkState().ocrSoftwareLoaded) ocrEngineSetup(a, b, c, d);
    linkState().keepCodeLineBlanks = d;
    const uint8_t p[4] = {uint8_t(a), b, c, uint8_t(d)};
    return sendParamBlock(10, p, 4) < 1 ? transportError("cqOCRSetup", 8192) : 1;
}

CQ_EXTERN_C CQ_EXPORT int cqSetPocketMax(uint16_t pocket0, uint16_t pocket1) {
    uint8_t p[4];
    putBigEndian16(p, pocket0);
    putBigEndian16(p + 2, pocket1);
    return sendParamBlock(11, p, 4) < 1 ? transportError("cqSetPocketMax", 8192) : 1;
}

CQ_EXTERN_C CQ_EXPORT int cqSetTransportSpeed(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    uint8_t p[8];
    putBigEndian16(p, a);
    putBigEndian16(p + 2, b);
    putBigEndian16(p + 4, c);
    putBigEndian16(p + 6, d);
    return sendParamBlock(12, p, 8) < 1 ? transportError("cqSetTransportSpeed", 8192) : 1;
}

CQ_EXTERN_C CQ_EXPORT int cqResetInkjetCharacterCount(void) {
    if (sendParamBlock(14, nullptr, 0) < 1) return transportError("cqResetInkjetCharacterCount", 8192);
    // The one-second pause blocks the calling thread, and only after a successful send.
    plat::sleepMs(1000);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqGenCalib(int subcode, int value, int, int, int) {
    const uint8_t p[1] = {uint8_t(value)};
    return sendParamBlock(subcode, p, 1) < 1 ? transportError("cqGenCalib", 8192) : 1;
}

bool signatureBlock(const uint8_t* file, int64_t size, std::vector<uint8_t>& block) {
    block.clear();
    if (!file || size < 9 || memcmp(file, "CQS_FIRMA", 9) != 0) return false;
    // The fields are split in a copy: the file image itself is the payload.
    char head[64] = {};
    // At most 63 bytes are copied into the zeroed 64, so the text handed to splitTokens is always
    // terminated.
    memcpy(head, file, size_t(std::min<int64_t>(size, 63)));
    std::vector<char*> fields;
    splitTokens(head, ":", mparseSingleSepMode(), fields);
    if (fields.size() < 4) return false;
    const uint32_t words = hexField(fields[2], 4);
    // The count is tested against the limit first, which keeps 32 + 2 x words small. A field of
    // 0010 means 16 words: the file must have at least 64 bytes and the block becomes 34.
    if (words > kMaxSignatureWords || int64_t(32 + 2 * words) > size) return false;
    block.resize(2 + 2 * size_t(words));
    putBigEndian16(block.data(), uint16_t(words));
    memcpy(block.data() + 2, file + 32, 2 * size_t(words));
    return true;
}

CQ_EXTERN_C CQ_EXPORT int cqDownloadSignature(const char* path) {
    uint8_t* file = nullptr;
    int64_t size = getFile(path, &file);
    // An empty file returns 0 and a read failure its negative code, so only 1 means that the
    // signature was sent.
    if (size <= 0) {
        Lfree(file);
        return int(size);
    }
    std::vector<uint8_t> block;
    const bool signature = signatureBlock(file, size, block);
    // The block holds its own copy of the words, so the file image can go before the send.
    Lfree(file);
    if (!signature) return -11;
    return sendParamBlock(17, block.data(), int(block.size())) < 1 ? transportError("cqDownloadSignature", 8192)
                                                                    : 1;
}

CQ_EXTERN_C CQ_EXPORT int bvWriteAsic4(uint16_t reg, uint16_t value) {
    uint8_t p[4];
    putBigEndian16(p, reg);
    putBigEndian16(p + 2, value);
    // The raw exchange result is returned, with no log line or error callback.
    return USB_send(kOpWriteRegister, 0, 4, p, 1);
}

// These entry points send nothing and give a fixed answer: cqEjectTo refuses with -18, the others
// report success whatever the arguments.
CQ_EXTERN_C CQ_EXPORT int cqEjectTo(int) { return -18; }
CQ_EXTERN_C CQ_EXPORT int cqHoldMode(int) { return 1; }
CQ_EXTERN_C CQ_EXPORT int cqSetController(int) { return 1; }
CQ_EXTERN_C CQ_EXPORT int cqSetDoubleThreshold(int) { return 1; }
CQ_EXTERN_C CQ_EXPORT int cqsSetSort(int) { return 1; }
CQ_EXTERN_C CQ_EXPORT int cqOnSortCriteria(int, void*) { return 1; }
CQ_EXTERN_C CQ_EXPORT int cqResetPocketCount(int, int) { return 1; }
CQ_EXTERN_C CQ_EXPORT int cqModifyDocParams(int, int) { return 1; }
