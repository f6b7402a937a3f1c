/*
 * Turns the run settings in RSet and the side records into the scanner's parameter block, sends
 * it, and starts documents with it. For a restart, scanParamsBuild fills the block,
 * recomputeSideGeometry fits the side records to the same sizes, and cqSendScanParameters packs
 * and sends it. cqStartScanNP sends the shared scanSet block as it stands, after checking feeder,
 * track and pocket. Other calls only change that block or set a flag, so their effect comes with a
 * later send.
 */
#include "scanParameters.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceInfo.h"
#include "engineFlags.h"
#include "errorTexts.h"
#include "linkState.h"
#include "listWindow.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "traceLog.h"
#include "utilities.h"

#include "cqutil.h"
#include "plat/clock.h"

#include <cstring>

namespace {

int resolutionOf(const SideRecord* r) { return r ? r->mainDescriptor.ResolutionX : 200; }
// Resolutions below 200, such as 100 or 127, halve the pixel counts; 200 and 254 leave them whole.
int divisorFor(int resolution) { return resolution < 200 ? 2 : 1; }

struct Divisors {
    int width = 1, frontHeight = 1, backHeight = 1, secondWidth = 1;
};

Divisors divisors() {
    SideRecords& s = sideRecords();
    int front = divisorFor(resolutionOf(s.front)), back = divisorFor(resolutionOf(s.back));
    bool legacy = RSet.ImageMode == 1;
    // With ImageMode 1 the widths stay undivided while the heights are still halved. The second
    // width follows the back record, not the green one.
    return {legacy ? 1 : front, front, back, legacy ? 1 : back};
}

int roundDown4(int v) { return v / 4 * 4; }

} // namespace

int maxResolution() {
    // 100 is the floor, also when no record exists or none has a format set.
    int best = 100;
    SideRecords& s = sideRecords();
    for (const SideRecord* r : {s.front, s.frontGreen, s.back}) {
        if (!r) continue;
        if (r->mainDescriptor.Format && r->mainDescriptor.ResolutionX > best) best = r->mainDescriptor.ResolutionX;
        if (r->secondDescriptor.Format && r->secondDescriptor.ResolutionX > best) best = r->secondDescriptor.ResolutionX;
    }
    return best;
}

// Returns -1 for a null block or a width out of range, before any block field is written, though
// RSet may already be converted. ReadMode, Operation, DoubleDetect and Endorsement are not set
// here and keep the caller's values.
int scanParamsBuild(ScanParameters* block) {
    if (!block) return -1;
    SideRecords& s = sideRecords();
    Divisors d = divisors();
    RSetRecord& r = RSet;
    bool legacy = r.ImageMode == 1;
    int front = resolutionOf(s.front), back = resolutionOf(s.back), green = resolutionOf(s.frontGreen);
    // The height alone decides the unit for all the sizes and offsets, so they must be set in the
    // same unit. They are converted in place, and a height of 110 or more marks them as pixels on
    // the next call.
    if (r.InHeightFrontRed < 110) { // sizes in millimetres
        r.InHeightFrontRed = mmtopix(r.InHeightFrontRed, 201);
        // A resolution that is no multiple of 100 is brought to its full-width value: 127 with
        // divisor 2 and 254 with divisor 1 both give 254. With ImageMode 1 the divisor is 1, so
        // 127 stays 127. When both tests hold, the green one wins.
        int at = 200;
        if (front % 100) at = front * d.width;
        if (green % 100) at = green * d.secondWidth;
        int width = mmtopix(r.InWidthFrontRed, at);
        // Rounds to the nearest multiple of 8: 1003 becomes 1000 and 1004 becomes 1008.
        if (legacy) width = (width + 4) / 8 * 8;
        r.InWidthFrontRed = width;
        r.InOffsetFrontRed = mmtopix(r.InOffsetFrontRed, front);
        r.InOffsetFrontGreen = mmtopix(r.InOffsetFrontGreen, legacy ? green : back);
        r.HeightFrontRed = r.HeightFrontGreen = r.HeightBack = r.InHeightFrontRed;
        r.OutWidthFrontRed = r.WidthFrontGreen = r.WidthBack = r.InWidthFrontRed;
    }
    // The longest document is 350 mm at resolution 254 and 280 mm otherwise. A negative width is
    // refused too, since it would wrap in the 16-bit field.
    int limit = maxResolution() == 254 ? mmtopix(350, 254) : mmtopix(280, 200);
    if (r.InWidthFrontRed > limit || r.InWidthFrontRed < 0) return -1;
    block->DocumentLength = uint16_t(r.InWidthFrontRed / d.width);
    block->FrontHeight = uint16_t(r.InHeightFrontRed / d.frontHeight);
    block->BackHeight = uint16_t(r.InHeightFrontRed / d.backHeight);
    // Back light in the high four bits, front light in the low four: back 3 and front 5 give 0x35.
    block->Lights = legacy ? 0x33 : uint8_t((r.BackLight & 0xF) << 4 | (r.FrontLight & 0xF));
    // With ImageMode 1 the width was not halved, so a low resolution is sent doubled to match: 100
    // as 200, 127 as 254. The field is one byte.
    block->FrontResolution = uint8_t(legacy && front < 200 ? front * 2 : front);
    block->BackResolution = uint8_t(legacy && green < 200 ? green * 2 : (legacy ? green : back));
    block->FrontLinesRatio = uint8_t(200 / d.frontHeight);
    block->BackLinesRatio = uint8_t(200 / d.backHeight);
    block->BrightnessFront = uint8_t(r.BrightnessFront);
    block->BrightnessBack = uint8_t(r.BrightnessBack);
    block->ContrastFront = uint8_t(r.ContrastFront);
    block->ContrastBack = uint8_t(r.ContrastBack);
    block->StampPosition = uint16_t(r.StampPosition);
    block->Fixed20 = 20;
    return 1;
}

