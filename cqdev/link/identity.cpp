/*
 * Reads and writes what identifies the scanner: model and firmware revision, serial number and
 * board number, and also passes serial-port data through. Most calls are a single exchange with a
 * fixed-size buffer. cqInquiry also stores the model code and firmware version in the shared
 * DeviceInfo.
 */
#include "identity.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceInfo.h"
#include "linkState.h"
#include "serialPassThrough.h"
#include "traceLog.h"

#include "cqstatus.h"
#include "cqutil.h"

#include <cstdio>
#include <cstring>

namespace {

// A 32-byte number field: the text up to its end, at most 32 bytes, zero-filled.
void numberField(uint8_t (&field)[32], const char* text) {
    // A text of 32 or more characters fills the field with no zero after it; a null text gives 32
    // zeros.
    memset(field, 0, sizeof field);
    if (text) memcpy(field, text, strnlen(text, sizeof field));
}

// Parameter block '0' (serial number) or '1' (board number) with the 32 bytes.
int writeNumber(char which, const char* text) {
    uint8_t field[32];
    numberField(field, text);
    int r = USB_send(kOpParameterBlock, which, 32, field, 1);
    return r < 1 ? -9 : 1;
}

} // namespace

CQ_EXTERN_C CQ_EXPORT int cqInquiry(char* text) {
    // Emptied first, so a failed inquiry leaves an empty string and not old text.
    if (text) text[0] = '\0';
    uint8_t reply[sizeof(InquiryData)] = {};
    int r = USB_In(kOpInquiry, 0, reply, sizeof reply);
    if (r < 1) {
        logPrintf("E\tcqInquiry(): Error [%d]", r);
        reportError(8193);
        return -1;
    }
    char vendor[16] = {}, model[16] = {};
    // Each copy takes 15 bytes into a zeroed array of 16, which keeps the names terminated for
    // strcmp and snprintf.
    memcpy(vendor, reply, 15);
    memcpy(model, reply + 16, 15);
    DeviceInfo& d = deviceInfo();
    // The whole name must match, trailing blanks included. An unknown name gets 6, the same code
    // as the first known model.
    d.modelCode = strcmp(model, "BRIVAN") == 0 ? 6 : strcmp(model, "TORVEN") == 0 ? 5 : 6;
    d.firmwareMajor = reply[34];
    d.firmwareMinor = reply[35];
    if (text)
        snprintf(text, 128, "%s\n\r%s Revision HW: %02d.%02d - SW: %02d.%02d", vendor, model, reply[32], reply[33],
                 reply[34], reply[35]);
    return 1;
}

int sendSetCommand() {
    uint8_t none[4] = {};
    return USB_In(kOpSet, 0, none, 0);
}

int memConfigFromHardware() {
    HardwareStatus hw{};
    if (cqGetStatusHardware(&hw) != 1) return -1;
    // Board types 5 and 11 select configuration 2, the others 1.
    cqSetMemConfig(hw.BoardType == 5 || hw.BoardType == 11 ? 2 : 1);
    return 1;
}

// Returns 32 on success, not 1, or the exchange result when that is below 1. The buffer needs 32
// bytes and may be filled without a closing zero.
int readSerialNumber(char* buffer32) {
    uint8_t reply[32] = {};
    int r = USB_In(kOpReadSerialNumber, 0, reply, 32);
    if (r < 1) return r;
    if (reply[0] == '5' && reply[1] == 21) return -1; // the scanner has no number
    if (buffer32) memcpy(buffer32, reply, 32);
    return 32;
}

CQ_EXTERN_C CQ_EXPORT int cqReadSerialNumber(char* buffer32) { return readSerialNumber(buffer32); }

CQ_EXTERN_C CQ_EXPORT int cqWriteSerialNumber(const char* text) {
    if (writeNumber('0', text) == 1) return 1;
    logPrintf("E\tcqWriteSerial() Error [%d]", 8192);
    reportError(8192);
    return -9;
}

CQ_EXTERN_C CQ_EXPORT int bvWriteBoardNumber(const char* text) { return writeNumber('1', text); }

CQ_EXTERN_C CQ_EXPORT int bvReadBoardNumber(char* buffer32) {
    uint8_t reply[32] = {};
    int r = USB_In(kOpReadBoardNumber, 0, reply, 32);
    if (r >= 1 && buffer32) memcpy(buffer32, reply, 32);
    return r;
}

CQ_EXTERN_C CQ_EXPORT int cqInitSerial(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
    return USB_SerialInit(a, b, c, d, e, f, g);
}

CQ_EXTERN_C CQ_EXPORT int cqWriteSerial(const char* text) { return USB_SerialWrite(text); }

CQ_EXTERN_C CQ_EXPORT int cqReadSerial(char* buffer) {
    // An image transfer or length query has the link in use, so the call returns 0 at once and
    // does not put an exchange between their commands.
    if (linkBusy()) return 0;
    return USB_SerialRead(buffer, 64);
}
