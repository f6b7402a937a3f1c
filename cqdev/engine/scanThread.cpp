/*
 * Drives the scanner from one thread: it waits for the start event, starts the first document,
 * polls the status until a cycle returns Idle, then winds the run down before it waits again.
 * Within a document the code line comes before the images, since the code-line step normally
 * raises the document counter that the transfer numbers its images by. The next document is
 * started while the current one's images are still being fetched. One ScanState carries addresses,
 * start results and waiting times from step to step, and the flags shared with the API functions
 * tell the loop when to stop.
 */
#include "scanThread.h"
#include "allocator.h"
#include "callbacks.h"
#include "cameraGains.h"
#include "clientWindows.h"
#include "codeLineChars.h"
#include "cmc7FromPc.h"
#include "codeLineHistory.h"
#include "codeLineMerge.h"
#include "codeLineText.h"
#include "codeLineTrim.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "dog.h"
#include "engineFlags.h"
#include "errorTexts.h"
#include "imageTransfer.h"
#include "imageWindows.h"
#include "libraryState.h"
#include "linkState.h"
#include "listWindow.h"
#include "e13bRedecode.h"
#include "micrTraceFiles.h"
#include "ocrBand.h"
#include "ocrEngine.h"
#include "ocrResult.h"
#include "ocrSubstitution.h"
#include "ocrWindow.h"
#include "runClaim.h"
#include "runControl.h"
#include "runRecords.h"
#include "scanParameters.h"
#include "settingsFile.h"
#include "sideGeometry.h"
#include "threads.h"
#include "traceLog.h"
#include "usbDriverAccess.h"
#include "utilities.h"

#include "commandProtocol.h"
#include "cqdevcmd.h"
#include "cqimage.h"
#include "cqstatus.h"
#include "cqutil.h"
#include "debugDumps.h"
#include "plat/clock.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "identity.h"
#include "plat/undestroyed.h"

