/*
 * Brings the library up and takes it down. Loading finds the settings file; cqInit reads it,
 * probes the device, makes the events, pools, side records and threads once, and then sets up what
 * depends on the device. Unloading ends the run, stops the threads and frees the records only if
 * nothing can still be using them. The shared state is the single LibraryState, whose initialised
 * mark separates the first successful creation from later calls and decides whether unloading has
 * work to do.
 */
#include "allocator.h"
#include "callbacks.h"
#include "cameraGains.h"
#include "codeLineMerge.h"
#include "commandProtocol.h"
#include "deviceInfo.h"
#include "dog.h"
#include "engineFlags.h"
#include "imageWindows.h"
#include "libraryState.h"
#include "linkState.h"
#include "pcDecoding.h"
#include "processingThread.h"
#include "re13bLoader.h"
#include "runClaim.h"
#include "runControl.h"
#include "scanThread.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "traceLog.h"
#include "usbDriverAccess.h"
#include "utilities.h"

#include "cqstatus.h"
#include "plat/clock.h"
#include "plat/ini.h"
#include "plat/module.h"
#include "plat/path.h"
#include "plat/usb/deviceLayout.h"
#include "tclPanel.h"
#include "toneTables.h"

#include <cstring>
#include <unistd.h>

#include "identity.h"
#include "plat/undestroyed.h"

namespace {

constexpr int64_t kUnloadJoinMs = 3000;

// The settings file: the module's path with its last ten characters replaced by "BRIVAN.INI" when that
// file exists, else the one of the current folder.
void findSettingsFile() {
    std::string own = plat::ownModulePath();
    std::string candidate;
    // Cutting ten characters reaches the folder when the module's file name has that length:
    // "/usr/lib/libcqde.so" gives "/usr/lib/BRIVAN.INI".
    if (own.size() > 11) candidate = own.substr(0, own.size() - 10) + "BRIVAN.INI";
    setSettingsPath(!candidate.empty() && ::access(candidate.c_str(), F_OK) == 0 ? candidate : "./BRIVAN.INI");
}

struct LoadHook {
    LoadHook() { findSettingsFile(); }
};
// Constructed when the library is loaded, so the settings path is set before the application can
// call cqInit.
LoadHook loadHook;

// The keys, the fields and the defaults are matched by position, so all three must keep the same
// order. A key that is not in the section takes its default: in the OCRSW defaults 24 is BOTTOMROW
// and 200 is RES.
void readImageWindow(const plat::ini::File& ini, const char* section, int index, const uint32_t defaults[8]) {
    ImageWindow* w = imageWindow(index);
    const char* keys[8] = {"BOTTOMROW", "HEIGHTROW", "STARTCOLUMN", "FORMAT", "FLAG", "WIDTH", "GRAY", "RES"};
    uint32_t* fields[8] = {&w->BOTTOMROW, &w->HEIGHTROW, &w->STARTCOLUMN, &w->FORMAT,
                           &w->FLAG,      &w->WIDTH,     &w->GRAY,        &w->RES};
    w->enable = 1;
    for (int i = 0; i < 8; ++i) *fields[i] = uint32_t(ini.getInt(section, keys[i], int(defaults[i])));
    w->name[0] = '\0';
}

bool inRange(int v, int from, int to) { return v >= from && v <= to; }

void versionCheck(const HardwareStatus& hw) {
    EngineSettings& es = engineSettings();
    // Bit 0x2 switches the check on and bit 0x1 adds the firmware version: 1 alone checks nothing,
    // 2 checks the version and 3 checks both.
    if (es.versionCheck <= 0 || !(es.versionCheck & 0x2)) return;
    const int* b = es.versionBounds;
    // Two inclusive ranges are allowed; a value in either passes. A failure only clears the
    // default operation, and cqInit still succeeds.
    auto passes = [&](int v) { return inRange(v, b[0], b[1]) || inRange(v, b[2], b[3]); };
    if (!passes(hw.Version)) {
        es.defaultOperation = 0;
        return;
    }
    if ((es.versionCheck & 0x1) && !passes(int(hw.FirmwareVersion))) es.defaultOperation = 0;
}

// Makes things in the order of their use: the bucket pool goes into each side record, and a side
// record goes to its thread. The front green record gets no thread of its own. A false result
// leaves initialised unset.
bool createRecords() {
    LibraryState& st = libraryState();
    allocMutexCreate();
    st.getLineReady = eventCreate();
    st.getLineAck = eventCreate();
    st.docDone = eventCreate();
    st.bucketPool = queueCreate(kBucketPoolSize, kBucketSliceSize);
    if (!st.getLineReady || !st.getLineAck || !st.docDone || !st.bucketPool) return false;
    if (slotPoolCreate() < 0) return false;
    SideRecords& s = sideRecords();
    s.frontGreen = sideRecordCreate(kSideFrontGreen, RSet.NameFrontGreen, CQ_FORMAT_BMP, st.bucketPool);
    s.back = sideRecordCreate(kSideBack, RSet.NameBack, CQ_FORMAT_BMP, st.bucketPool);
    s.front = sideRecordCreate(kSideFront, RSet.NameFrontRed, CQ_FORMAT_BMP, st.bucketPool);
    if (!s.frontGreen || !s.back || !s.front) return false;
    s.front->processingThread = threadStart(rotProc, s.front);
    s.back->processingThread = threadStart(rotProc, s.back);
    s.front->previewFlag = 1;
    s.front->inOffset = s.frontGreen->inOffset = s.back->inOffset = 0;
    // The event has to exist before the scan thread is started, and stopThreads uses it to wake
    // that thread.
    st.scanStart = eventCreate();
    if (!st.scanStart) return false;
    st.scanThread = threadStart(scanMulti, nullptr, plat::Priority::TimeCritical);
    RSet.BackLight = 2;
    if (dogListCreate(kDogRecords) != 1) return false;
    return s.front->processingThread && s.back->processingThread && st.scanThread;
}

// Stops every thread of the library and waits for them; true when all ended.
bool stopThreads() {
    LibraryState& st = libraryState();
    // Set before the events, so that a thread woken by them already finds the exit flag.
    engineFlags().exitFlag = 1;
    eventSet(st.scanStart);
    SideRecords& s = sideRecords();
    for (SideRecord* r : {s.front, s.back})
        if (r) eventSet(r->sideEvent);
    return threadsJoinAll(kUnloadJoinMs);
}

// Call only after the threads have ended. The side records go before the bucket pool they were
// created with, and the pointers are cleared at the end.
void freeRecords() {
    LibraryState& st = libraryState();
    handleClose(st.scanStart);
    handleClose(st.getLineReady);
    handleClose(st.getLineAck);
    handleClose(st.docDone);
    SideRecords& s = sideRecords();
    for (SideRecord* r : {s.frontGreen, s.back, s.front}) sideRecordDestroy(r);
    s = SideRecords{};
    DriverCloseAll();
    DriverFreeSetupApi();
    runClaimClose();
    dogListDestroy();
    queueDestroy(st.bucketPool);
    slotPoolDestroy();
    st.scanStart = st.getLineReady = st.getLineAck = st.docDone = nullptr;
    st.bucketPool = nullptr;
    st.initialised = false;
}

// At unload: the threads are stopped in any state, since their code goes with the library;
// only an initialised, idle library is freed, and only once every thread has ended.
struct UnloadHook {
    ~UnloadHook() {
        cqRun(0);
        if (!libraryState().initialised) return;
        bool ended = stopThreads();
        // The running flag, not the run flag: a refused start leaves the run flag set with no run.
        if (engineFlags().running) {
            // Leaving the memory allocated is intended: a run may still be using the records.
            logPrintf("W\tunload during a run: nothing is freed");
            return;
        }
        if (!ended) {
            logPrintf("W\tunload: a thread did not end, nothing is freed");
            return;
        }
        freeRecords();
        freeOcrEngine();
        freeRE13B();
        allocReleaseCache();
        logClose();
    }
};
UnloadHook unloadHook;

} // namespace

