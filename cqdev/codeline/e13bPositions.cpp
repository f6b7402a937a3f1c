/*
 * Requests the position record with one command and converts the big-endian reply to host order;
 * each failure passes through positionsError, which clears the record, reports the code and gives
 * -9.
 */
#include "e13bPositions.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceCommands.h"
#include "traceLog.h"

#include <cstring>

namespace {

int positionsError(E13BCharPositions& record, int code) {
    memset(&record, 0, sizeof record);
    logPrintf("E\tgetE13BCharPos() Error [%d]", code);
    reportError(code);
    return -9;
}

} // namespace

int getE13BCharPos(E13BCharPositions& record) {
    memset(&record, 0, sizeof record);
    if (!USB_Open()) return positionsError(record, 8192 + 11);
    int sent = devCmd8(kOpE13BPositions);
    // Closed before the result is checked, so a failed command releases it too.
    USB_Close();
    if (sent < 1) return positionsError(record, 8192 + 11);
    uint8_t reply[sizeof record] = {};
    if (USB_InReceive(reply, sizeof reply) != 1) return positionsError(record, 8192 + 10);
    for (int i = 0; i < kE13BWords; ++i)
        record.words[i] = getBigEndian16(reply + 2 * i);
    return 1;
}
