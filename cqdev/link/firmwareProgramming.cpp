/*
 * Programs a firmware image from a file into the scanner's flash. An exported call picks a
 * constant descriptor and hands it to programImage, which loads the file, has a plan built for the
 * bytes after the offset and passes both to runPlan. That erases sectors and calls
 * progWriteRegion, which sends blocks and reports progress against limits set just before it. File
 * and plan are checked before the device is touched, and the first failing step ends the run with
 * its own code.
 */
#include "firmwareProgramming.h"
#include "allocator.h"
#include "commandProtocol.h"
#include "firmwarePlans.h"
#include "firmwareProgress.h"
#include "loaderCommands.h"
#include "traceLog.h"
#include "usbDriverAccess.h"
#include "utilities.h"

#include "cqfirmware.h"

#include <cstring>

namespace {

constexpr int kEraseReadyMs = 3000;
constexpr int kBlockReadyMs = 1000;
constexpr int kHoldOpenReopenDelayMs = 1000;
constexpr int kNormalReopenDelayMs = 10;

// The name serves the log lines alone. The kind selects the plan, so two exports can share one and
// differ in holdOpen, as progBOOT and progBOOT2 do.
struct ImageExport {
    const char* name;
    ImageKind kind;
    bool holdOpen; // the driver handles stay open over all the steps
};

// Opens the link once and keeps its handles open (the exchanges in between then only take the lock),
// with longer pauses between open tries.
bool holdLinkOpen() {
    USB_SetReopenDelay(kHoldOpenReopenDelayMs);
    if (!USB_Open()) return false;
    // Re-opening is switched off before the close, so this USB_Close gives back the lock but
    // leaves the handles open for the steps that follow.
    USB_SetReopen(0);
    USB_Close();
    return true;
}

// Closes the handles kept open, under the protocol lock that no step holds any more.
void releaseLink() {
    USB_SetReopen(1);
    closeLinkUnderLock(false);
    USB_SetReopenDelay(kNormalReopenDelayMs);
}

// Needs a plan that buildFlashPlan accepted for this body, since bodyOffset and length are used
// unchecked. Nothing is rolled back: sectors erased or written before a failure stay that way.
int runPlan(const char* name, const FlashPlan& plan, const uint8_t* body) {
    for (int i = 0; i < plan.count; ++i) {
        const FlashStep& s = plan.steps[size_t(i)];
        if (s.kind == FlashStep::Kind::Erase) {
            if (progDeleteSectorSCSI(s.sector) != 1) {
                logPrintf("E\t%s() Error [%d] erasing sector %d", name, s.code, s.sector);
                return s.code;
            }
            if (progWaitReady(kEraseReadyMs) != 1) {
                logPrintf("E\t%s() Error [%d] sector %d still busy after its erase", name, s.readyCode,
                          s.sector);
                return s.readyCode;
            }
            continue;
        }
        // progWriteRegion counts its bytes from 0 in each region, so the limits place that count
        // within the whole image. With low -65536 and high 65536, for example, the first 1024
        // bytes give 66560 / 131072, reported as 51 percent.
        cqProgressLimits(s.low, s.high);
        int r = progWriteRegion(s.sector, s.address, s.length, body + s.bodyOffset);
        if (r != 1) {
            logPrintf("E\t%s() Error [%d] writing %u bytes at 0x%05X (%d)", name, s.code, s.length, s.address,
                      r);
            return s.code;
        }
    }
    return 1;
}

int programImage(const ImageExport& e, const char* path, int64_t offset) {
    if (!path) {
        logPrintf("E\t%s() Error [%d] no file name", e.name, -1);
        return -1;
    }
    if (!*path) {
        logPrintf("E\t%s() Error [%d] empty file name", e.name, -2);
        return -2;
    }
    uint8_t* image = nullptr;
    int64_t size = getFile(path, &image);
    if (size < 0) {
        logPrintf("E\t%s() Error [%d] file \"%s\" not read (%d)", e.name, -3, path, int(size));
        return -3;
    }
    int64_t body = size - offset;
    FlashPlan plan;
    int r = -3;
    // A bad offset is turned away before body is cast to unsigned, where -1 would become
    // 4294967295. A file of 300000 bytes with offset 512 leaves a body of 299488, and the plan's
    // offsets count from that point.
    if (offset < 0 || offset > size || body > INT32_MAX)
        logPrintf("E\t%s() Error [%d] offset %lld in a file of %lld bytes", e.name, -3, (long long)offset,
                  (long long)size);
    else if ((r = buildFlashPlan(e.kind, uint32_t(body), plan)) != 1)
        logPrintf("E\t%s() Error [%d] an image of %lld bytes does not fit (at least %u bytes)", e.name, -3,
                  (long long)body, imageMinimumBody(e.kind));
    if (r != 1) {
        Lfree(image);
        return -3;
    }
    if (e.holdOpen && !holdLinkOpen()) {
        logPrintf("E\t%s() Error [%d] the link did not open", e.name, -1);
        Lfree(image);
        return -1;
    }
    r = runPlan(e.name, plan, image + offset);
    if (e.holdOpen) {
        // After a failure the re-open delay stays long for the repeated download.
        if (r == 1)
            releaseLink();
        else
            USB_SetReopen(1);
    }
    Lfree(image);
    return r;
}

const ImageExport kFpga{"progFPGA", ImageKind::Fpga, false};
const ImageExport kFpga2{"progFPGA2", ImageKind::Fpga, true};
const ImageExport kFpgaC2{"progFPGAC2", ImageKind::FpgaCopy, false};
const ImageExport kMain{"progMAIN", ImageKind::Main, false};
const ImageExport kMain2{"progMAIN2", ImageKind::Main2, true};
const ImageExport kMain3{"progMAIN3", ImageKind::Main3, true};
const ImageExport kBoot{"progBOOT", ImageKind::Boot, false};
const ImageExport kBoot2{"progBOOT2", ImageKind::Boot, true};
const ImageExport kBootC2{"progBOOTC2", ImageKind::BootCopy, false};

} // namespace

