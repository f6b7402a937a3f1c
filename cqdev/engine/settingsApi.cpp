/*
 * Turns the exported settings calls into stored state: scan parameters in RSet, the side records,
 * the scan set and the run records. Setters check their arguments first and mostly answer 1 for
 * success or a negative code for refusal. cqsImageSetup chooses image mode 0 or 1, and the later
 * per-side setters read that mode to decide which side a camera code names, so it belongs before
 * them. Calls that write the side records are refused with -1 or do nothing while those records
 * are absent. The eject calls at the end poll the device status until the track is empty.
 */
#include "callbacks.h"
#include "codeLineChars.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "errorTexts.h"
#include "imageFormats.h"
#include "linkState.h"
#include "nameFormat.h"
#include "re13bLoader.h"
#include "runRecords.h"
#include "scanParameters.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "threads.h"
#include "traceLog.h"

#include "cqimage.h"
#include "cqstatus.h"
#include "cqutil.h"
#include "plat/clock.h"

#include <cstring>

namespace {

// The masks add up to 26 for the front and 224 for the back, the same numbers the legacy
// second-image tests use directly.
constexpr int kFrontLights = 2 | 8 | 16;
constexpr int kBackLights = 32 | 64 | 128;

bool legacyMode() { return RSet.ImageMode == 1; }

// The main setups replace any other resolution by 100, while the second-image setups refuse it.
bool supportedResolution(int r) { return r == 100 || r == 127 || r == 200 || r == 254; }

// Compatibility mode's codes for the setters other than cqsImageSetup.
int compatibleCode(int camera) {
    // The results are the low bytes of the codes cqsImageSetup substitutes in the same mode: 4
    // becomes 32 here and 0x220 there. The 0x200 bit is not needed, since side selection looks
    // only at the light bits.
    if (!engineSettings().compatibilityMode) return camera;
    switch (camera) {
    case 1:
        return 2;
    case 2:
        return 16;
    case 4:
        return 32;
    case 8:
        return 64;
    default:
        return camera;
    }
}

// Codes 1 and 4 name a side only in legacy mode; in mode 0 a setter called with code 1 selects
// nothing and still reports success.
bool selectsFront(int code) { return (code & kFrontLights) || (legacyMode() && (code & 1)); }
bool selectsBack(int code) { return (code & kBackLights) || (legacyMode() && (code & 4)); }

// The side records exist from the first cqInit on; the setters and getters that need them refuse before.
bool sidesReady() {
    const SideRecords& s = sideRecords();
    return s.front && s.frontGreen && s.back;
}

// Calls f once for each selected side that has a record. Both calls can happen: code 34 (2 + 32)
// reaches front and back.
template <class F>
void forSelectedSides(int code, F f) {
    SideRecords& s = sideRecords();
    if (s.front && selectsFront(code)) f(s.front, true);
    if (s.back && selectsBack(code)) f(s.back, false);
}

// Zeroing the whole buffer and copying at most size - 1 bytes keeps the text terminated and leaves
// no remains of a longer earlier one. A null text gives an empty string. The size must be at least
// 1, because size - 1 is unsigned and would wrap at 0.
void copyText(char* dest, size_t size, const char* text) {
    memset(dest, 0, size);
    if (text) memcpy(dest, text, strnlen(text, size - 1));
}

// Taking the array by reference keeps sizeof at the full buffer size; with a pointer parameter it
// would be the size of the pointer.
void setExtension(char (&dest)[kExtensionSize], int format) {
    copyText(dest, sizeof dest, imageFormatExtension(format));
}

// The side a light bit of the new path names, its light (0 red, 1 green, 2 blue) and main side code.
struct LightChoice {
    // Stays null for an unknown code or an absent record, which mainSetup takes as nothing to do.
    SideRecord* side = nullptr;
    bool front = true;
    int light = 0;
    int sideCode = 0;
};

// Matches exactly one light bit, so a sum such as 2 + 8 = 10 ends in the default. The side code is
// numbered separately from the camera bit: camera code 16 gives side code 2, and 8 gives 4.
LightChoice lightChoice(int c) {
    SideRecords& s = sideRecords();
    switch (c) {
    case 2: return {s.front, true, 0, 1};
    case 16: return {s.front, true, 1, 2};
    case 8: return {s.front, true, 2, 4};
    case 32: return {s.back, false, 0, 8};
    case 64: return {s.back, false, 1, 16};
    case 128: return {s.back, false, 2, 32};
    default: return {};
    }
}

int mainSetup(int c, int resolution, int format, int flags) {
    LightChoice lc = lightChoice(c);
    SideRecord* r = lc.side;
    if (!r) return 1;
    // The second image is switched off and the reduction undone with each main setup, so a
    // second-image setup must come after the main one.
    r->secondDescriptor.Format = 0;
    r->reduction = 0;
    int bit = lc.front ? 1 : 4;
    int light = 0;
    // A zero resolution or format takes the side out of RSet.Images (bit 1 front, bit 4 back) and
    // stores light 0; the descriptor below is filled in all the same.
    if (resolution && format) {
        RSet.Images |= bit;
        light = lc.light;
    } else {
        RSet.Images &= ~bit;
    }
    (lc.front ? RSet.FrontLight : RSet.BackLight) = light;
    r->planeIndex = lc.front ? 0 : 1;
    // An unsupported resolution is replaced, not refused: 150 is stored as 100, and so is 0.
    int res = supportedResolution(resolution) ? resolution : 100;
    r->mainDescriptor.ResolutionX = r->mainDescriptor.ResolutionY = int16_t(res);
    r->mainDescriptor.Format = uint8_t(format);
    setExtension(r->mainExtension, format);
    r->mainDescriptor.Flags = uint16_t(flags);
    r->mainDescriptor.SideCode = uint8_t(lc.sideCode);
    return 1;
}

void secondOff(SideRecord* r) { r->secondDescriptor.Format = 0; }

// Fills the descriptor from scratch, clearing offsets, dimensions and size so nothing from an
// earlier setup remains. The new path passes its flags as kind, the legacy path its camera code;
// the descriptor's own Flags stay 0 in both cases.
void secondCommon(SideRecord* r, int resolution, int format, int sideCode, int kind) {
    ImageDescriptor& d = r->secondDescriptor;
    d.ResolutionX = d.ResolutionY = int16_t(resolution);
    d.Format = uint8_t(format);
    setExtension(r->secondExtension, format);
    d.Flags = 0;
    d.SideCode = uint8_t(sideCode);
    d.OffsetX = d.OffsetY = 0;
    d.Width = d.Height = 0;
    d.Size = 0;
    r->secondKind = int16_t(kind);
}

int secondSetup(int c, int resolution, int format, int flags) {
    SideRecords& s = sideRecords();
    SideRecord* r = (c & kFrontLights) ? s.front : (c & kBackLights) ? s.back : nullptr;
    // The mask above accepts sums of bits, so this test narrows the code to a single light: 10
    // picks the front record but is still answered with -18.
    if (!r || !(c == 2 || c == 8 || c == 16 || c == 32 || c == 64 || c == 128)) return -18;
    if (!resolution || !format) {
        secondOff(r);
        return 1;
    }
    // With 127 and 254 excluded, only 100 and 200 remain for a second image on this path.
    if (!supportedResolution(resolution) || resolution == 127 || resolution == 254) {
        r->secondDescriptor.ResolutionX = r->secondDescriptor.ResolutionY = 0;
        return -19;
    }
    r->reduction = 0;
    int mainRes = r->mainDescriptor.ResolutionX;
    if (mainRes > resolution) return -20;
    // Reads the resolution mainSetup stored, so the main image has to be set up first. With main
    // 100 and second 200 the main descriptor is raised to 200 and marked for reduction, which
    // brings it back to 100.
    if (mainRes < resolution) {
        r->mainDescriptor.ResolutionX = r->mainDescriptor.ResolutionY = int16_t(resolution);
        r->reduction = 1; // the main image is halved after placement
    }
    secondCommon(r, resolution, format, c, flags);
    return 1;
}

// The caller passes only code 1 or 4. Unlike mainSetup, this leaves the second image as it was,
// and the back side uses plane index 2 instead of 1.
int legacyMainSetup(int code, int resolution, int format, int flags) {
    bool front = code == 1;
    SideRecord* r = front ? sideRecords().front : sideRecords().back;
    if (!r) return 1;
    r->reduction = 0;
    r->planeIndex = front ? 0 : 2;
    int bit = front ? 1 : 4;
    if (resolution && format)
        RSet.Images |= bit;
    else
        RSet.Images &= ~bit;
    int res = supportedResolution(resolution) ? resolution : 100;
    r->mainDescriptor.ResolutionX = r->mainDescriptor.ResolutionY = int16_t(res);
    // Fixed for the back side, also when the image is being switched off; the front light is not
    // touched on this path.
    if (!front) RSet.BackLight = 1;
    r->mainDescriptor.Format = uint8_t(format);
    setExtension(r->mainExtension, format);
    r->mainDescriptor.Flags = uint16_t(flags);
    r->mainDescriptor.SideCode = uint8_t(front ? 1 : 4);
    return 1;
}

int legacySecondSetup(bool front, int code, int resolution, int format) {
    SideRecord* r = front ? sideRecords().front : sideRecords().back;
    if (!r) return 1;
    if (!resolution || !format) {
        secondOff(r);
        return 1;
    }
    int mainRes = r->mainDescriptor.ResolutionX;
    // A second image at 127 needs a main image at 127 or 254: with main 200 it is refused with
    // -19. A request for 254 does not get this far, since cqsImageSetup refuses legacy resolutions
    // above 200.
    bool fine = resolution == 127 || resolution == 254;
    if (!supportedResolution(resolution) || (fine && !(mainRes == 127 || mainRes == 254))) {
        r->secondDescriptor.ResolutionX = r->secondDescriptor.ResolutionY = 0;
        return -19;
    }
    // The side code depends only on the side, 16 or 64; the camera code the caller gave survives
    // as the second kind.
    secondCommon(r, resolution, format, front ? 16 : 64, code);
    return 1;
}

int highestOffset(int a, int b) { return a > b ? a : b; }

} // namespace