void recomputeSideGeometry() {
    SideRecords& s = sideRecords();
    // All three records are needed; with one missing nothing is changed.
    if (!s.front || !s.frontGreen || !s.back) return;
    // The two front records are read at one scanner resolution (254 with 127, or 200 with 100).
    int fr = s.front->mainDescriptor.ResolutionX, gr = s.frontGreen->mainDescriptor.ResolutionX;
    int hi = 200, lo = 100;
    // The first match wins: a front or green resolution above 200 sets the high value, and only
    // without one does a value between 100 and 150 set the low value.
    if (fr > 200)
        hi = fr;
    else if (gr > 200)
        hi = gr;
    else if (fr > 100 && fr < 150)
        lo = fr;
    else if (gr > 100 && gr < 150)
        lo = gr;
    // Front 254 with green 100 makes green 127; front 127 with green 200 makes green 254. The new
    // value is stored in the record, so later builds use it.
    for (SideRecord* r : {s.front, s.frontGreen}) {
        int res = r->mainDescriptor.ResolutionX;
        if (hi > 200)
            res = res == 200 ? hi : res == 100 ? hi / 2 : res;
        else if (lo > 100)
            res = res == 200 ? 2 * lo : res == 100 ? lo : res;
        r->mainDescriptor.ResolutionX = int16_t(res);
    }
    Divisors d = divisors();
    const RSetRecord& rs = RSet;
    struct Side {
        SideRecord* r;
        int width, height, outWidth, outHeight, offset;
    } sides[] = {
        {s.front, d.width, d.frontHeight, rs.OutWidthFrontRed, rs.HeightFrontRed, rs.InOffsetFrontRed},
        {s.frontGreen, d.secondWidth, d.backHeight, rs.WidthFrontGreen, rs.HeightFrontGreen, rs.InOffsetFrontRed},
        {s.back, d.secondWidth, d.backHeight, rs.WidthBack, rs.HeightBack, rs.InOffsetFrontGreen},
    };
    for (const Side& x : sides) {
        SideRecord* r = x.r;
        r->inOffset = int16_t(x.offset / x.width);
        // Adding 2 before rounding down gives the nearest multiple of 4: 839 becomes 840, and
        // halved to 419 it becomes 420.
        r->columnBytes = int16_t(roundDown4(rs.InHeightFrontRed / x.height + 2));
        r->transferLines = r->placedWidth = x.outWidth / x.width;
        r->columnHeight = r->outputHeight = roundDown4(x.outHeight / x.height + 2);
        r->maximumLines = r->linesAfterCut = int16_t(rs.InWidthFrontRed / x.width);
        r->lineOffset = r->mainDescriptor.OffsetX / x.width;
        r->pixelOffset = r->mainDescriptor.OffsetY / x.width;
        r->scanResolution = int16_t(200 / x.height);
        // Comes last because the call gets only the record and the sizes above must already be in
        // it.
        sideEnsurePlacementBuffer(r);
    }
}

