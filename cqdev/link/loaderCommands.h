// The loader's commands (command 32): erase a flash sector, write a 1024-byte block, send an
// identification text. Each runs in its own lock bracket and is acknowledged with opcode 32.
#pragma once
#include <cstdint>

enum LoaderParameter : uint8_t {
    kLoaderEnter = 0x20,
    kLoaderErase = 0x30,
    kLoaderWrite = 0x40,
    kLoaderRun = 0x50,
    kLoaderIdentification = 0x60,
};
constexpr uint32_t kLoaderBlock = 1024;
constexpr int kIdentificationSize = 20;

enum class LoaderExchange { Done, NotOpened, WriteFailed, NoAcknowledge };
// One loader command inside USB_Open ... USB_Close; the acknowledge is read pauseMs after the write.
LoaderExchange loaderCommand(int parameter, const uint8_t* payload, int length, int64_t pauseMs = 0);

// 1, or -1 (the open, the write or the acknowledge failed).
int progDeleteSectorUSB(int sector);
int progDeleteSectorSCSI(int sector);
// The 1024 bytes of data at address: 1 or -1.
int progWriteBlockUSB(uint32_t address, const uint8_t* data);
int progWriteBlockSCSI(uint32_t address, const uint8_t* data);
// At most 20 characters of text, zero-padded: 1, -1 the open failed, -5 the write or acknowledge failed.
int USBSendIDCode(const char* text);