// Bit 0x200 chooses the new path and bit 0x400 its second image; the low byte is the light. For
// example 0x202 sets up the main front image with light 2, and 0x610 the second front image with
// light 16. Codes without 0x200 take the legacy path.
CQ_EXTERN_C CQ_EXPORT int cqsImageSetup(int camera, int resolution, int format, int flags) {
    if (!sidesReady()) return -1;
    if (engineSettings().compatibilityMode) {
        // In compatibility mode such a call succeeds without changing anything, so it does not
        // switch an image off as it would on the ordinary paths.
        if (resolution < 1 || format == 0) return 1;
        switch (camera) {
        case 1: camera = 0x202; break;
        case 2: camera = 0x210; break;
        case 4: camera = 0x220; break;
        case 8: camera = 0x240; break;
        default: break;
        }
    }
    if (camera & 0x200) {
        // The new path caps the resolution, so 300 becomes 254; the legacy path refuses anything
        // above 200 with -99.
        if (resolution > 254) resolution = 254;
        RSet.ImageMode = 0;
        int c = camera & 0xFF;
        return (camera & 0x400) ? secondSetup(c, resolution, format, flags) : mainSetup(c, resolution, format, flags);
    }
    if (deviceInfo().modelCode != 6) return -18;
    if (resolution > 200) return -99;
    RSet.ImageMode = 1;
    // Codes 1 and 4 must match exactly, whereas second-image codes are matched by mask with the
    // front tested first, so 2 + 32 is taken as front.
    if (camera == 1 || camera == 4) return legacyMainSetup(camera, resolution, format, flags);
    if (camera & 26) return legacySecondSetup(true, camera, resolution, format);
    if (camera & 224) return legacySecondSetup(false, camera, resolution, format);
    return -18;
}