namespace {

constexpr int kOptical = 0x10EF6;
// Counts polls, not time. An uneventful cycle sleeps 10 and then 45 ms, so the 2001 unchanged
// polls it takes to fire last about 110 seconds.
constexpr int kWatchdogCycles = 2000;

// Poll keeps scanMulti's inner loop going; Idle ends the run and sends the thread through
// betweenRuns.
enum class Next { Poll, Idle };

struct ScanState {
    bool firstPass = true;
    DeviceStatus status{};
    uint16_t lastStat = 99, lastSubst = 99;
    int watchdog = 0;
    int addressMode = 1;
    int sidesTransferred = 0;
    bool nextStarted = false;
    // documentEnd takes 0 as the end of the batch: either the scanner had no next document to
    // start or, as the run was stopped, none was tried.
    int lastStartResult = 1;
    int documentLengthMM = 0;
    bool decisionThreeTaken = false;
    uint64_t codeLineWaitSince = 0; // a document's images are ready and its code line is not (0: none)
    char badge[260] = {};
    char pcCmc7[260] = {};
    char codeLine[kCodeLineSize] = {};
    E13BCharPositions positions{};
};

ScanState& ss() {
    static plat::Undestroyed<ScanState> s;
    return *s;
}

EngineFlags& flags() { return engineFlags(); }
uint32_t documentCount() { return uint32_t(RSet.DocCounter); }
uint32_t lastStarted() { return linkState().lastStarted; }
bool fastMode() { return scanSet().Operation >= 128; }
int defaultReadMode() { return runRecords().defaultReadMode; }

// The buffer is zeroed first and at most its size less one is copied, so the text stays terminated
// however long the input is; null gives an empty line. RunRecords gets the same text for the API's
// getters.
void setCodeLine(const char* text) {
    ScanState& s = ss();
    memset(s.codeLine, 0, sizeof s.codeLine);
    if (text) memcpy(s.codeLine, text, strnlen(text, sizeof s.codeLine - 1));
    runRecords().setCodeLine(s.codeLine);
}

void toListWindow(const char* text) { screenOutLine(text); }

// Starts the next document; remembers the result of the latest attempt.
int startNext(uint32_t document, int force) {
    // Only a result of 1 marks the successor as started. After 0 the flag stays false, so a later
    // step of the same document may try again; callers take a negative result as the end of the
    // run.
    int r = cqStartScanNP(document, force);
    ss().lastStartResult = r;
    if (r == 1) ss().nextStarted = true;
    return r;
}

// Asked once per run, before the first document is started, so a recalculation cannot fall between
// two documents. An interval of zero or less turns it off.
bool recalculationDue() {
    EngineSettings& es = engineSettings();
    if (!gainsLoaded() || !es.recalkEnable || es.recalkInterval <= 0) return false;
    return plat::nowMs() - lastGainRecalculation() >= uint64_t(es.recalkInterval);
}

// Refreshes the camera gains from two dark-line captures; false when the run cannot go on.
bool gainRecalculation() {
    // One buffer serves both captures, so the first must be worked into the gains before the
    // second overwrites it. Each step runs only if the one before succeeded, and the buffer is
    // freed either way. The time is noted on success alone: after a failure the recalculation is
    // still due at the next start.
    constexpr uint32_t kCapture = 27648;
    uint64_t t0 = plat::nowMs();
    logTrace(0x2, "Recalculating KFactor/KOffset");
    auto* buffer = static_cast<uint8_t*>(Lmalloc(kCapture));
    if (!buffer) {
        logPrintf("Error in allocation buffer for re-calculation.");
        reportError(16384);
        return false;
    }
    bool ok = devCmd(kOpCalibration) >= 1;
    if (ok) {
        logTrace(0x2, "Setting 0x33 in %dms", int(plat::nowMs() - t0));
        ok = devReceiveNRBS(buffer, kCapture, 0, 0, 0) >= 1;
    }
    if (ok) {
        logTrace(0x2, "Getting calib front in %dms", int(plat::nowMs() - t0));
        recalcKFactor(buffer, 0, 2, 6);
        ok = devReceiveNRBS(buffer, kCapture, 0, 1, 0) >= 1;
    }
    if (ok) {
        logTrace(0x2, "Total recalculate in %dms", int(plat::nowMs() - t0));
        recalcKFactor(buffer, 3, 5, 7);
    }
    Lfree(buffer);
    if (!ok) {
        reportError(-9);
        return false;
    }
    noteGainRecalculation(plat::nowMs());
    logTrace(0x2, "Recalculating KFactor/KOffset done");
    return true;
}

// The record count is tested before the exchange, so a call made while documents are still in
// processing does not use up the run's one message. The document lock covers both tests and the
// callback, which keeps queueDocument from adding a record in between.
void sendAllDoneFromScanThread(uint32_t document) {
    EngineFlags& f = flags();
    std::lock_guard lock(docMutex());
    if (dogCount() != 0 || f.allDoneSent.exchange(1)) return;
    logTrace(0x1, " M\tscanMulti\t[%04d] All Done Call Back ...", int(documentCount()));
    f.oneDocumentGate = 0;
    if (CqIntFn fn = callbacks().allDone) {
        logTrace(0x1, "ScanMulti.Alldone called at %p", reinterpret_cast<void*>(fn));
        callbackInt(fn, int(document));
        logTrace(0x1, " M\tscanMulti\t[%04d] All Done Call Back end", int(documentCount()));
    } else {
        toListWindow("... all images processed");
    }
}

// Badge line: delivered in three parts, then the scanner is restarted on the same document.
void badgeLine() {
    ScanState& s = ss();
    LinkState& ls = linkState();
    deviceInfo().badgeLine = 1;
    if (!(s.status.stat & CODE_LINE_READY) || ls.codeLineSeen) return;
    if (s.status.stat & CODE_LINE_ERROR) toListWindow("Badge Read Error ....");
    memset(s.badge, 0, sizeof s.badge);
    getCodeLine(s.badge);
    ls.codeLineSeen = 1;
    // The terminators split one buffer into parts at offsets 0, 84 and 128, holding at most 83, 43
    // and 127 characters. The codeLine callback gets the whole buffer and has to know these
    // offsets; the badge callback gets the three parts, and codeLineVB the first alone.
    s.badge[83] = s.badge[127] = s.badge[255] = '\0';
    const char* parts[3] = {s.badge, s.badge + 84, s.badge + 128};
    uint32_t doc = documentCount();
    logTrace(0x2, " M\tscanMulti\t[%04d] Codeline Call Back start", int(doc));
    Callbacks& cb = callbacks();
    if (CqCodeLineFn fn = cb.codeLine) {
        callbackPtr(fn, s.badge);
        logTrace(0x2, " M\tscanMulti\t[%04d] Codeline Call Back end", int(doc));
    } else if (CqCodeLineBadgeVBFn fn = cb.codeLineBadgeVB) {
        callbackBstr3(fn, parts[0], parts[1], parts[2]);
    } else if (CqCodeLineVBFn fn = cb.codeLineVB) {
        callbackBstr(fn, parts[0]);
        logTrace(0x2, " M\tscanMulti\t[%04d] Codeline Call Back end", int(doc));
    } else {
        int mode = scanSet().ReadMode;
        if (mode & 0x8000) toListWindow(parts[1]);
        if (mode & 0x4000) toListWindow(parts[0]);
        if (mode & 0x2000) toListWindow(parts[2]);
    }
    startNext(0, 0);
}

void imageDecoReady() {
    ScanState& s = ss();
    LinkState& ls = linkState();
    int defaMode = defaultReadMode();
    if (hasOcrCamera() && !(defaMode & 0x10000)) {
        // The scanner serves the band once per document: a second read in a later cycle would get an
        // empty band and decode it over the document's result.
        if (ls.softwareOcrDone) return;
        char text[kCodeLineSize];
        decodeOcrBand(text, sizeof text);
        ls.softwareOcrDone = 1;
        return;
    }
    ImageWindow* w4 = imageWindow(4);
    ImageWindow* w5 = imageWindow(5);
    if (ls.softwareOcrDone || ls.mergeMode <= 0 || !(defaMode & kOptical) || !ocrEngineLoaded() ||
        (s.status.stat & CQ_ERROR) || !(w4->enable == 1 || w5->enable == 1))
        return;
    logTrace(0x5, "IMAGE_DECO_READY,Ok for OCR Software");
    int length = 0;
    // An unreadable length leaves softwareOcrDone clear, so the next cycle tries again, while a
    // length of 0 counts as done without decoding. Without a set document width the length is
    // capped at 210 mm: 230 becomes 210.
    if (cqGetDocumentLengthMM(&length) != 0) {
        toListWindow("error getting doc length");
        return;
    }
    if (length > 0) {
        int limit = runRecords().documentWidthMM > 0 ? runRecords().documentWidthMM.load() : 210;
        if (length > limit) length = limit;
        s.addressMode = 1;
        logTrace(0x10, " M(%d) docLength %d", int(documentCount()), length);
        logTrace(0x5, "OCRSW START DECODING");
        if (runRecords().re13bDecoding)
            storeCodelineWindow(length, s.addressMode);
        else
            ocrswDecode(length, s.addressMode);
        logTrace(0x5, "OCRSW END DECODING");
    }
    ls.softwareOcrDone = 1;
}

// The code line of the document; false while it waits for the client windows.
bool codeLineReady() {
    // Returning false early leaves codeLineSeen clear, and that alone makes the next poll cycle
    // call again; the caller does not look at the result. Nothing may be counted or fetched before
    // that point, or the document would be counted twice.
    ScanState& s = ss();
    LinkState& ls = linkState();
    uint32_t caps = deviceInfo().capabilities;
    int defaMode = defaultReadMode();
    logTrace(0x5, "CODE_LINE_READY");
    if (!hasOcrCamera() && anyClientWindow()) {
        if (!(s.status.stat & IMAGE_DECO_READY)) return false;
        int length = 0;
        if (cqGetDocumentLengthMM(&length) != 0) {
            toListWindow("error getting doc length");
        } else {
            if (!(anyWindowOrOcrZone() && s.addressMode == 3)) s.addressMode = 1;
            logTrace(0x10, " M(%d) docLength %d", int(documentCount()), length);
            deliverClientWindows(length, s.addressMode);
        }
    }
    deviceInfo().badgeLine = 0;
    if (!(hasOcrCamera() && !(caps & 0x200) && (defaMode & kOptical))) ++ocrCounter();
    // From here on documentCount() is this document's number; the length trace above still shows
    // the previous one. What follows, history, dumps and callbacks included, relies on the raised
    // value.
    ++RSet.DocCounter;
    uint32_t doc = documentCount();
    bool redecode = runRecords().re13bDecoding;
    if (redecode) getE13BCharPos(s.positions);

    memset(s.badge, 0, sizeof s.badge);
    getCodeLine(s.badge);
    ls.codeLineSeen = 1;
    s.badge[127] = '\0';
    if (ls.keepCodeLineBlanks == 0) strRemoveChar(s.badge, ' ');
    char line[kCodeLineSize] = {};
    strReverse(s.badge, line); // the scanner sends the line last character first

    if (scanSet().ReadMode & kOptical) {
        char reject = codeLineReject();
        // Trimming runs only if a '?' was replaced, and the trimmed text is taken over only when
        // OCR_Sfronda does not return a negative value; otherwise the untrimmed line goes on.
        if (replaceChar(line, '?', reject)) {
            char trimmed[kCodeLineSize];
            int mixed = scanSet().ReadMode & kMicrBits;
            if (OCR_Sfronda(line, trimmed, sizeof trimmed, reject, mixed, traceLevel()) >= 0)
                memcpy(line, trimmed, sizeof line);
        }
    }
    micrRawDump(doc, line);
    // Stored before the merge and the substitutions below, so the history keeps the line as it
    // stood without them.
    historyStoreLine(doc, line);
    if (redecode) {
        historyStorePositions(doc, s.positions);
        if (!hasOcrCamera() || (caps & 0x200)) decodeE13BRFromPc(line, sizeof line, doc);
    }

    memset(s.pcCmc7, 0, sizeof s.pcCmc7);
    if (defaMode & 0x1) {
        bool replaced = (caps & 0x10000) && replaceChar(line, '?', codeLineReject());
        // The PC decodes CMC7 itself when the scanner's line is empty or, with capability 0x10000,
        // still has a '?' in it. The badge buffer is reused as scratch space and, like the
        // scanner's line, is reversed into reading order.
        if (replaced || !*line) {
            logTrace(0x5, "Start cmc7 from pc...");
            memset(s.badge, 0, sizeof s.badge);
            cmc7FromPc(s.badge);
            logTrace(0x5, "End cmc7 from pc");
            s.badge[255] = '\0';
            strReverse(s.badge, s.pcCmc7);
        }
        codelineFileAppend(doc, line, s.pcCmc7);
    }

    bool deliverHere = true;
    // With an OCR camera, an optical read mode may postpone delivery: the line is then only
    // stored, without merge or callback, and queueDocument passes it on with the document's Dog
    // record. Capability 0x200 brings delivery back here unless read mode bit 0x10000 is set.
    if (hasOcrCamera() && (!(caps & 0x200) || (defaMode & 0x10000))) deliverHere = !(defaMode & kOptical);
    if (!deliverHere) {
        setCodeLine(line);
        return true;
    }

    if (!redecode) {
        char optical[kCodeLineSize] = {};
        if (defaMode & kOptical) getOcrResult(optical, sizeof optical);
        logTrace(0x2, "clBuf2 (%d) %s", int(doc), s.badge);
        logTrace(0x2, "CodeLineBufferPC (%d) %s", int(doc), s.pcCmc7);
        logTrace(0x2, "CodeLineBuffer (%d) %s", int(doc), line);
        logTrace(0x2, "g_DefaReadMode %d", defaMode);
        logTrace(0x2, "scanSet.ReadMode %d", scanSet().ReadMode);
        mergeCodelines(doc, optical, s.pcCmc7, line, sizeof line, defaMode, scanSet().ReadMode);
        if (substitutionApplies(defaMode)) {
            logTrace(0x1, "CodeLineBuffer (%d) %s", int(doc), line);
            if (applyOcrSubstitutions(line)) logPrintf("CodelineBuffer changed: %s", line);
            logTrace(0x1, "CodeLineBuffer (%d) %s", int(doc), line);
        }
    }
    setCodeLine(line);

    logTrace(0x2, " M\tscanMulti\t[%04d] Codeline CB [ %s ]", int(doc), s.codeLine);
    Callbacks& cb = callbacks();
    // The first callback found wins. The special one gets the number 128 instead of the text, so
    // its application has to fetch the line itself.
    if (CqIntFn special = cb.codeLineSpecial) {
        callbackInt(special, 128);
        logTrace(0x2, " M\tscanMulti\t[%04d] Codeline (Special) Call Back end", int(doc));
    } else if (cb.codeLine || cb.codeLineVB) {
        if (scanSet().Operation & 0x2) {
            logTrace(0x2, " M\tscanMulti\t[%04d] Start Operation TouchAndGo", int(doc));
            // Set before the callback runs; documentTransfer finds the first mark and holds the
            // document in touchAndGo.
            runRecords().touchAndGoMarks[0] = runRecords().touchAndGoMarks[1] = 1;
            logTrace(0x2, " M\tscanMulti\t[%04d] TouchAndGo End", int(doc));
        }
        if (CqCodeLineFn fn = cb.codeLine)
            callbackPtr(fn, s.codeLine);
        else
            callbackBstr(cb.codeLineVB, s.codeLine);
        logTrace(0x2, " M\tscanMulti\t[%04d] Codeline Call Back end", int(doc));
    } else if (scanSet().Operation & 0x4) {
        cqsInkjetString(s.codeLine);
        // Without a code-line callback the pocket alternates by document number: document 7 goes
        // to pocket 1, document 8 to pocket 0.
        scanSet().Pocket = uint8_t(doc & 1);
        toListWindow("restarting doc ...");
        logTrace(0x2, " M\tscanMulti\t[%04d] restarting doc ...", int(doc));
        cqRestartDocument(&scanSet(), 1);
    }
    if (RSet.HoldMode) {
        logTrace(0x2, " M\tscanMulti\t[%04d] H&V based Stop ...", int(doc));
        cqStop();
    }
    return true;
}

void abortRun(uint32_t document) { dogAbort(document); }

// A status that could not be read ends the run, wherever the thread asked for it.
Next statusReadFailed() {
    logTrace(0x1, "ME  (%04d) CheckStatus Error...", int(documentCount()));
    reportError(8192 + 3);
    cqStop();
    return Next::Idle;
}

// With trace bit 0x400, the code-line image of a scanner that reads OCR itself goes to a dump file. Its
// length comes from the device: a 16-bit count, so the buffer never exceeds 64 KiB.
void dumpScannerOcrImage(uint32_t document) {
    uint8_t head[4] = {};
    if (cqReadData(0, sizeof head, 47, head) < 1) return;
    // Rounds down to a multiple of 4 and adds 4: a count of 259 gives 260, and so does 256. The
    // largest count, 65535, gives 65536.
    const uint32_t length = (uint32_t(head[0]) << 8 | head[1]) / 4 * 4 + 4;
    std::string image(length, '\0');
    uint64_t t0 = plat::nowMs();
    if (cqReadData(0, length, 42, reinterpret_cast<uint8_t*>(image.data())) < 1) return;
    char text[48];
    snprintf(text, sizeof text, "OCR-Data in %d ms", int(plat::nowMs() - t0));
    toListWindow(text);
    writeDump(dumpName("ocr%04d.raw", int(document)), image.data(), image.size());
}

Next scannerError() {
    ScanState& s = ss();
    uint32_t code = statusToErrorCode(s.status.stat, s.status.subst);
    uint32_t doc = documentCount();
    logPrintf("EM\tscanMulti\t[%04d] Error status %d", int(doc), int(s.status.subst));
    // Cleared directly, because cqStop leaves runFlag set when Operation has bit 0x80, and before
    // the callback, so that the application finds the run already stopped.
    flags().runFlag = 0;
    flags().errorSeen = 1;
    setDisplayDocNumber(int(doc));
    if (callbacks().error) {
        logTrace(0x1, "EM scanMulti\t[%04d] Error callback (%d) ...", int(doc), int(code));
        reportError(int(code));
    } else {
        toListWindow(errorCodeText(code, hasOcrCamera()));
    }
    abortRun(lastStarted());
    return Next::Idle;
}

// A document whose images are ready waits for its code line at most CodeLineTimeout.
bool codeLineOverdue() {
    // The first call only starts the clock, so one poll cannot be overdue. The clock must be back
    // at 0 for the next document: pollCycle clears it once the wait is over, codeLineMissing when
    // it gives up, and scanMulti at each run's start.
    ScanState& s = ss();
    const uint64_t now = plat::nowMs();
    if (s.codeLineWaitSince == 0) {
        s.codeLineWaitSince = now;
        return false;
    }
    const int limit = RSet.CodeLineTimeout > 0 ? RSet.CodeLineTimeout : 6000;
    return now - s.codeLineWaitSince > uint64_t(limit);
}

// The code line never came: the document is reported as a code-line error and the run aborted, so its
// number goes to no other document unreported.
Next codeLineMissing() {
    // The counter rises in codeLineReady, which this document never reached, so its number is one
    // higher: with the counter at 41 the error names document 42.
    const uint32_t doc = documentCount() + 1;
    logPrintf("EM\tscanMulti\t[%04d] Codeline Timeout after %d ms", int(doc),
              int(plat::nowMs() - ss().codeLineWaitSince));
    ss().codeLineWaitSince = 0;
    flags().runFlag = 0;
    flags().errorSeen = 1;
    setDisplayDocNumber(int(doc));
    if (!reportError(256)) toListWindow(errorCodeText(256, hasOcrCamera()));
    abortRun(lastStarted());
    return Next::Idle;
}

// Any change of stat or subst starts the count again, and it grows only while a document is in the
// track, so an idle scanner with an empty track can stay unchanged for any time.
Next watchdog() {
    ScanState& s = ss();
    if (s.status.stat != s.lastStat || s.status.subst != s.lastSubst) {
        s.watchdog = 0;
        if (traceOn(0x100)) {
            char text[64];
            snprintf(text, sizeof text, "stat: %x  - subst: %x", s.status.stat, s.status.subst);
            toListWindow(text);
        }
    } else if ((s.status.stat & DOC_IN_TRACK) && ++s.watchdog > kWatchdogCycles) {
        uint32_t doc = documentCount();
        logTrace(0x1, "EM  scanMulti\t[%04d] Error Call Back (Track Watchdog) ...", int(doc));
        flags().runFlag = 0;
        setDisplayDocNumber(int(doc));
        flags().errorSeen = 1;
        if (reportError(16))
            logTrace(0x1, "EM  scanMulti\t[%04d] Error Call Back (Track Watchdog) end", int(doc));
        else
            toListWindow(" ... Watchdog reports: Track Timeout");
        abortRun(lastStarted());
        return Next::Idle;
    }
    s.lastStat = s.status.stat;
    s.lastSubst = s.status.subst;
    return Next::Poll;
}

// The scan lines of a side of a document of lengthMM millimetres; never more than the slot holds.
int linesFor(const SideRecord& slot, int lengthMM) { return documentLines(slot, lengthMM); }

// One side: its address, the next document started after the first side's set-address, a slot, the
// transfer. False when the run cannot go on.
bool transferSide(bool front, uint32_t document, DogRecord* dog) {
    ScanState& s = ss();
    SideRecords& sides = sideRecords();
    SideRecord* record = front ? sides.front : sides.back;
    if (!record) return false;
    const RSetRecord& r = RSet;
    bool legacy = r.ImageMode == 1;
    record->previewFlag = front || s.sidesTransferred == 0 ? 1 : 0;
    computeSideOffsets(record);
    uint32_t address, transferAddress;
    // The side's address and the address its transfer reads from can differ. With inOffset 3 and
    // InHeightFrontRed 1000, the front uses 5000 for both outside legacy mode, while the back uses
    // memOffset(1) + 3000 and reads from memOffset(1) + 4000. In legacy mode the transfer starts
    // at 0 or at memOffset(2).
    if (front) {
        address = uint32_t((record->inOffset + 2) * r.InHeightFrontRed);
        transferAddress = legacy ? 0 : address;
    } else if (!legacy) {
        address = uint32_t(memOffset(1) + record->inOffset * r.InHeightFrontRed);
        transferAddress = uint32_t(memOffset(1) + (record->inOffset + 1) * r.InHeightFrontRed);
    } else {
        address = uint32_t(memOffset(2) + record->inOffset * r.InHeightFrontRed);
        transferAddress = uint32_t(memOffset(2));
    }
    logTrace(0x2, " M scanMulti\t[%04d] kovaSetAddrE %d", int(document), s.addressMode);
    if (kovaSetAddrE(address, s.addressMode) < 1) {
        logPrintf("EM\tscanMulti [%04d] Error in kovaSetAddrE", int(document));
        reportError(8194);
        abortRun(document);
        return false;
    }
    // Only the first side transferred starts the next document, so that it is on its way while
    // this one's images are fetched. A result of 0 is no failure here: the transfer goes on and
    // documentEnd closes the batch.
    if (flags().runFlag && !s.nextStarted && (front || s.sidesTransferred == 0)) {
        if (startNext(document + 1, 0) < 0) {
            abortRun(document);
            return false;
        }
    }
    // May wait until a processing thread gives a slot back; the exit flag ends that wait, and the
    // null slot then ends the run.
    SideRecord* slot = slotAcquire(record, [] { return engineFlags().exitFlag != 0; });
    if (!slot) return false;
    setCurrentSlot(front ? 0 : 2, slot);
    slot->mainDescriptor.DocNumber = document;
    slot->mainDescriptor.CodeLine = dog ? dog->record.CodeLine : nullptr;
    int lines = linesFor(*slot, s.documentLengthMM);
    bool cut = slot->mainDescriptor.Flags & 0x100;
    // Sizes the transfer by the measured document length. With LiteralImageSize set and no cut, or
    // in legacy mode at resolution 254, the slot keeps the line counts it came with.
    if ((r.LiteralImageSize == 0 || cut) && !(legacy && slot->mainDescriptor.ResolutionX == 254)) {
        slot->maximumLines = slot->linesAfterCut = int16_t(lines);
        slot->transferLines = slot->placedWidth = lines;
    }
    int result;
    if (!legacy)
        result = cut ? doKovaRecCut(slot, transferAddress) : doKovaRecOVT(slot, transferAddress);
    else if (cut)
        result = hasOcrCamera() ? dokovaRecCutCBar(slot, transferAddress) : doKovaRecCutLegacy(slot, transferAddress, 0x200000, 1);
    else
        result = hasOcrCamera() ? doKovaRecOVTBar(slot, transferAddress) : doKovaRecLegacy(slot, transferAddress, 0x200000, 1);
    if (result < 0) {
        // A slot that never reached its processing thread would be held for good.
        if (!slot->handedOn) slotRelease(slot);
        abortRun(document);
        return false;
    }
    plat::sleepMs(0);
    ++s.sidesTransferred;
    s.addressMode = 0;
    return true;
}

DogRecord* queueDocument(uint32_t document) {
    // The code line must already be in ScanState, since the record is filled from it here and
    // documentEnd blanks it afterwards. A null return means no record was free.
    std::lock_guard lock(docMutex());
    DogRecord* dog = dogQueue(document, uint32_t(RSet.Images));
    if (!dog) return nullptr;
    logTrace(0x10, " M(%d) Dog queued %d", int(document), int(document));
    dogFillRecord(dog, reinterpret_cast<const uint8_t*>(&scanSet()), ss().codeLine);
    return dog;
}

Next documentEnd(bool manual);

Next touchAndGo();

Next documentTransfer(bool manual) {
    ScanState& s = ss();
    EngineFlags& f = flags();
    LinkState& ls = linkState();
    if (!manual) {
        ls.softwareOcrDone = 0;
        int length = s.documentLengthMM;
        if (cqGetDocumentLengthMM(&length) != 0)
            toListWindow("error getting doc length");
        else
            s.documentLengthMM = length;
        logTrace(0x10, " M(%d) docLength %d", int(documentCount()), s.documentLengthMM);
        if (!(s.addressMode == 3 && anyWindowOrOcrZone())) s.addressMode = 1;
        // The hold is checked before anything is counted, so a held document passes through here a
        // second time, with the marks cleared, for its ordinary transfer.
        if (runRecords().touchAndGoMarks[0]) return touchAndGo();
        // After decision 3 the next ready image is not transferred: it only triggers the closing
        // message and ends the run.
        if (s.decisionThreeTaken) {
            s.decisionThreeTaken = false;
            sendAllDoneFromScanThread(lastStarted());
            return Next::Idle;
        }
        int readMode = scanSet().ReadMode;
        // In these two modes codeLineReady does not do the counting: with 0 no line is read, and
        // with 0x8000 the line goes through badgeLine, which leaves the counter alone.
        if (readMode == 0 || readMode == 0x8000) {
            if (defaultReadMode() == 0) ++ocrCounter();
            ++RSet.DocCounter;
        }
        if (traceOn(0x400) && (deviceInfo().capabilities & 0x200) && !runRecords().re13bDecoding &&
            (readMode & kOptical))
            dumpScannerOcrImage(documentCount());
        if (RSet.HoldMode) cqStop();
    }
    s.sidesTransferred = 0;
    s.nextStarted = false;
    // No start tried for this document yet: with the run stopped, its end is the end of the run.
    s.lastStartResult = 0;
    // A manual start skipped the block above, so it counts its document here. Clearing runFlag
    // keeps transferSide from starting a next one.
    if (manual) {
        f.runFlag = 0;
        s.addressMode = 0;
        ++RSet.DocCounter;
    }
    uint32_t document = documentCount();
    int images = RSet.Images & 5;
    if (images == 0) {
        if (!f.runFlag) return documentEnd(manual);
        kovaSetAddrE(0, 1);
        logTrace(0x2, " M\tscanMulti\t[%04d] kovaSetAddrE 1 (no images)", int(document));
        int r = startNext(document + 1, 0);
        if (r < 0) return Next::Idle;
        if (r == 0) return documentEnd(manual);
        return documentEnd(manual);
    }
    DogRecord* dog = queueDocument(document);
    if (!dog) {
        // Every record is in flight: wait for the processing threads as for a lack of slots.
        toListWindow("WAITING RESOURCES....");
        return Next::Poll;
    }
    if ((images & 1) && !transferSide(true, document, dog)) return Next::Idle;
    // Still unset here if the start made during the front side's transfer gave 0; this is a second
    // try before the back side is fetched.
    if (f.runFlag && s.sidesTransferred == 1 && !s.nextStarted) {
        if (startNext(document + 1, 0) < 0) {
            abortRun(document);
            return Next::Idle;
        }
    }
    if ((images & 4) && !transferSide(false, document, dog)) return Next::Idle;
    return documentEnd(manual);
}

Next touchAndGo() {
    ScanState& s = ss();
    LinkState& ls = linkState();
    uint32_t document = documentCount();
    if (s.addressMode != 3) kovaSetAddrE(0, 2);
    DogRecord* dog = (RSet.Images & 5) ? queueDocument(document) : nullptr;
    s.addressMode = 0;
    s.sidesTransferred = 0;
    s.nextStarted = true; // no next document during a held one
    if ((RSet.Images & 1) && !transferSide(true, document, dog)) return Next::Idle;
    s.addressMode = 0;
    if ((RSet.Images & 4) && !transferSide(false, document, dog)) return Next::Idle;
    if (s.addressMode != 3) kovaSetAddrE(0, 2);
    while (!flags().stopRequest && ls.touchAndGoDecision == 0 && !flags().exitFlag) plat::sleepMs(50);
    // Cleared so that the next call of documentTransfer takes the ordinary path instead of holding
    // the document again.
    runRecords().touchAndGoMarks[0] = runRecords().touchAndGoMarks[1] = 0;
    int decision = ls.touchAndGoDecision;
    // Decision 2 polls on without another set-address, while the others send mode 128 first. A
    // wait broken off by a stop request has decision 0 and takes that path too; the next poll
    // cycle then sees the request and ends the run.
    if (decision == 2) return Next::Poll;
    if (decision == 3) {
        plat::sleepMs(500);
        s.decisionThreeTaken = true;
    }
    kovaSetAddrE(0, 128);
    return Next::Poll;
}

Next documentEnd(bool manual) {
    ScanState& s = ss();
    EngineFlags& f = flags();
    setCodeLine("");
    if (manual) {
        f.manualStart = 0;
        return Next::Idle;
    }
    uint32_t document = documentCount();
    if (f.runFlag && s.sidesTransferred == 1 && !s.nextStarted) {
        if (startNext(document + 1, 0) < 0) {
            abortRun(document);
            return Next::Idle;
        }
    }
    setDisplayDocNumber(int(document));
    if (fastMode()) fastModeDocEnd();
    // A stopped run still finishes a document that was started ahead. If document 7 is done and 8
    // was already started, lastStarted() is 8 and polling goes on; after 8, with the track empty
    // and no code line waiting, the run ends. Hold mode ends at once.
    if (!f.runFlag) {
        DeviceStatus st{};
        if (readStatus(st) < 1) return statusReadFailed();
        s.status = st;
        if (RSet.HoldMode) return Next::Idle;
        if (document == lastStarted() && !(st.stat & (DOC_IN_TRACK | CODE_LINE_READY))) {
            logTrace(0x2, "to wait with status %d", st.stat);
            return Next::Idle;
        }
    }
    // Reached when the feeder gave no further document, or when the run was stopped and no start
    // was tried. The feeder is asked again, so that the feeder-empty callback is not called while
    // documents still lie in it.
    if (s.lastStartResult == 0) {
        cqStop();
        DeviceStatus st{};
        if (cqGetStatus(&st) >= 0 && !(st.stat & DOC_IN_FEEDER)) {
            logTrace(0x2, " M\tscanMulti\t[%04d] Feeder empty", int(document));
            callbackInt(callbacks().feederEmpty, 1);
        }
        // The failed attempt started nothing: the last document started is the batch's last.
        sendAllDoneFromScanThread(lastStarted());
        return Next::Idle;
    }
    return Next::Poll;
}

// One poll cycle.
Next pollCycle() {
    ScanState& s = ss();
    EngineFlags& f = flags();
    LinkState& ls = linkState();
    plat::sleepMs(10);
    // cqReset sets this flag, so it is looked at before any exchange with the scanner; the records
    // still queued are released, not waited for.
    if (f.stopRequest) {
        f.runFlag = 0;
        dogReleaseAll();
        return Next::Idle;
    }
    if (ls.modifyPending) {
        sendModifyDocParams("", 0);
        ls.modifyPending = 0;
    }
    DeviceStatus st{};
    if (readStatus(st) < 1) return statusReadFailed();
    ls.lastPollTime = plat::nowMs();
    s.status = st;
    std::string changed;
    if (statusChangedText(st.stat, changed)) logTrace(0x5, "%s", changed.c_str());

    // cqStop does not clear runFlag with Operation bit 0x80, so a fast run ends here instead, once
    // the track is empty, no code line waits and subst is 0.
    if (fastMode() && !(st.stat & DOC_IN_TRACK) && !(st.stat & CODE_LINE_READY) && st.subst == 0) {
        dogAbort(lastStarted());
        f.runFlag = 0;
        return Next::Idle;
    }
    if (st.stat & CODE_LINE_BADGE) {
        if (!f.runFlag) return Next::Idle;
        badgeLine();
        plat::sleepMs(90);
        return Next::Poll;
    }
    if (watchdog() == Next::Idle) return Next::Idle;
    // Must come before the code line: codeLineReady merges the OCR result that this step produces.
    if (st.stat & IMAGE_DECO_READY) imageDecoReady();
    if ((st.stat & CODE_LINE_READY) && !ls.codeLineSeen) {
        codeLineReady();
    } else if ((scanSet().Operation & 0x2) && scanSet().ReadMode == 0 && !ls.codeLineSeen &&
               !runRecords().touchAndGoMarks[0]) {
        uint32_t doc = documentCount();
        // With read mode 0 no code line arrives to set the hold, so it is set here; codeLineSeen
        // keeps later cycles from setting it again for the same document.
        ls.codeLineSeen = 1;
        logTrace(0x2, " M\tscanMulti\t[%04d] Start Operation TouchAndGo", int(doc));
        runRecords().touchAndGoMarks[0] = runRecords().touchAndGoMarks[1] = 1;
        logTrace(0x2, " M\tscanMulti\t[%04d] TouchAndGo End", int(doc));
    }
    // Bits 0x3000 are the pocket state that cqStart judges, and alone they do not end a run: with
    // CQ_ERROR, a subst of 0x1000 passes and 0x1004 stops.
    if ((st.stat & CQ_ERROR) && (st.subst & 0xCFFF)) return scannerError();
    if ((st.stat & IMAGE_READY) && (st.subst != 0 || runRecords().touchAndGoMarks[0])) {
        // A document needs its Dog record as well as its slots: it waits here for both, before
        // anything of it is counted.
        if (!slotsAvailable() || ((RSet.Images & 5) && dogCount() >= kDogRecords)) {
            logPrintf("WAITING RESOURCES....");
            // Waiting for the processing threads leaves the status unchanged with a document in
            // the track, which the watchdog would otherwise report as a track timeout.
            s.watchdog = 0;
            ls.touchAndGoDecision = 0;
            return Next::Poll;
        }
        if (scanSet().ReadMode != 0 && !ls.codeLineSeen) {
            logTrace(0x1, "WM\tscanMulti\t[%04d] *** Image available before codeline", int(documentCount()));
            if (codeLineOverdue()) return codeLineMissing();
            return Next::Poll;
        }
        s.codeLineWaitSince = 0;
        logTrace(0x2, " M\tscanMulti\t[%04d] CQS reports Image available", int(documentCount()));
        Next n = documentTransfer(false);
        if (n == Next::Poll) ls.touchAndGoDecision = 0;
        return n;
    }
    plat::sleepMs(45);
    return Next::Poll;
}

// Between runs: wait for the next start; false when the thread is to end.
bool betweenRuns() {
    ScanState& s = ss();
    EngineFlags& f = flags();
    if (f.exitFlag) return false;
    // After a reset the queued documents are dropped; after an ordinary end their processing is
    // waited for, so running stays set and cqStart, outside hold mode, refuses a new start until
    // then.
    if (f.stopRequest)
        dogReleaseAll();
    else
        waitProcessingDone(documentCount());
    f.running = 0;
    f.stopRequest = 0;
    f.holdCountDown = 0;
    f.pauseFlag = 0;
    linkState().transferRunning = 0;
    USB_SetReopen(1);
    // The first pass has no run behind it, so there is no link to close and no set command to
    // send.
    if (!s.firstPass) {
        // Under the protocol lock: an application thread may be inside an exchange of its own.
        closeLinkUnderLock(false);
        logTrace(0x2, "start set");
        sendSetCommand();
        logTrace(0x2, "end set");
    }
    s.firstPass = false;
    runClaimRunEnded(); // after the run's last exchange
    return true;
}

} // namespace

