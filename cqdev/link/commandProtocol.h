// Command blocks, acknowledges and the exchange forms through which every conversation with the
// scanner goes.
#pragma once
#include <cstddef>
#include <cstdint>

enum DeviceOpcode : uint8_t {
    kOpStart = 1,
    kOpStatus = 2,
    kOpSetAddress = 3,
    kOpReadData = 4,
    kOpParameterBlock = 6,
    kOpReset = 9,
    kOpScanParameters = 10,
    kOpReadScanParameters = 11,
    kOpSaveScanParameters = 16,
    kOpPrepareCodeLine = 21,
    kOpLoader = 32,
    kOpModifyDocument = 33,
    kOpDocumentLength = 34,
    kOpStopFastMode = 35,
    kOpBulkRead = 36,
    kOpInquiry = 37,
    kOpWindow = 38,
    kOpWriteRegister = 48,
    kOpGainTables = 49,
    kOpCalibration = 51,
    kOpAnnouncedRead = 52,
    kOpReadSerialNumber = 53,
    kOpSet = 65,
    kOpE13BPositions = 66,
    kOpTestGenerator = 69,
    kOpReadBoardNumber = 70,
    kOpSerialSetup = 112,
    kOpSerialRead = 113,
    kOpSerialWrite = 114,
};

struct OpcodeRow {
    uint32_t blockLength;
    uint32_t replyLength;
    uint32_t acknowledge;
};
constexpr int kOpcodeTableSize = 71;
extern const OpcodeRow opcodeTable[kOpcodeTableSize];
OpcodeRow opcodeRow(int opcode);

constexpr size_t kMaxBlock = 2048;
constexpr uint32_t kOcrBlockSize = 65472; // 682 x 96
constexpr uint32_t kMaxOcrBand = 255u * kOcrBlockSize;

struct Ack {
    uint8_t OpCode;
    uint8_t Value;
};

// Header bytes, the payload copied after them, then every byte pair of the even part exchanged.
// False (nothing built) for a total below 4 or above kMaxBlock.
bool USB_BuildCmd(uint8_t* block, size_t total, uint8_t opcode, uint8_t parameter, const void* payload);
void USB_SwapDword(uint32_t* value);
void putBigEndian32(uint8_t* p, uint32_t v);
void putBigEndian16(uint8_t* p, uint16_t v);
uint32_t getBigEndian32(const uint8_t* p);
uint16_t getBigEndian16(const uint8_t* p);

int USB_Open();
// Closes the driver (as reopenFlag says) and releases the protocol lock, when this thread holds it from
// its USB_Open; a thread that does not hold it closes nothing and releases nothing.
int USB_Close();
// Outside any exchange: takes the protocol lock, closes the driver handles (those kept open too when
// keptToo) and releases the lock, so that no other thread's exchange loses its pipes. False when the
// lock was not obtained (nothing closed).
bool closeLinkUnderLock(bool keptToo);
// Exchanges. length: the reply length (-1 the table's), or the payload length of the opcodes whose
// block carries one (10, 38, 69, 112, 114). Results: 1 done, 0 nothing expected, -1 no lock or driver,
// -4 a write, an acknowledge or a read failed; -1 also for a block that does not fit (nothing is written).
int USB_In(int opcode, int parameter, uint8_t* buffer, int length);
int USB_InNr(int opcode, int parameter, uint8_t* buffer, int length);
int USB_InSpecial(int opcode, int parameter, uint8_t* buffer, int length);
int USB_InAck(int opcode, int parameter, uint8_t* buffer, int length);
int USB_send(int opcode, int parameter, int length, const uint8_t* payload, int acknowledge);
int USB_Cmd(int opcode, int parameter, int length, const uint8_t* payload);
int USB_send_buffer(const uint8_t* block, uint32_t length);
int USB_GetAcknoledge(uint8_t* buffer, int count, int opcode);
int USB_receive_bufferI(uint8_t* buffer, uint32_t* count);
int USB_Receive(uint32_t count);
int USB_ReceiveBlock(uint32_t count, int block);
int USB_RequestNRBS(uint16_t count, int parameter, uint8_t a, uint8_t b);
int USB_InReceive(uint8_t* buffer, uint32_t count);
int USB_InReceiveNRBS(uint8_t* buffer, uint32_t count, int parameter, uint8_t a, uint8_t b);
// The OCR camera's code-line band: a new buffer (free with freeCounted) of *size bytes.
int USB_InReceiveOCR(uint8_t** buffer, uint32_t* size);
int USB_InReceivePerf(uint8_t* buffer, uint32_t count);
int USB_TestDevice();