// Takes pixels. The refusal code tells which argument failed: -18 width or area, -19 height, -20
// front offset, -21 back offset. Values are stored as they pass, so a -20 leaves the new width and
// height in place.
CQ_EXTERN_C CQ_EXPORT int cqsScanDimensions(int width, int height, int frontOffset, int backOffset) {
    int r = maxResolution();
    int limit;
    if (cqMemConfig() < 2 && r > 150) {
        limit = 1640;
        // The larger offset counts, as it gives the widest area. Widening before the
        // multiplication keeps the product from overflowing. With no offset, 1600 x 840 = 1344000
        // passes and 1640 x 854 = 1400560 is refused.
        if (int64_t(width + highestOffset(frontOffset, backOffset)) * height > 1350000) return -18;
    } else {
        limit = 3280;
        if (r == 254 ? pixtomm(width, 254) > 350 : pixtomm(width, 200) >= 281) return -18;
    }
    if (width < 0 || width > 3280) return -18;
    // Legacy mode stores a scaled width with the fraction dropped: 1640 * 133 / 200 gives 1090.
    int stored = legacyMode() ? width * 133 / 200 : width;
    RSet.InWidthFrontRed = RSet.OutWidthFrontRed = RSet.WidthFrontGreen = RSet.WidthBack = stored;
    if (height < 416 || height > 854) return -19;
    RSet.InHeightFrontRed = RSet.HeightFrontRed = RSet.HeightFrontGreen = RSet.HeightBack = height;
    if (frontOffset < 0 || frontOffset > limit - 10) return -20;
    // The offset limit is checked on the unscaled value. Scaling applies in both image modes, so
    // an offset of 100 is stored as 66.
    RSet.InOffsetFrontRed = frontOffset * 133 / 200;
    if (backOffset < 0 || backOffset > limit - 10) return -21;
    RSet.InOffsetFrontGreen = backOffset * 133 / 200;
    return 1;
}

