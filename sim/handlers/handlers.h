// The command handlers, one file each. A handler reads the command, changes the device state and builds
// the answer through its context.
#pragma once
#include "protocol/handlerContext.h"

namespace cqsim {

void op01Start(HandlerContext& ctx);
void op02Status(HandlerContext& ctx);
void op03SetAddress(HandlerContext& ctx);
void op04ReadData(HandlerContext& ctx);
void op05Command5(HandlerContext& ctx);
void op06ParameterBlock(HandlerContext& ctx);
void op09Reset(HandlerContext& ctx);
void op32Loader(HandlerContext& ctx);
void op10ScanParameters(HandlerContext& ctx);
void op11ReadScanParameters(HandlerContext& ctx);
void op16SaveScanParameters(HandlerContext& ctx);
void op21PrepareCodeLine(HandlerContext& ctx);
void op33ModifyDocument(HandlerContext& ctx);
void op34DocumentLength(HandlerContext& ctx);
void op35StopFastMode(HandlerContext& ctx);
void op36BulkRead(HandlerContext& ctx);
void op37Inquiry(HandlerContext& ctx);
void op38Window(HandlerContext& ctx); // both forms: window request (16 bytes) and band block (8 bytes)
void op48RegisterWrite(HandlerContext& ctx);
void op49GainTables(HandlerContext& ctx);
void op51CalibrationCapture(HandlerContext& ctx);
void op52AnnouncedBulkRead(HandlerContext& ctx); // the dark captures, answered with bulk data at once
void op53SerialNumber(HandlerContext& ctx);
void op65Set(HandlerContext& ctx);
void op66E13BPositions(HandlerContext& ctx);
void op69TestGenerator(HandlerContext& ctx);
void op70BoardNumber(HandlerContext& ctx);
void op112SerialSetup(HandlerContext& ctx);
void op113SerialRead(HandlerContext& ctx);
void op114SerialWrite(HandlerContext& ctx);

// A command whose behaviour is not built yet: refused (acknowledge 0x15 when the command has one) with a
// protocol warning.
void unimplemented(HandlerContext& ctx);
// An opcode the device does not know: no answer, a protocol warning.
void unknownOpcode(HandlerContext& ctx);

} // namespace cqsim