int documentLines(const SideRecord& slot, int lengthMM) {
    const RSetRecord& r = RSet;
    int resolution = slot.mainDescriptor.ResolutionX > 0 ? slot.mainDescriptor.ResolutionX : 200;
    int maxLines = slot.maximumLines;
    int lines;
    // Mode 0 works at the slot's own resolution and gives a document shorter than MinImageWidth
    // that minimum, without DocExtent. The other modes use a fixed 200, and take the slot's full
    // line count below 40 mm.
    if (r.ImageMode == 0) {
        lines = lengthMM < r.MinImageWidth ? mmtopix(r.MinImageWidth, resolution) : mmtopix(lengthMM + r.DocExtent, resolution);
    } else if (lengthMM < 40) {
        lines = maxLines;
    } else {
        lines = mmtopix(lengthMM + r.DocExtent, 200);
        // Scales from 200 to 133 and rounds down to a multiple of 8: 1000 lines become 665, then
        // 664. The rounding to 4 comes after the limit, so the result can only get smaller.
        if (!hasOcrCamera()) lines = lines * 133 / 200 / 8 * 8;
        if (lines > maxLines) lines = maxLines;
        lines = lines / 4 * 4;
    }
    // Never more lines than the slot's buffers hold, whichever branch gave them.
    if (lines > maxLines) lines = maxLines;
    if (lines < 0) lines = 0;
    return lines;
}