// Takes millimetres. An out-of-range height or too large a width is corrected and processing goes
// on, so a negative result can still mean that values were stored: height 120 is stored as 108
// with result -19. A later width correction replaces that result with -18.
CQ_EXTERN_C CQ_EXPORT int cqsScanDimensionsMM(int width, int height, int frontOffset, int backOffset) {
    int result = 1;
    if (height >= 109) {
        height = 108;
        result = -19;
    } else if (height < 52) {
        height = 53;
        result = -19;
    }
    if (width < 10) return -18;
    int maximum = cqMemConfig() == 2 ? 360 : 240;
    if (width > maximum) {
        width = maximum;
        result = -18;
    }
    int r = maxResolution();
    int d = r < 151 ? 2 * r : r;
    if (cqMemConfig() < 2 && r >= 151) {
        int64_t pw = mmtopix(width + highestOffset(frontOffset, backOffset), d);
        if (pw * mmtopix(height, d) > 1350000) return -18;
    } else if (r == 254 ? width > 350 : width >= 281) {
        return -18;
    }
    // The document width of the run is recorded only when neither height nor width had to be
    // corrected.
    if (result == 1) runRecords().documentWidthMM = width;
    RSet.InWidthFrontRed = RSet.OutWidthFrontRed = RSet.WidthFrontGreen = RSet.WidthBack = width;
    RSet.InHeightFrontRed = RSet.HeightFrontRed = RSet.HeightFrontGreen = RSet.HeightBack = height;
    // Offset and width together must fit the maximum: with 240 and a width of 200, offset 40
    // passes and 41 gives -20.
    if (frontOffset < 0 || frontOffset + width > maximum) return -20;
    RSet.InOffsetFrontRed = frontOffset * 133 / 200;
    if (backOffset < 0 || backOffset + width > maximum) return -21;
    RSet.InOffsetFrontGreen = backOffset * 133 / 200;
    return result;
}