LibraryState& libraryState() {
    static plat::Undestroyed<LibraryState> s;
    return *s;
}

EngineEvent* scanStartEvent() { return libraryState().scanStart; }
EngineEvent* docDoneEvent() { return libraryState().docDone; }

// Returns the number of bytes read, or -1 after reporting code 8193. Only 46 bytes are requested,
// but 64 are copied, so out64 needs room for 64 and its tail is zero.
int cqSpecialInquiry(char* out64) {
    uint8_t buffer[64] = {};
    int r = USB_InSpecial(kOpInquiry, 0, buffer, 46);
    if (r < 1) {
        logPrintf("E\tcqSpecialInquiry(): Error [%d]", r);
        reportError(8193);
        return -1;
    }
    if (out64) memcpy(out64, buffer, 64);
    return r;
}

int specialInquiryCheck() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // One byte longer than the copy, so the text always ends in a zero for the log line.
        char buffer[65] = {};
        int r = cqSpecialInquiry(buffer);
        logPrintf("cqSpecialInquiry (%d) (%.46s)", r, buffer);
        // A failed transfer ends the check at once; only an answer of the wrong length or with
        // another vendor name is tried again, after 50 ms.
        if (r == -1) return -1;
        if (r == 46 && memcmp(buffer, plat::usb::kVendorName, 4) == 0) return 1;
        plat::sleepMs(50);
    }
    return -1;
}

