// The forwarders of the common form.
#include "forward.h"
#include "frontExports.h"

using namespace cqapi;
using E = cqapi::EntryId;

// Exports a flat C interface in which each function hands its call to the forward template and
// returns the result, keeping no state here. The EntryId in angle brackets selects the target. The
// first argument is a value of the export's return type, 0 for int and nullptr for void*; next
// comes a braced list of labelled values, then the real arguments in declared order. The list and
// the arguments are independent, so a changed parameter has to be followed up in both, and some
// parameters are passed on without a label.
CQ_EXTERN_C CQ_EXPORT int cqStop(void) {
    return forward<E::cqStop>(0, {});
}
// The list is built before forward is entered, so txt is handed the buffer's address as it stands
// before the call.
CQ_EXTERN_C CQ_EXPORT int cqInquiry(char* text) {
    return forward<E::cqInquiry>(0, {txt("RC ebuf", text)}, text);
}
// The prefix, PC here and RC in cqInquiry, is part of the literal and differs between exports, so
// it cannot be derived from the signature.
CQ_EXTERN_C CQ_EXPORT int cqVersion(char* text) {
    return forward<E::cqVersion>(0, {txt("PC vstring", text)}, text);
}
CQ_EXTERN_C CQ_EXPORT int cqTraceLevel(int level) {
    return forward<E::cqTraceLevel>(0, {num("PC level", level)}, level);
}
// The empty braces must stay even without parameters, because they fill the second place in
// forward's argument list.
CQ_EXTERN_C CQ_EXPORT int cqInitialized(void) {
    return forward<E::cqInitialized>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqSetController(int controller) {
    return forward<E::cqSetController>(0, {num("PC cont", controller)}, controller);
}
CQ_EXTERN_C CQ_EXPORT int cqStopped(void) {
    return forward<E::cqStopped>(0, {});
}
// The int is not reduced to 0 or 1 here: a 2 is labelled and passed on as 2.
CQ_EXTERN_C CQ_EXPORT int cqRun(int on) {
    return forward<E::cqRun>(0, {num("RC irun", on)}, on);
}
CQ_EXTERN_C CQ_EXPORT int cqFeederEnabled(void) {
    return forward<E::cqFeederEnabled>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqGetLine(char* line) {
    return forward<E::cqGetLine>(0, {txt("RC gline", line)}, line);
}
// Only line is labelled; names is passed on without appearing in the list.
CQ_EXTERN_C CQ_EXPORT int cqGetLineExt(char* line, char** names) {
    return forward<E::cqGetLineExt>(0, {txt("RC gline", line)}, line, names);
}
CQ_EXTERN_C CQ_EXPORT int cqReadMode(int mode) {
    return forward<E::cqReadMode>(0, {num("RC imode", mode)}, mode);
}
CQ_EXTERN_C CQ_EXPORT int cqReadErrors(void) {
    return forward<E::cqReadErrors>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqOperation(int operation) {
    return forward<E::cqOperation>(0, {num("RC op", operation)}, operation);
}
// mode reaches the target although the list is empty, so the label list does not show what was
// passed.
CQ_EXTERN_C CQ_EXPORT int cqSortAndTreat(int mode) {
    return forward<E::cqSortAndTreat>(0, {}, mode);
}
CQ_EXTERN_C CQ_EXPORT int cqSendScanParams(void) {
    return forward<E::cqSendScanParams>(0, {});
}
// For document 7 and 500 ms the list holds i1 = 7 and i2 = 500. Both are plain ints, so keep their
// order the same in the list and in the call.
CQ_EXTERN_C CQ_EXPORT int cqWaitDocumentDone(int document, int ms) {
    return forward<E::cqWaitDocumentDone>(0, {num("RC i1", document), num("RC i2", ms)}, document, ms);
}
CQ_EXTERN_C CQ_EXPORT int cqTimeout(int ms) {
    return forward<E::cqTimeout>(0, {num("RC t", ms)}, ms);
}
CQ_EXTERN_C CQ_EXPORT int cqDoubleDetect(int level) {
    return forward<E::cqDoubleDetect>(0, {num("RC d", level)}, level);
}
// Neither the block nor mode is labelled; both are still passed on.
CQ_EXTERN_C CQ_EXPORT int cqRestartDocument(void* parameters, int mode) {
    return forward<E::cqRestartDocument>(0, {}, parameters, mode);
}
// A void pointer carries no type or size, so nothing here can check that the caller's block has
// the layout the target expects.
CQ_EXTERN_C CQ_EXPORT int cqGetScanParameters(void* parameters) {
    return forward<E::cqGetScanParameters>(0, {}, parameters);
}
CQ_EXTERN_C CQ_EXPORT int cqSendScanParameters(void* parameters) {
    return forward<E::cqSendScanParameters>(0, {}, parameters);
}
// num is given a pointer here and an int elsewhere, so a change to it has to keep accepting both.
CQ_EXTERN_C CQ_EXPORT int cqOnlineWindow(void* window) {
    return forward<E::cqOnlineWindow>(0, {num("PC w", window)}, window);
}
CQ_EXTERN_C CQ_EXPORT int cqDocCount(void) {
    return forward<E::cqDocCount>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqSetDocCount(int count) {
    return forward<E::cqSetDocCount>(0, {num("RC dc", count)}, count);
}
// Despite its name, the parameter is labelled and passed on like the others.
CQ_EXTERN_C CQ_EXPORT int cqReset(int ignored) {
    return forward<E::cqReset>(0, {num("RC rs", ignored)}, ignored);
}
CQ_EXTERN_C CQ_EXPORT int cqEject(void) {
    return forward<E::cqEject>(0, {});
}
// The pocket number is not range checked here; a negative one is handed on unchanged.
CQ_EXTERN_C CQ_EXPORT int cqEjectTo(int pocket) {
    return forward<E::cqEjectTo>(0, {num("RC rj", pocket)}, pocket);
}
CQ_EXTERN_C CQ_EXPORT int cqEjectWait(void) {
    return forward<E::cqEjectWait>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqDocPresence(void) {
    return forward<E::cqDocPresence>(0, {});
}
// The four status exports share one signature and one body, so the EntryId is all that tells them
// apart; take care when copying one.
CQ_EXTERN_C CQ_EXPORT int cqGetStatus(void* status) {
    return forward<E::cqGetStatus>(0, {}, status);
}
CQ_EXTERN_C CQ_EXPORT int cqGetStatusDiag(void* status) {
    return forward<E::cqGetStatusDiag>(0, {}, status);
}
CQ_EXTERN_C CQ_EXPORT int cqGetStatusHardware(void* status) {
    return forward<E::cqGetStatusHardware>(0, {}, status);
}
CQ_EXTERN_C CQ_EXPORT int cqGetStatusSetup(void* status) {
    return forward<E::cqGetStatusSetup>(0, {}, status);
}
CQ_EXTERN_C CQ_EXPORT int cqsInkjetString(const char* text) {
    return forward<E::cqsInkjetString>(0, {txt("PC ch", text)}, text);
}
// Unlike cqGetLineExt, this extended form labels its additional parameter as well.
CQ_EXTERN_C CQ_EXPORT int cqsInkjetStringExt(const char* text, int style) {
    return forward<E::cqsInkjetStringExt>(0, {txt("PC ch", text), num("PC style", style)}, text, style);
}
CQ_EXTERN_C CQ_EXPORT int cqsHoldMode(int mode) {
    return forward<E::cqsHoldMode>(0, {num("RC hmode", mode)}, mode);
}
// One letter apart from cqOnlineDisplay, which has its own EntryId and goes through
// forwardSilently; the two names are not interchangeable.
CQ_EXTERN_C CQ_EXPORT int cqsOnlineDisplay(int mode) {
    return forward<E::cqsOnlineDisplay>(0, {num("RC ondisp", mode)}, mode);
}
// The first argument is nullptr to suit the pointer result. The labels i1 to i5 follow the
// parameters, so a call with 10, 20, 640, 480, 1 lists i3 = 640 and i5 = 1.
CQ_EXTERN_C CQ_EXPORT void* cqOpenDisplay(int x, int y, int width, int height, int zoom) {
    return forward<E::cqOpenDisplay>(
        nullptr,
        {num("RC i1", x), num("RC i2", y), num("RC i3", width), num("RC i4", height), num("RC i5", zoom)}, x,
        y, width, height, zoom);
}
// The list puts the title between height and zoom, while the call passes it after zoom. Text has
// its own label, c1, so zoom remains i5 and style becomes i6; do not use the list's order as a
// guide to the arguments.
CQ_EXTERN_C CQ_EXPORT void* cqOpenDisplayExt(int x, int y, int width, int height, int zoom, const char* title,
                                             int style) {
    return forward<E::cqOpenDisplayExt>(nullptr,
                                        {num("RC i1", x), num("RC i2", y), num("RC i3", width),
                                         num("RC i4", height), txt("RC c1", title), num("RC i5", zoom),
                                         num("RC i6", style)},
                                        x, y, width, height, zoom, title, style);
}
// topmost is an int but is labelled h1, outside the i series, which keeps x at i1 and zoom at i5
// as in cqOpenDisplay.
CQ_EXTERN_C CQ_EXPORT void* cqOpenChildDisplay(int topmost, int x, int y, int width, int height, int zoom) {
    return forward<E::cqOpenChildDisplay>(nullptr,
                                          {num("RC h1", topmost), num("RC i1", x), num("RC i2", y),
                                           num("RC i3", width), num("RC i4", height), num("RC i5", zoom)},
                                          topmost, x, y, width, height, zoom);
}
// Here the title follows zoom in the list as well, so list and call run in the same order, unlike
// in cqOpenDisplayExt.
CQ_EXTERN_C CQ_EXPORT void* cqOpenChildDisplayExt(int topmost, int x, int y, int width, int height, int zoom,
                                                  const char* title, int style) {
    return forward<E::cqOpenChildDisplayExt>(nullptr,
                                             {num("RC h1", topmost), num("RC i1", x), num("RC i2", y),
                                              num("RC i3", width), num("RC i4", height), num("RC i5", zoom),
                                              txt("RC c1", title), num("RC i6", style)},
                                             topmost, x, y, width, height, zoom, title, style);
}
// The window pointer is not tested here, so a null one is passed on too.
CQ_EXTERN_C CQ_EXPORT int cqCloseDisplay(void* window) {
    return forward<E::cqCloseDisplay>(0, {num("RC hwin", window)}, window);
}
// argument is as wide as a pointer, so it can carry a number or an address; narrowing it to int
// would cut addresses on 64-bit systems.
CQ_EXTERN_C CQ_EXPORT int cqDisplayCommand(void* window, int code, intptr_t argument) {
    return forward<E::cqDisplayCommand>(
        0, {num("RC hwin", window), num("RC i1", code), num("RC l1", argument)}, window, code, argument);
}
CQ_EXTERN_C CQ_EXPORT int cqDisplayFile(void* window, const char* file, int defaultZoom) {
    return forward<E::cqDisplayFile>(0,
                                     {num("RC hwin", window), txt("RC c1", file), num("RC i1", defaultZoom)},
                                     window, file, defaultZoom);
}
// Same order as cqDisplayFile with ms added at the end, which leaves defaultZoom at i1 and makes
// ms i2.
CQ_EXTERN_C CQ_EXPORT int cqDisplayFileWait(void* window, const char* file, int defaultZoom, int ms) {
    return forward<E::cqDisplayFileWait>(
        0, {num("RC hwin", window), txt("RC c1", file), num("RC i1", defaultZoom), num("RC i2", ms)}, window,
        file, defaultZoom, ms);
}
// Size comes before position here, the reverse of cqOpenDisplay: side 0, 640 by 480 at 10, 20
// lists i2 = 640, i3 = 480, i4 = 10 and i5 = 20.
CQ_EXTERN_C CQ_EXPORT int cqsDispOnly(void* window, int side, int width, int height, int x, int y) {
    return forward<E::cqsDispOnly>(0,
                                   {num("RC hwin", window), num("RC i1", side), num("RC i2", width),
                                    num("RC i3", height), num("RC i4", x), num("RC i5", y)},
                                   window, side, width, height, x, y);
}
// Front precedes back within each pair, and brightness precedes contrast: 10, 20, 30, 40 are
// listed as bf = 10, bb = 20, cf = 30, cb = 40. With four ints in a row, a swap would still
// compile.
CQ_EXTERN_C CQ_EXPORT int cqsCameraSetup(int brightnessFront, int brightnessBack, int contrastFront,
                                         int contrastBack) {
    return forward<E::cqsCameraSetup>(0,
                                      {num("PC bf", brightnessFront), num("PC bb", brightnessBack),
                                       num("PC cf", contrastFront), num("PC cb", contrastBack)},
                                      brightnessFront, brightnessBack, contrastFront, contrastBack);
}
CQ_EXTERN_C CQ_EXPORT int cqsScanDimensions(int width, int height, int frontOffset, int backOffset) {
    return forward<E::cqsScanDimensions>(0,
                                         {num("PC width", width), num("PC height", height),
                                          num("PC foff", frontOffset), num("PC boff", backOffset)},
                                         width, height, frontOffset, backOffset);
}
// No unit is converted here: a width of 210 is passed on as 210, and the labels equal those of
// cqsScanDimensions, so only the EntryId separates the two.
CQ_EXTERN_C CQ_EXPORT int cqsScanDimensionsMM(int width, int height, int frontOffset, int backOffset) {
    return forward<E::cqsScanDimensionsMM>(0,
                                           {num("PC width", width), num("PC height", height),
                                            num("PC foff", frontOffset), num("PC boff", backOffset)},
                                           width, height, frontOffset, backOffset);
}
CQ_EXTERN_C CQ_EXPORT int cqsSetSort(int sort) {
    return forward<E::cqsSetSort>(0, {num("PC n", sort)}, sort);
}
// The label w stands for sides and n for width, so w must not be read as the width.
CQ_EXTERN_C CQ_EXPORT int cqsBlackFrame(int sides, int width) {
    return forward<E::cqsBlackFrame>(0, {num("PC w", sides), num("PC n", width)}, sides, width);
}
CQ_EXTERN_C CQ_EXPORT int cqsWhiteTop(int sides, int lines) {
    return forward<E::cqsWhiteTop>(0, {num("PC w", sides), num("PC n", lines)}, sides, lines);
}
// The gimg label is shared with cqsGetImageHeight and cqGetImageLengthMM; the label alone does not
// say which of them was called.
CQ_EXTERN_C CQ_EXPORT int cqsGetImageWidth(int side) {
    return forward<E::cqsGetImageWidth>(0, {num("RC gimg", side)}, side);
}
CQ_EXTERN_C CQ_EXPORT int cqsGetImageHeight(int side) {
    return forward<E::cqsGetImageHeight>(0, {num("RC gimg", side)}, side);
}
CQ_EXTERN_C CQ_EXPORT int cqGetImageLengthMM(int side) {
    return forward<E::cqGetImageLengthMM>(0, {num("RC gimg", side)}, side);
}
CQ_EXTERN_C CQ_EXPORT int cqsLastDocumentSaved(void) {
    return forward<E::cqsLastDocumentSaved>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqsLastImageSaved(void) {
    return forward<E::cqsLastImageSaved>(0, {});
}
// Both values are passed on as given; no pairing of method and parameter is checked here.
CQ_EXTERN_C CQ_EXPORT int cqsSetBinarizationDefaults(int method, int parameter) {
    return forward<E::cqsSetBinarizationDefaults>(0, {num("RC b1", method), num("RC b2", parameter)}, method,
                                                  parameter);
}
// The file is named, not opened, at this level, and cqReadImageHeight uses the same rimg label for
// its own file.
CQ_EXTERN_C CQ_EXPORT int cqReadImageWidth(const char* file) {
    return forward<E::cqReadImageWidth>(0, {txt("RC rimg", file)}, file);
}
CQ_EXTERN_C CQ_EXPORT int cqReadImageHeight(const char* file) {
    return forward<E::cqReadImageHeight>(0, {txt("RC rimg", file)}, file);
}
// The numbering starts at the second label: pocket0 is listed as p and pocket1 as p1.
CQ_EXTERN_C CQ_EXPORT int cqSetPocketMax(int pocket0, int pocket1) {
    return forward<E::cqSetPocketMax>(0, {num("RC p", pocket0), num("RC p1", pocket1)}, pocket0, pocket1);
}
CQ_EXTERN_C CQ_EXPORT int cqSetDocumentCounter(int counter, int value) {
    return forward<E::cqSetDocumentCounter>(0, {num("RC cont", counter), num("RC cont1", value)}, counter,
                                            value);
}
// Its labels, cont and cont1, are those of cqSetDocumentCounter, though the first value is a
// pocket here and a counter there.
CQ_EXTERN_C CQ_EXPORT int cqResetPocketCount(int pocket, int value) {
    return forward<E::cqResetPocketCount>(0, {num("RC cont", pocket), num("RC cont1", value)}, pocket, value);
}
CQ_EXTERN_C CQ_EXPORT int cqSetDoubleThreshold(int threshold) {
    return forward<E::cqSetDoubleThreshold>(0, {num("RC thres", threshold)}, threshold);
}
CQ_EXTERN_C CQ_EXPORT int cqResetInkjetCharacterCount(void) {
    return forward<E::cqResetInkjetCharacterCount>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqStampPosition(int position) {
    return forward<E::cqStampPosition>(0, {num("RC st", position)}, position);
}
// Nothing is computed here, and a dpi of 0 is passed on like other values.
CQ_EXTERN_C CQ_EXPORT int pixtomm(int pixels, int dpi) {
    return forward<E::pixtomm>(0, {num("RC px1", pixels), num("RC px2", dpi)}, pixels, dpi);
}
// px1 holds millimetres here but pixels in pixtomm, while px2 is the resolution in both.
CQ_EXTERN_C CQ_EXPORT int mmtopix(int mm, int dpi) {
    return forward<E::mmtopix>(0, {num("RC px1", mm), num("RC px2", dpi)}, mm, dpi);
}
CQ_EXTERN_C CQ_EXPORT int cqMemConfig(void) {
    return forward<E::cqMemConfig>(0, {});
}
CQ_EXTERN_C CQ_EXPORT int cqSetMemConfig(int config) {
    return forward<E::cqSetMemConfig>(0, {num("RC p", config)}, config);
}
// The number is not scaled here, although this parameter is named in seconds and those of
// cqTimeout and cqWaitDocumentDone in ms.
CQ_EXTERN_C CQ_EXPORT int cqWaitForCalibrateDone(int seconds) {
    return forward<E::cqWaitForCalibrateDone>(0, {num("RC p", seconds)}, seconds);
}
CQ_EXTERN_C CQ_EXPORT int cqSaveScanParameters(void) {
    return forward<E::cqSaveScanParameters>(0, {});
}
// Labels trail the position by one: 1, 2, 3, 4 are listed as p = 1, p1 = 2, p2 = 3, p3 = 4.
CQ_EXTERN_C CQ_EXPORT int cqSetTransportSpeed(int s0, int s1, int s2, int s3) {
    return forward<E::cqSetTransportSpeed>(
        0, {num("RC p", s0), num("RC p1", s1), num("RC p2", s2), num("RC p3", s3)}, s0, s1, s2, s3);
}
// Uses the same four labels as cqSetTransportSpeed, so the EntryId has to tell gains from speeds.
CQ_EXTERN_C CQ_EXPORT int cqSetOCRGain(int g0, int g1, int g2, int g3) {
    return forward<E::cqSetOCRGain>(
        0, {num("RC p", g0), num("RC p1", g1), num("RC p2", g2), num("RC p3", g3)}, g0, g1, g2, g3);
}
CQ_EXTERN_C CQ_EXPORT int tellListWin(void* window) {
    return forward<E::tellListWin>(0, {num("RC lwin", window)}, window);
}
// Only combo is labelled; table is passed on unlabelled.
CQ_EXTERN_C CQ_EXPORT int fillCombo(void* combo, void* table) {
    return forward<E::fillCombo>(0, {num("RC lcom", combo)}, combo, table);
}
// The type is labelled but the block is not, so a list entry for ical says nothing about the
// block's contents.
CQ_EXTERN_C CQ_EXPORT int cqCalib(int type, void* block) {
    return forward<E::cqCalib>(0, {num("RC ical", type)}, type, block);
}
// Here the labels start at p1, not p, so label and position agree: subcode is p1 and the parameter
// p5 is p5.
CQ_EXTERN_C CQ_EXPORT int cqGenCalib(int subcode, int value, int p3, int p4, int p5) {
    return forward<E::cqGenCalib>(
        0, {num("RC p1", subcode), num("RC p2", value), num("RC p3", p3), num("RC p4", p4), num("RC p5", p5)},
        subcode, value, p3, p4, p5);
}
CQ_EXTERN_C CQ_EXPORT int cqsAutoFileExtension(int sides, int on) {
    return forward<E::cqsAutoFileExtension>(0, {num("RC p1", sides), num("RC p2", on)}, sides, on);
}
CQ_EXTERN_C CQ_EXPORT int cqDownloadSignature(const char* file) {
    return forward<E::cqDownloadSignature>(0, {txt("RC sig", file)}, file);
}
CQ_EXTERN_C CQ_EXPORT int cqModifyTimeout(int ms) {
    return forward<E::cqModifyTimeout>(0, {num("RC p1", ms)}, ms);
}
// Neither id nor value is interpreted here, so a new id needs no change in this function.
CQ_EXTERN_C CQ_EXPORT int cqConfigAPI(int id, int value) {
    return forward<E::cqConfigAPI>(0, {num("RC p1", id), num("RC p2", value)}, id, value);
}
// The window's label is himg here, not hwin as in the display exports.
CQ_EXTERN_C CQ_EXPORT int cqsConfig(void* window, const char* file) {
    return forward<E::cqsConfig>(0, {num("RC himg", window), txt("RC dfile", file)}, window, file);
}