void buildScanPacket(const ScanParameters& block, uint8_t (&p)[108], uint32_t document) {
    memset(p, 0, sizeof p);
    // The raw copies depend on the block's byte layout: the first 4 bytes and bytes 12 to 22 go
    // out unchanged. Moving a field in that range changes what the scanner receives.
    const auto* b = reinterpret_cast<const uint8_t*>(&block);
    memcpy(p, b, 4);
    // The 16-bit fields are sent high byte first: 1600 goes out as 06 40.
    putBigEndian16(p + 4, block.DocumentLength);
    putBigEndian16(p + 6, block.FrontHeight);
    putBigEndian16(p + 8, block.BackHeight);
    putBigEndian16(p + 10, block.ReadMode);
    memcpy(p + 12, b + 12, 11);
    // This byte has no place in the block, so the fields after it sit one byte later in the packet
    // than in the block.
    p[23] = uint8_t(deviceInfo().grayScale16);
    putBigEndian16(p + 24, block.StampPosition);
    p[26] = block.Fixed20;
    p[27] = block.DoubleDetect;
    // The endorsement field need not end in a zero: at most its 80 bytes are read.
    char text[kEndorsementSize + 1] = {};
    memcpy(text, block.Endorsement, sizeof block.Endorsement);
    char formatted[kEndorsementSize];
    formatEndorserText(text, formatted, int(document));
    // At most 79 bytes from position 28 end at 106, so the last byte of the packet stays zero.
    memcpy(p + 28, formatted, strnlen(formatted, 79));
}