int fastModeDocEnd() {
    kovaSetAddrE(0, 128);
    return 1;
}

// Outside fast mode this returns 1 without sending anything. stopFastSent is set only once the
// command has gone through, so after a -9 the caller can try again.
int CqSendStopFastMode() {
    if (scanSet().Operation < 128) return 1;
    if (!USB_Open()) return -9;
    int r = devCmd8(kOpStopFastMode);
    USB_Close();
    if (r < 1) {
        logPrintf("E\tCqSendStopFastMode() Error [%d]", 8192 + 11);
        reportError(8203);
        return -9;
    }
    engineFlags().stopFastSent = 1;
    return 1;
}

unsigned scanMulti(void*) {
    EngineFlags& f = flags();
    for (;;) {
        if (!betweenRuns()) return 0;
        eventWait(scanStartEvent(), -1);
        // Turns the pending claim into an active one straight after the wake-up. Every continue
        // below leads back through betweenRuns, which clears running and gives the claim up; a
        // path that skipped it would leave later starts refused.
        runClaimRunBegins();
        if (f.exitFlag) continue;
        USB_SetReopen(0);
        if (recalculationDue() && !gainRecalculation()) continue;
        // The run was stopped between cqStart and this point, so it is reported and dropped before
        // a document is started.
        if (!f.runFlag) {
            reportError(16384);
            continue;
        }
        if (f.manualStart) {
            documentTransfer(true);
            continue;
        }
        f.allDoneSent = 0;
        ss().watchdog = 0;
        f.errorSeen = 0;
        // A held document of an earlier run that ended by a reset leaves nothing to this one.
        ss().decisionThreeTaken = false;
        ss().codeLineWaitSince = 0;
        runRecords().touchAndGoMarks[0] = runRecords().touchAndGoMarks[1] = 0;
        // A result of 0 ends the run here too, before any polling, since there is no earlier
        // document to finish.
        if (startNext(documentCount() + 1, 1) < 1) continue;
        // A decision left over from before would end the first hold as soon as it began.
        linkState().touchAndGoDecision = 0;
        while (!f.exitFlag && pollCycle() == Next::Poll) {
        }
    }
}