int progWriteRegion(int sector, uint32_t address, uint32_t length, const uint8_t* data) {
    usbTraceInt(2, "progWriteRegion sector %d", sector);
    // A low limit of 0 marks the start of a count, so 0 percent is reported there; a region with
    // another low limit does not throw the display back to 0.
    if (progCallbackSet() && progLowLimit() == 0) progReport(0);
    for (uint32_t offset = 0; offset < length; offset += kLoaderBlock) {
        const uint8_t* block = data + offset;
        uint8_t last[kLoaderBlock];
        // progWriteBlockSCSI copies a full 1024 bytes, so passing the short tail itself would read
        // past the data. Of 2500 bytes, the third block holds 452, followed by 572 bytes of 0xFF.
        if (length - offset < kLoaderBlock) {
            memset(last, 0xFF, sizeof last);
            memcpy(last, block, length - offset);
            block = last;
        }
        if (progWriteBlockSCSI(address + offset, block) != 1) return -1;
        if (progWaitReady(kBlockReadyMs) != 1) return -2;
        progReport(progPercent(int64_t(offset) + kLoaderBlock));
    }
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int progFPGA(const char* path) {
    return programImage(kFpga, path, 0);
}
CQ_EXTERN_C CQ_EXPORT int progMAIN(const char* path) {
    return programImage(kMain, path, 0);
}
CQ_EXTERN_C CQ_EXPORT int progBOOT(const char* path) {
    return programImage(kBoot, path, 0);
}
CQ_EXTERN_C CQ_EXPORT int progFPGA2(const char* path, int offset) {
    return programImage(kFpga2, path, offset);
}
CQ_EXTERN_C CQ_EXPORT int progFPGAC2(const char* path, int offset) {
    return programImage(kFpgaC2, path, offset);
}
CQ_EXTERN_C CQ_EXPORT int progMAIN2(const char* path, int offset) {
    return programImage(kMain2, path, offset);
}
CQ_EXTERN_C CQ_EXPORT int progMAIN3(const char* path, int offset) {
    return programImage(kMain3, path, offset);
}
CQ_EXTERN_C CQ_EXPORT int progBOOT2(const char* path, int offset) {
    return programImage(kBoot2, path, offset);
}
CQ_EXTERN_C CQ_EXPORT int progBOOTC2(const char* path, int offset) {
    return programImage(kBootC2, path, offset);
}