// Each value is stored as soon as it passes, and the code names the first one out of range. A back
// brightness of 16 returns -19 with the front brightness already replaced.
CQ_EXTERN_C CQ_EXPORT int cqsCameraSetup(int brightnessFront, int brightnessBack, int contrastFront,
                                         int contrastBack) {
    if (brightnessFront < 0 || brightnessFront > 15) return -18;
    RSet.BrightnessFront = brightnessFront;
    if (brightnessBack < 0 || brightnessBack > 15) return -19;
    RSet.BrightnessBack = brightnessBack;
    if (contrastFront < 0 || contrastFront > 255) return -20;
    RSet.ContrastFront = contrastFront;
    if (contrastBack < 0 || contrastBack > 255) return -21;
    RSet.ContrastBack = contrastBack;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqsBinarizationSetup(int camera, int method, int parameter) {
    if (!sidesReady()) return -1;
    RunRecords& rr = runRecords();
    // A negative method or a zero parameter asks for the run's default. It is resolved now and
    // copied into both descriptors, so a later change of the defaults does not reach sides already
    // set. Method 0 counts as a real choice.
    if (method < 0) method = rr.binarizeMethod;
    if (parameter == 0) parameter = rr.binarizeParameter;
    forSelectedSides(compatibleCode(camera), [&](SideRecord* r, bool) {
        r->mainDescriptor.BinarizeMethod = r->secondDescriptor.BinarizeMethod = method;
        r->mainDescriptor.BinarizeParameter = r->secondDescriptor.BinarizeParameter = parameter;
    });
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqsSetBinarizationDefaults(int method, int parameter) {
    runRecords().binarizeMethod = method;
    runRecords().binarizeParameter = parameter;
    return 1;
}

// Both window calls accept any arguments and change nothing.
CQ_EXTERN_C CQ_EXPORT int cqsImageWindow(int, int, int, int, int, int, int) { return 1; }
CQ_EXTERN_C CQ_EXPORT int cqsImageWindowMM(int, int, int, int, int, int, int) { return 1; }

CQ_EXTERN_C CQ_EXPORT int cqOnlineDisplay(int mode) {
    // With an OCR camera every positive mode becomes 1; zero and negative modes are stored as
    // given, as are all modes without that camera.
    RSet.OnlineDisplay = hasOcrCamera() && mode > 0 ? 1 : mode;
    return 1;
}
CQ_EXTERN_C CQ_EXPORT int cqsOnlineDisplay(int mode) { return cqOnlineDisplay(mode); }

CQ_EXTERN_C CQ_EXPORT int bvOcrPositionDecode(int flag) {
    // Only the lowest bit counts, so 3 is stored as 1 and 2 as 0.
    pocketState() = uint32_t(flag) & 1;
    return 1;
}

// Checks the requested mode against the device capabilities. The request itself stays in mode and
// is kept as the default read mode even if refused below; m is what finally goes to the scan set.
CQ_EXTERN_C CQ_EXPORT int cqReadMode(int mode) {
    RunRecords& rr = runRecords();
    rr.defaultReadMode = mode;
    uint32_t caps = deviceInfo().capabilities;
    bool deviceOcr = caps & 0x200, library = caps & 0x2000;
    constexpr int kOptical = 0x10EF6, kMicr = 0x109, kBadge = 0xE000;
    if ((mode & 0x80) && !deviceOcr) return -11;
    rr.barcodeFlag = (mode & 0x80) ? 67 : 0;
    int m = mode;
    // If the library has to do the optical reading, those bits are withheld from the device: 0x102
    // goes out as 0x100. Mode 2 leaves nothing, and becomes 1 unless there is an OCR camera.
    if ((mode & kOptical) && !deviceOcr && library) {
        m = mode & ~kOptical;
        if (m == 0 && !hasOcrCamera()) m = 1;
    }
    if (mode & kOptical) {
        if (!deviceOcr && !library) return -11;
        // This bit needs the front main image at 254, so cqsImageSetup has to run before this
        // call.
        if (mode & 0x10000) {
            SideRecord* front = sideRecords().front;
            if (!library || !front || front->mainDescriptor.ResolutionX != 254) return -11;
        }
        if (mode == 0x10000) {
            m &= ~kOptical;
            if (m == 0) m = 1;
        }
    } else if (mode & kMicr) {
        if (!(caps & 0x1000)) return -11;
    } else if (mode & kBadge) {
        if (!(caps & 0x800)) return -11;
    }
    // Cleared first, so that choosing any other accepted mode ends an earlier RE13B decoding.
    rr.re13bDecoding = 0;
    // 3072 is 0x400 + 0x800, both in the optical mask, so it has already passed the optical check;
    // here it also needs capability 0x1000 and a loadable RE13B. The device mode is then replaced
    // by 40 or 8.
    if (mode == 3072) {
        if (!(caps & 0x1000) || !loadRE13B()) return -11;
        rr.re13bDecoding = 1;
        m = deviceOcr && hasOcrCamera() ? 40 : 8;
    }
    scanSet().ReadMode = uint16_t(m);
    return 1;
}

// A default operation of -1 leaves the choice to the caller; a configured one can take its place.
CQ_EXTERN_C CQ_EXPORT int cqOperation(int op) {
    int defop = engineSettings().defaultOperation;
    if (hasOcrCamera()) {
        // Bit 0x1 is dropped with an OCR camera, so a request for 1 is treated as 0 and accepted.
        op &= ~0x1;
        if (defop != -1 && defop != 0 && defop != 128)
            op = defop;
        else if (defop == -1 && op != 0 && op != 128)
            return -18;
    } else if (defop == -1) {
        // Bit 0x40 may accompany any value from 0 to 7: 0x47 passes and 8 is refused. A configured
        // default outside that range is replaced by 0 below instead of being refused.
        int bits = op & ~0x40;
        if (bits < 0 || bits > 7) return -18;
    } else {
        int d = defop;
        int bits = d & ~0x40;
        if (bits < 0 || bits > 7) d = 0;
        op = d;
    }
    scanSet().Operation = uint8_t(op);
    runRecords().touchAndGoMarks[0] = 0;
    runRecords().touchAndGoMarks[1] = 0;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqSetRestartMode(int mode) {
    if (mode < 0 || mode > 5) return -18;
    runRecords().restartMode = mode;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqsHoldMode(int flag) {
    RSet.HoldMode = flag;
    return 1;
}

namespace {
// Maps side 1 to slot 0 and side 4 to slot 2. Any other side gives null, which the three getters
// below turn into 0.
SideRecord* slotForSide(int side) { return side == 1 ? currentSlot(0) : side == 4 ? currentSlot(2) : nullptr; }
} // namespace

CQ_EXTERN_C CQ_EXPORT int cqsGetImageWidth(int side) {
    SideRecord* s = slotForSide(side);
    return s ? s->placedWidth : 0;
}

CQ_EXTERN_C CQ_EXPORT int cqsGetImageHeight(int side) {
    SideRecord* s = slotForSide(side);
    return s ? s->outputHeight : 0;
}

CQ_EXTERN_C CQ_EXPORT intptr_t cqsGetImageAddress(int side) {
    SideRecord* s = slotForSide(side);
    // Hands out the slot's own image pointer as an integer, without copying the pixels.
    return s ? reinterpret_cast<intptr_t>(s->image) : 0;
}

// The mask uses bits 1 and 4 in either image mode. Success is 0 here, not 1, and the width is kept
// in 8 bits, so 256 would be stored as 0.
CQ_EXTERN_C CQ_EXPORT int cqsBlackFrame(int sideMask, int width) {
    if (!sidesReady()) return -1;
    SideRecords& s = sideRecords();
    if ((sideMask & 1) && s.front) s.front->mainDescriptor.FrameWidth = uint8_t(width);
    if ((sideMask & 4) && s.back) s.back->mainDescriptor.FrameWidth = uint8_t(width);
    return 0;
}

namespace {
// The second image of a code: new path 0x400, legacy path the second-image codes 26 and 224.
bool namesSecond(int camera) { return legacyMode() ? (camera == 26 || camera == 224) : (camera & 0x400) != 0; }
} // namespace

CQ_EXTERN_C CQ_EXPORT int cqsQuality(int camera, int quality) {
    if (!sidesReady()) return -1;
    camera = compatibleCode(camera);
    // Compatibility codes 1, 2, 4 and 8 translate to single light bits without 0x400, so in mode 0
    // they address the main image.
    bool second = namesSecond(camera);
    forSelectedSides(camera, [&](SideRecord* r, bool) {
        (second ? r->secondDescriptor : r->mainDescriptor).Quality = uint8_t(quality);
    });
    return 0;
}

CQ_EXTERN_C CQ_EXPORT int cqsImageDirectory(int camera, const char* folder) {
    if (!sidesReady()) return -1;
    if (!folder || strlen(folder) >= size_t(kFolderSize)) { // refused, never cut into another folder
        logPrintf("E\tcqsImageDirectory(): folder of %zu characters refused [%.200s...]", folder ? strlen(folder) : 0,
                  folder ? folder : "");
        return -19;
    }
    camera = compatibleCode(camera);
    forSelectedSides(camera, [&](SideRecord* r, bool) {
        // In mode 0 one call sets both folders of a side. In legacy mode it sets only the image
        // the code names: 26 changes the second folder, 1 the main one.
        if (!legacyMode() || !namesSecond(camera)) copyText(r->mainFolder, sizeof r->mainFolder, folder);
        if (!legacyMode() || namesSecond(camera)) copyText(r->secondFolder, sizeof r->secondFolder, folder);
    });
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqsImageNameFormat(int camera, const char* pattern) {
    if (!sidesReady()) return -1;
    // The order matters: null and over-long patterns are sorted out before nameFormatValid sees
    // the text. Refusing a length equal to the buffer size keeps room for the terminator.
    if (!pattern || strlen(pattern) >= size_t(kPatternSize) || !nameFormatValid(pattern)) {
        if (pattern && strlen(pattern) >= size_t(kPatternSize))
            logPrintf("E\tcqsImageNameFormat(): name pattern of %zu characters refused [%.200s...]", strlen(pattern),
                      pattern);
        else
            logPrintf("E\tcqsImageNameFormat(): name pattern refused [%.200s]", pattern ? pattern : "");
        return -19;
    }
    camera = compatibleCode(camera);
    // Unlike the folder, a pattern goes to one image only, whichever the code names.
    bool second = namesSecond(camera);
    forSelectedSides(camera, [&](SideRecord* r, bool) {
        if (second)
            copyText(r->secondPattern, sizeof r->secondPattern, pattern);
        else
            copyText(r->mainPattern, sizeof r->mainPattern, pattern);
    });
    return 1;
}

// The mask names images directly, independent of the image mode: 1 and 4 the main ones, any bit of
// 26 or 224 the second ones. So 17 (1 + 16) sets both front flags.
CQ_EXTERN_C CQ_EXPORT int cqsAutoFileExtension(int sideMask, int flag) {
    if (!sidesReady()) return -1;
    SideRecords& s = sideRecords();
    if ((sideMask & 1) && s.front) s.front->mainAutoExtension = flag;
    if ((sideMask & 4) && s.back) s.back->mainAutoExtension = flag;
    if ((sideMask & 26) && s.front) s.front->secondAutoExtension = flag;
    if ((sideMask & 224) && s.back) s.back->secondAutoExtension = flag;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqTraceLevel(int bits) {
    setTraceLevel(bits);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqsLastImageSaved(void) { return runRecords().lastImageSaved; }
CQ_EXTERN_C CQ_EXPORT int cqsLastDocumentSaved(void) { return int(runRecords().lastFinished); }

CQ_EXTERN_C CQ_EXPORT int cqReadErrors(void) {
    std::string line = runRecords().codeLine();
    char reject = rejectCharacter();
    int n = 0;
    for (char c : line) n += c == reject;
    return n;
}

CQ_EXTERN_C CQ_EXPORT int cqStampPosition(int position) {
    // Position 0 is accepted even on a device without the stamp capability.
    if (position == 0) {
        RSet.StampPosition = 0;
        return 1;
    }
    if (!(deviceInfo().capabilities & 0x400)) return -11;
    if (position < 14) position = 14;
    // The smallest position, 14, is stored as 2, and 113 as 241, the fraction being dropped.
    double stored = (double(position) - 13) * 2.4167;
    if (stored > 65535) return -18; // the scan parameters hold it in 16 bits
    RSet.StampPosition = int(stored);
    return 1;
}

// Bit 0x8000 addresses the back alone; without it all four thresholds change, so a separate back
// value must be set after the front one. Thresholds are stored inverted: 0x8000 + 55 stores 200
// for the back. A value of 0 only queries, and the result is the previous threshold in the
// caller's scale.
CQ_EXTERN_C CQ_EXPORT int cqsCutThreshold(int value) {
    bool back = value & 0x8000;
    int t = value & ~0x8000;
    if (t < 0 || t > 255) return -18;
    EngineSettings& es = engineSettings();
    int previous = 255 - (back ? es.cutThresholdHB : es.cutThresholdHF);
    if (t == 0) return previous;
    int stored = 255 - t;
    if (back) {
        es.cutThresholdHB = es.cutThresholdVB = stored;
    } else {
        es.cutThresholdHF = es.cutThresholdHB = es.cutThresholdVF = es.cutThresholdVB = stored;
    }
    return previous;
}

// Returns the width in force before the call; 0 reads it without changing it.
CQ_EXTERN_C CQ_EXPORT int cqMinImageWidth(int mm) {
    if (mm < 0 || mm > 220) return -18;
    int previous = RSet.MinImageWidth;
    if (mm != 0) RSet.MinImageWidth = mm;
    return previous;
}

CQ_EXTERN_C CQ_EXPORT int cqPocketCount(int pocket) {
    if (pocket != 0 && pocket != 1) return -18;
    if (linkBusy()) return -11;
    SetupStatus s{};
    if (cqGetStatusSetup(&s) != 1) return -9;
    // The counts for pockets 0 and 1 are entries 6 and 7 of a status freshly read from the device.
    return s.Values[6 + pocket];
}

CQ_EXTERN_C CQ_EXPORT int cqClearBinCount(int which) {
    if (which < 0 || which > 2) return -18;
    if (linkBusy()) return -11;
    SetupStatus s{};
    if (cqGetStatusSetup(&s) != 1) return -9;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqCopyCodeLine(char* buffer) {
    if (!buffer) return -1;
    std::string line = runRecords().codeLine();
    // One byte more than the text is copied for the terminator: a 30-character line writes 31
    // bytes, while the return value is 30.
    size_t n = line.size() < 255 ? line.size() + 1 : 255;
    memcpy(buffer, line.c_str(), n);
    return int(line.size());
}

// Returns the target number if the track clears in time and its negative if not. The target is the
// last started document, or 999999 when none has started or it lies below RSet.DocCounter. A
// negative ms waits equally long but also reports the result through the trackClear callback.
int cqWaitTrackClear(int ms) {
    uint32_t last = linkState().lastStarted;
    int target = (last > 0 && int(last) >= RSet.DocCounter) ? int(last) : 999999;
    int limit = ms < 0 ? -ms : ms;
    int result = -target;
    // Polls every 100 ms, so 2500 allows up to 25 status reads; 0 reads none and returns the
    // negative target.
    for (int waited = 0; waited < limit; waited += 100) {
        int stat = cqGetStatusN();
        // A negative status is not taken as an empty track; polling goes on until the limit.
        if (stat >= 0 && !(stat & DOC_IN_TRACK)) {
            result = target;
            break;
        }
        plat::sleepMs(100);
    }
    if (ms >= 0) return result;
    logTrace(0x1, "I\tcqWaitTrackClear(): Return [%d]", target);
    callbackInt(callbacks().trackClear, result);
    return result;
}

namespace {
unsigned ejectWaitThread(void*) {
    cqWaitTrackClear(-2500);
    return 0;
}
} // namespace

CQ_EXTERN_C CQ_EXPORT int cqEject(void) {
    if (calibEject(4) != 1) {
        logPrintf("E\tcqEject(): Error [%d]", -1);
        reportError(8192);
        return -1;
    }
    // The wait runs on its own thread, so the caller gets 1 at once and learns the outcome from
    // the trackClear callback.
    threadStartUnheld(ejectWaitThread, nullptr);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqEjectWait(void) {
    if (calibEject(4) != 1) {
        logPrintf("E\tcqEjectWait(): Error [%d]", -1);
        reportError(8192);
        return -1;
    }
    // Blocks the caller for the wait and returns its result directly; being positive, 2500
    // triggers no callback.
    return cqWaitTrackClear(2500);
}
