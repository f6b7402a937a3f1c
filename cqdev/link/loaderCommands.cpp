/*
 * Sends single commands to the scanner's loader. Each sender builds a fixed-size payload, with
 * numbers in big-endian order, and gives it to loaderCommand, which opens the link, writes, reads
 * the acknowledge and closes again. The senders then turn its four outcomes into trace lines and
 * their own result codes.
 */
#include "loaderCommands.h"
#include "commandProtocol.h"
#include "traceLog.h"
#include "usbDriverAccess.h"

#include "cqfirmware.h"
#include "plat/clock.h"

#include <cstring>

LoaderExchange loaderCommand(int parameter, const uint8_t* payload, int length, int64_t pauseMs) {
    if (!USB_Open()) return LoaderExchange::NotOpened;
    LoaderExchange r = LoaderExchange::Done;
    if (USB_Cmd(kOpLoader, parameter, length, payload) != 1) {
        r = LoaderExchange::WriteFailed;
    } else {
        // The pause runs with the link still open, so other users of the lock wait through it too.
        if (pauseMs > 0) plat::sleepMs(pauseMs);
        uint8_t ack[2];
        if (USB_GetAcknoledge(ack, 2, kOpLoader) != 1) r = LoaderExchange::NoAcknowledge;
    }
    // Reached after a failed write or acknowledge as well, so a successful USB_Open is matched by
    // one close.
    USB_Close();
    return r;
}

int progDeleteSectorUSB(int sector) {
    usbTrace(2, "progDeleteSectorUSB start ...");
    // The payload has 16 bits for the sector. Without this test 65536 would be cut to 0 and sector
    // 0 erased.
    if (sector < 0 || sector > 0xFFFF) {
        usbTraceInt(-1, "E\t\tprogDeleteSectorUSB sector %d refused", sector);
        return -1;
    }
    uint8_t payload[2];
    putBigEndian16(payload, uint16_t(sector));
    switch (loaderCommand(kLoaderErase, payload, sizeof payload)) {
    case LoaderExchange::Done:
        usbTrace(2, "progDeleteSectorUSB 1");
        return 1;
    case LoaderExchange::WriteFailed:
        usbTrace(-1, "E\t\tprogDeleteSectorUSB -1 1");
        return -1;
    case LoaderExchange::NoAcknowledge:
        usbTrace(-1, "E\t\tprogDeleteSectorUSB -1 2");
        return -1;
    case LoaderExchange::NotOpened:
        break;
    }
    return -1;
}

int progDeleteSectorSCSI(int sector) {
    return progDeleteSectorUSB(sector);
}

int progWriteBlockUSB(uint32_t address, const uint8_t* data) {
    usbTrace(2, "progWriteBlockUSB start ...");
    if (!data) return -1;
    // The address comes first, high byte first: 0x00012400 is sent as 00 01 24 00. The data must
    // have 1024 readable bytes whatever its useful length.
    uint8_t payload[4 + kLoaderBlock];
    putBigEndian32(payload, address);
    memcpy(payload + 4, data, kLoaderBlock);
    switch (loaderCommand(kLoaderWrite, payload, sizeof payload)) {
    case LoaderExchange::Done:
        usbTrace(2, "progWriteBlockUSB 1");
        return 1;
    case LoaderExchange::WriteFailed:
        usbTrace(-1, "E\tprogWriteBlockUSB -1 1");
        return -1;
    case LoaderExchange::NoAcknowledge:
        usbTrace(-1, "E\t\tprogWriteBlockUSB -1 2");
        return -1;
    case LoaderExchange::NotOpened:
        break;
    }
    return -1;
}

int progWriteBlockSCSI(uint32_t address, const uint8_t* data) {
    return progWriteBlockUSB(address, data);
}

int USBSendIDCode(const char* text) {
    usbTrace(2, "USBSendIDCode start ...");
    uint8_t payload[kIdentificationSize] = {};
    // A text of 20 characters leaves no closing zero; a null text sends 20 zeros.
    if (text) memcpy(payload, text, strnlen(text, kIdentificationSize));
    switch (loaderCommand(kLoaderIdentification, payload, sizeof payload)) {
    case LoaderExchange::Done:
        usbTrace(2, "USBSendIDCode 1");
        return 1;
    case LoaderExchange::WriteFailed:
        usbTrace(-1, "E\t\tUSBSendIDCode -5 1");
        return -5;
    case LoaderExchange::NoAcknowledge:
        usbTrace(-1, "E\t\tUSBSendIDCode -5 2");
        return -5;
    case LoaderExchange::NotOpened:
        break;
    }
    return -1;
}

// Unlike USBSendIDCode it refuses a null text, and it folds the -1 and -5 results into -9.
CQ_EXTERN_C CQ_EXPORT int SendIDCode(const char* text) {
    if (!text) {
        logPrintf("E\tSendIDCode() no text");
    } else if (USBSendIDCode(text) == 1) {
        plat::sleepMs(30);
        return 1;
    }
    logPrintf("E\tSendIDCode() Error [%d]", 8192);
    return -9;
}