CQ_EXTERN_C CQ_EXPORT int cqSendScanParameters(ScanParameters* block) {
    if (!block) return -18;
    uint8_t packet[108];
    // The endorsement is formatted for the document about to be scanned, one after the count so
    // far.
    buildScanPacket(*block, packet, uint32_t(RSet.DocCounter + 1));
    if (USB_In(kOpScanParameters, 0, packet, sizeof packet) < 1) {
        logPrintf("E\tcqSendParameters() Error [%d]", 8192 + 99);
        reportError(8192 + 99);
        return -9;
    }
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqGetScanParameters(ScanParameters* block) {
    if (!block) return -18;
    // The request and its reply are two calls, so both run inside one open link and each error
    // path closes it. Success is 0 here, not 1.
    if (!USB_Open()) return -1;
    uint8_t reply[28] = {};
    if (USB_InNr(kOpReadScanParameters, 0, reply, 0) < 0) {
        logPrintf("E\tcqGetScanParameters() Error [%d]", 8192);
        reportError(8192 + 15);
        USB_Close();
        return -9;
    }
    uint32_t n = sizeof reply;
    if (USB_receive_bufferI(reply, &n) != 1) {
        logPrintf("E\tcqGetScanParameters() Error receive [%d]", 8192);
        reportError(8192 + 14);
        USB_Close();
        return -9;
    }
    auto* b = reinterpret_cast<uint8_t*>(block);
    memcpy(b, reply, 23); // the 16-bit fields stay as the device sends them
    // Skips reply byte 23, where buildScanPacket puts the gray-scale value. The endorsement is not
    // filled in.
    b[23] = reply[24];
    b[24] = reply[25];
    b[25] = reply[26];
    b[26] = reply[27];
    USB_Close();
    return 0;
}

CQ_EXTERN_C CQ_EXPORT int cqSaveScanParameters(void) {
    if (!USB_Open()) return -1;
    uint8_t none[4] = {};
    int r = USB_InNr(kOpSaveScanParameters, 0, none, 0);
    USB_Close();
    if (r < 1) {
        logPrintf("E\tcqSaveScanParameters() Error [%d]", 8192);
        reportError(8192);
        return -9;
    }
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqRestartDocument(ScanParameters* block, int mode) {
    if (!block) return -18;
    LinkState& ls = linkState();
    // These modes first need a status free of errors. The mask leaves out the bits 0x3000, so an
    // error with subst 0x1000 alone passes while 0x1001 stops the restart with decision 2.
    if (mode == 24 || mode == 8 || mode == 4) {
        DeviceStatus st{};
        if (readStatus(st) < 1 || ((st.stat & CQ_ERROR) && (st.subst & 0xCFFF))) {
            ls.touchAndGoDecision = 2;
            return -1;
        }
    }
    uint8_t operation = block->Operation;
    // Mode 0 keeps the operation already in the block.
    if (mode != 0) block->Operation = uint8_t(mode);
    int result = scanParamsBuild(block);
    if (result == 1) {
        recomputeSideGeometry();
        result = cqSendScanParameters(block) == 1 ? 1 : -1;
    }
    // The block keeps its own operation for the documents after this one, on every path.
    block->Operation = operation;
    if (result != 1) return -1;
    // Set only after the parameters went out; a failed build or send leaves the earlier decision
    // standing.
    ls.touchAndGoDecision = mode == 24 ? 3 : 1;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqSortAndTreat(int mode) { return cqRestartDocument(&scanSet(), mode); }

CQ_EXTERN_C CQ_EXPORT int cqSendScanParams(void) {
    // Nothing is sent here: the flag only asks for the change.
    linkState().modifyPending = 1;
    return 0;
}

int sendModifyDocParams(const char* text, uint8_t flags) {
    LinkState& ls = linkState();
    uint64_t elapsed = plat::nowMs() - ls.scanStartTime;
    // With the default window of 960 ms, a change at 960 is still sent and one at 961 is refused
    // with -10 before any exchange.
    if (elapsed > uint64_t(ls.lateChangeWindow.load())) {
        reportError(0x100000);
        logTrace(0x1, "W\tcqModifyDocParams() Late [%d] for Doc %d", int(elapsed), int(ls.lastStarted));
        return -10;
    }
    uint8_t block[128] = {};
    block[0] = flags;
    if (text) memcpy(block + 1, text, strnlen(text, 87));
    // The table's block length: 88 payload bytes.
    return USB_In(kOpModifyDocument, 0, block, 0);
}

CQ_EXTERN_C CQ_EXPORT int cqModifyTimeout(int ms) {
    // Zero or a negative value changes nothing, which makes the call a way to read the window.
    if (ms > 0) linkState().lateChangeWindow = ms;
    return linkState().lateChangeWindow;
}

CQ_EXTERN_C CQ_EXPORT int cqsInkjetString(const char* text) { return cqsInkjetStringExt(text, 0); }

CQ_EXTERN_C CQ_EXPORT int cqsInkjetStringExt(const char* text, int flags) {
    bool endorser = deviceInfo().capabilities & 0x100;
    // A null or empty text clears the field and succeeds even on a scanner without an endorser.
    bool empty = !text || !*text;
    if (!empty && !endorser) return -11;
    char* field = scanSet().Endorsement;
    if (flags != 0 && !empty) {
        if ((flags & 0x10) && !endorser) return -11;
        memset(field, 0, sizeof scanSet().Endorsement);
        // The high bit marks a leading flag byte: flags 0x10 are stored as 0x90. The text then has
        // 78 places and not 79, so the last byte of the field stays zero either way.
        field[0] = char(uint8_t(flags) | 128);
        memcpy(field + 1, text, strnlen(text, 78));
        return 1;
    }
    memset(field, 0, sizeof scanSet().Endorsement);
    if (!empty) memcpy(field, text, strnlen(text, 79));
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqDoubleDetect(int level) {
    if (level < 0 || level > 255) return -18;
    scanSet().DoubleDetect = uint8_t(level);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int kovaScanNP(int) {
    // The start command carries no data, so the document number is not used.
    uint8_t none[4] = {};
    return USB_In(kOpStart, 0, none, 0);
}

namespace {

// A status that shows the pocket in use full: the pocket's error is reported and the pocket state keeps
// it. False for any other status.
bool pocketFullReported(const DeviceStatus& st, uint32_t document) {
    if (!(st.stat & CQ_ERROR) || !(st.subst & 0x3000)) return false;
    uint32_t& pocket = pocketState();
    pocket = pocketChoice(st.subst, pocket, kPocketCheckFull);
    if (!(pocket & kPocketFull)) return false;
    logPrintf("E\tcqStartScanNP\t[%04d] Pocket Full [%d]", int(document), int(pocket));
    if (!reportError(int(pocket & 96))) screenOutLine("... Pocket Full error - Scanner not started");
    return true;
}

} // namespace

// Returns 1 when the document is started or taken over, 0 when it is not started because of the
// gate, the feeder, the track or a full pocket, and -9 when an exchange failed.
int cqStartScanNP(uint32_t document, int force) {
    EngineFlags& f = engineFlags();
    LinkState& ls = linkState();
    ScanParameters& ss = scanSet();
    if (f.oneDocumentGate) return 0;
    // Resolution 254 on either side closes the gate for the calls after this one.
    if (ss.FrontResolution == 254 || ss.BackResolution == 254) f.oneDocumentGate = 1;

    uint64_t now = plat::nowMs();
    uint64_t polled = ls.lastPollTime; // 0: no poll yet, whatever the clock says
    DeviceStatus st{};
    // A status polled at most 100 ms ago is reused to save an exchange. Should another thread have
    // stamped a poll later than now, the unsigned difference is huge and a fresh status is read.
    // Operations from 128 up force a fresh one as well.
    if (polled != 0 && now - polled < 101 && ss.Operation < 128) {
        st = lastStatus();
    } else if (readStatus(st) < 1) {
        logPrintf("E\tcqStartScanNP [%04d] Error [%d]", int(document), 8192 + 9);
        reportError(8192 + 9);
        return -9;
    }
    // The late-change window in sendModifyDocParams is measured from this time, taken before the
    // status exchange.
    ls.scanStartTime = now;

    // From ReadMode 0x2000 up, the track, pocket and feeder checks are skipped and the block's
    // pocket stays as it is.
    if (ss.ReadMode < 0x2000) {
        uint32_t& pocket = pocketState();
        // Fullness is judged afresh from each status.
        pocket &= ~(kPocketFull | 0x60u);
        // An error about a pocket other than the one in use does not stop the start: the call goes
        // on to the feeder test.
        if ((st.stat & CQ_ERROR) && (st.subst & 0x3000)) {
            if (pocketFullReported(st, document)) return 0;
        } else if (st.stat & CQ_ERROR) {
            uint32_t code = statusToErrorCode(st.stat, st.subst);
            logPrintf("E\tcqStartScanNP\t[%04d] Track Error [%d]", int(document), int(code));
            if (!reportError(int(code))) screenOutLine("... Track Problem - Scanner not started");
            return 0;
        } else if (st.stat & 0x3000) {
            pocket = pocketChoice(st.stat, pocket, kPocketCheckWarning);
            if (pocket & kPocket0NewWarning) {
                // The flag moves from new to warned as the application is told, 4 for pocket 0 and
                // 8 for pocket 1.
                pocket = (pocket & ~kPocket0NewWarning) | kPocket0Warned;
                callbackInt(callbacks().warning, 4);
            } else if (pocket & kPocket1NewWarning) {
                pocket = (pocket & ~kPocket1NewWarning) | kPocket1Warned;
                callbackInt(callbacks().warning, 8);
            }
        }
        if (ss.Operation < 128 || force) {
            // A new start needs a document in the feeder. For operations from 128 up without
            // force, the run ends when no document is in the track, no code line waits and subst
            // is 0.
            if (!(st.stat & DOC_IN_FEEDER)) return 0;
        } else if (!(st.stat & DOC_IN_TRACK) && !(st.stat & CODE_LINE_READY) && st.subst == 0) {
            f.runFlag = 0;
            return 0;
        }
        // Stored before the block is sent, so the scanner gets the pocket just chosen.
        ss.Pocket = uint8_t(pocket & kPocketOne);
    }
    if (ss.Operation < 128 || force) {
        if (cqSendScanParameters(&ss) != 1) {
            reportError(8192 + 8);
            return -9;
        }
    }
    // Cleared before the start command, so results of the new document cannot be wiped.
    ls.codeLineSeen = 0;
    ls.softwareOcrDone = 0;
    if (ss.Operation < 128 || force) {
        if (kovaScanNP(int(document)) < 1) {
            // The scanner refuses a start into a pocket that filled since the status in hand was read:
            // that is the pocket's error, not the transport's.
            DeviceStatus fresh{};
            if (ss.ReadMode < 0x2000 && readStatus(fresh) >= 1 && pocketFullReported(fresh, document)) return 0;
            logPrintf("E\tcqStartScanNP() Error in kovaScanNP(%d)", int(document));
            reportError(8192 + 8);
            return -9;
        }
    }
    scanTimerStart();
    logTrace(0x1, " M\tcqStartScanNP\t[%04d] Scan started", int(document));
    // Document 0 is started without telling the application.
    if (document != 0) callbackInt(callbacks().docStarted, int(document));
    ls.lastStarted = document;
    // A change still waiting for the document before is dropped here.
    ls.modifyPending = 0;
    return 1;
}
