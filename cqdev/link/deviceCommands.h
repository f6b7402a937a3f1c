// The device commands that are not about scan parameters, and the senders the scan thread and the
// imaging code use.
#pragma once
#include <cstdint>
#include <vector>

#include "cqdevcmd.h"

int devCmd(int opcode);
int devCmdNr(int opcode);
int devCmd8(int opcode);
int devCmdData(int opcode, int parameter, const uint8_t* data, int length);
int devReceive(uint8_t* buffer, uint32_t count);
int devReceiveNRBS(uint8_t* buffer, uint32_t count, int parameter, uint8_t a, uint8_t b);
int kovaSetAddrE(uint32_t address, int mode);
int requestWindow(uint32_t address, int flag, int ignored, uint16_t a, uint16_t b, uint16_t c);
int readDataRequest(uint32_t offset, uint32_t length, int area);
// 128 with the device's code line in buffer (257 bytes: the line always ends in a zero), -1, -9.
int getCodeLine(char* buffer);
int sendCalib(const CalibrationBlock& block);
int calibEject(int type);
int sendParamBlock(int subcode, const uint8_t* payload, int length);
// The block a signature file image (size bytes) is sent as: its word count (from the third field of its
// "CQS_FIRMA:" head), then that many words from byte 32 on. False for a file that is not a signature file,
// or whose count is above the scanner's limit or beyond the file.
bool signatureBlock(const uint8_t* file, int64_t size, std::vector<uint8_t>& block);