// May be called again: the settings are read and the device probed anew, while the records and
// threads are kept. Returns 1, or -1 when the records, the memory configuration or the device
// fail. The argument is only logged.
CQ_EXTERN_C CQ_EXPORT int cqInit(int argument) {
    LibraryState& st = libraryState();
    EngineSettings& es = engineSettings();
    const std::string path = settingsPath();
    plat::ini::ReadResult read = plat::ini::ReadResult::Read;
    const plat::ini::File ini = plat::ini::File::load(path, &read);

    readOcrSubstitution(ini);

    std::string logFile = ini.getString("GENERAL", "LOGFILE", plat::tempFolder() + "default.log", 201);
    cqLogFile(logFile.c_str(), logLimitFromMegabytes(ini.getInt("GENERAL", "LOGSIZE", 2)));
    logEnable(ini.getInt("GENERAL", "LOGENABLE", 1));

    st.isCtlX = ini.getInt("IMAGECTL", "ISCTLX", 0);
    st.isCtlY = ini.getInt("IMAGECTL", "ISCTLY", 0);
    st.thCtlXMM = ini.getInt("IMAGECTL", "THCTLXMM", 15);
    st.thCtlYMM = ini.getInt("IMAGECTL", "THCTLYMM", 20);
    st.isCtlW = ini.getInt("IMAGECTL", "ISCTLW", 0);
    st.thCtlWMM = ini.getInt("IMAGECTL", "THCTLWMM", 35);
    cqGrayScale(0);

    // These settings are read on the first call only; those of readInitSettings below are read on
    // each call.
    static bool firstCall = true;
    if (firstCall) {
        readIniSettings(path);
        firstCall = false;
    }
    usbTraceMask = ini.getInt("USB", "USBDBG", 0);
    usbProductId = es.usbProductId;
    readInitSettings(path);
    RSet.DisableScanning = 0;

    logRotate();
    logWriteDated("cqInit");
    logPrintf("cqInit(%d)", argument);
    logSettingsRefusal("cqInit", path, int(read));

    USB_DriverMode(0);
    // Opened only to see whether the device answers, then closed. Without one the call goes on, so
    // that the records and threads are made, and ends with -1 further down.
    if (USB_Open()) {
        st.deviceOpen = 1;
        USB_Close();
    } else {
        st.deviceOpen = -9;
        closeLinkUnderLock(false);
    }

    if (st.deviceOpen == 1) {
        specialInquiryCheck();
        char version[64];
        cqVersion(version);
        logPrintf("Lib: %s", version);
        const uint32_t ocrsw[8] = {24, 104, 0, 1, 0, 2048, 0, 200};
        const uint32_t pdf417[8] = {24, 404, 0, 1, 0, 2048, 0, 300};
        readImageWindow(ini, "OCRSW", 4, ocrsw);
        readImageWindow(ini, "PDF417", 5, pdf417);
        LinkState& ls = linkState();
        ls.forceImage = ini.getInt("OCRSW", "FORCEIMG", 0);
        ls.mergeMode = ini.getInt("OCRSW", "MODE", -1);
        es.minChars = ini.getInt("OCRSW", "MINCHARS", 6);
        es.offsetDX = ini.getInt("OCRSW", "OFFSETDX", 8);
        es.offsetSX = ini.getInt("OCRSW", "OFFSETSX", 8);
        es.e13bThreshold = ini.getInt("OCR", "THREASHOLD", 30);
        es.barcodeThreshold = ini.getInt("BARCODE", "THREASHOLD", 50);
        logTrace(0x5, "Trying to load ocr software");
        st.ocrSoftware = loadOcrEngine() ? 1 : 0;
        ls.ocrSoftwareLoaded = st.ocrSoftware.load();
        logTrace(0x5, st.ocrSoftware ? "Ocr software present" : "Ocr software not present");
    }

    if (!st.initialised) {
        if (!createRecords()) {
            logPrintf("E\tcqInit(): the records could not be made");
            return -1;
        }
        st.initialised = true;
        // The panel is made with the other threads, before the device's answer can end the call:
        // later calls make nothing.
        if (RSet.TCLExtension) startPanelThread();
    }
    // By now initialised is set, so a call that fails here can be repeated without making the
    // records again.
    if (memConfigFromHardware() < 0) return -1;
    if (st.deviceOpen < 0) return -1;

    st.resolution1 = RSet.ImageResolution1;
    st.resolution2 = RSet.ImageResolution2;
    cqInquiry(nullptr);
    HardwareStatus hw{};
    // The version is judged only when the status could be read; otherwise the default operation
    // stays as the settings gave it.
    if (cqGetStatusHardware(&hw) == 1) versionCheck(hw);
    buildToneTables();
    return 1;
}

// Tells whether the records exist, not whether a device was found: it gives 1 even after a cqInit
// that returned -1 for want of a device.
CQ_EXTERN_C CQ_EXPORT int cqInitialized(void) { return libraryState().initialised ? 1 : 0; }

CQ_EXTERN_C CQ_EXPORT int cqStopped(void) { return engineFlags().running ? 0 : 1; }

CQ_EXTERN_C CQ_EXPORT void cqExit(int code) {
    // _exit runs no static destructors, so the unload hook does not act and the panel thread has
    // to be stopped here.
    if (RSet.TCLExtension) stopPanelThread(5000);
    _exit(code);
}
