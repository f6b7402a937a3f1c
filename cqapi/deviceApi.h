// The device library's API as the front library binds it: every name looked up in a device library, in
// lookup order, with the mark that says how a miss is traced and whether a forwarder calls it, and the
// signature the entry is called with.
//
// Records whose layout belongs to the device library are passed as untyped pointers here; window,
// combo-box and list-box handles as void*.
#pragma once
#include "cqcallbacks.h"
#include "cqdef.h"

// Marks: Plain, Dyn (the miss reads "GetProcAddress(dyn_<name>)"), Quiet (a miss is not traced),
// Stub (looked up, but the front library's export never calls it).
#define CQ_MARK_PLAIN 0
// The marks are bits, so one record can carry several: 5 on cqSetApplicationInstance is Dyn plus
// Stub (1 + 4), and 6 on cqsFrontInkjetString is Quiet plus Stub (2 + 4). Test a mark with a
// bitwise and, not with equality, or the combined records are missed. The list writes the marks as
// bare digits rather than by these names, so changing a value here does not change the records;
// both have to be edited together.
#define CQ_MARK_DYN 1
// Quiet concerns only the trace of a miss, not whether the entry is called: cqSortAndTreatFastSort
// has 2 alone and so is not a stub. Dyn and Quiet do not occur together in the list, since Dyn
// picks the wording of a trace line that Quiet leaves out.
#define CQ_MARK_QUIET 2
// Stub is about the forwarder, not the lookup: the name still takes its place in the lookup order.
// It combines with either trace mark, while 4 alone, as on cqIsCodelineBadge, leaves a miss traced
// in the plain wording. When adding a record to the list below, place it where its lookup belongs,
// keep the argument names in step with the parameters, and end each line but the last with a
// backslash as its final character. A // comment cannot go inside the list, because the joined
// lines would make it swallow the records after it.
#define CQ_MARK_STUB 4

// X(marks, result, name, (parameters), (arguments))
#define CQ_DEVICE_API(X)                                                                                     \
    X(0, int, cqInit, (int target), (target))                                                                \
    X(0, int, cqReadMode, (int mode), (mode))                                                                \
    X(0, int, cqsImageSetup, (int camera, int resolution, int format, int flags),                            \
      (camera, resolution, format, flags))                                                                   \
    X(0, int, cqsImageDirectory, (int camera, const char* folder), (camera, folder))                         \
    X(0, int, cqsImageNameFormat, (int camera, const char* pattern), (camera, pattern))                      \
    X(1, int, cqStart, (void), ())                                                                           \
    X(0, int, cqGetStatus, (void* status), (status))                                                         \
    X(0, int, cqGetStatusDiag, (void* status), (status))                                                     \
    X(0, int, cqGetStatusHardware, (void* status), (status))                                                 \
    X(1, int, cqReset, (int ignored), (ignored))                                                             \
    X(0, int, cqGetLine, (char* line), (line))                                                               \
    X(0, int, cqsInkjetString, (const char* text), (text))                                                   \
    X(2, int, cqSortAndTreatFastSort, (int sort), (sort))                                                    \
    X(0, int, cqWaitDocumentDone, (int document, int ms), (document, ms))                                    \
    X(0, int, cqOperation, (int operation), (operation))                                                     \
    X(0, int, cqDocCount, (void), ())                                                                        \
    X(0, int, cqSetDocCount, (int count), (count))                                                           \
    X(0, int, cqEject, (void), ())                                                                           \
    X(0, int, cqEjectWait, (void), ())                                                                       \
    X(1, void, cqExit, (int code), (code))                                                                   \
    X(0, int, cqLogFile, (const char* path, int limit), (path, limit))                                       \
    X(0, int, cqTraceLevel, (int level), (level))                                                            \
    X(0, int, cqEjectTo, (int pocket), (pocket))                                                             \
    X(0, int, cqsHoldMode, (int mode), (mode))                                                               \
    X(0, int, cqGetLineMode, (int on), (on))                                                                 \
    X(0, int, cqsSetSort, (int sort), (sort))                                                                \
    X(0, int, cqDoubleDetect, (int level), (level))                                                          \
    X(0, int, cqsScanDimensionsMM, (int width, int height, int frontOffset, int backOffset),                 \
      (width, height, frontOffset, backOffset))                                                              \
    X(0, int, cqStop, (void), ())                                                                            \
    X(0, int, cqInquiry, (char* text), (text))                                                               \
    X(1, int, cqInitialized, (void), ())                                                                     \
    X(0, int, cqsCameraSetup,                                                                                \
      (int brightnessFront, int brightnessBack, int contrastFront, int contrastBack),                        \
      (brightnessFront, brightnessBack, contrastFront, contrastBack))                                        \
    X(1, int, cqsBinarizationSetup, (int camera, int method, int parameter), (camera, method, parameter))    \
    X(1, int, cqsQuality, (int camera, int quality), (camera, quality))                                      \
    X(0, int, cqCloseDisplay, (void* window), (window))                                                      \
    X(0, int, cqOnError, (CqIntFn fn), (fn))                                                                 \
    X(1, int, cqOnAllDone, (CqIntFn fn), (fn))                                                               \
    X(0, int, cqOnDocumentDone, (CqDocumentFn fn), (fn))                                                     \
    X(0, int, cqOnCodeLine, (CqCodeLineFn fn), (fn))                                                         \
    X(0, int, cqsConfig, (void* window, const char* file), (window, file))                                   \
    X(0, int, cqStampPosition, (int position), (position))                                                   \
    X(0, const char*, cqGetErrorText, (unsigned int code), (code))                                           \
    X(0, void*, cqOpenChildDisplayExt,                                                                       \
      (int topmost, int x, int y, int width, int height, int zoom, const char* title, int style),            \
      (topmost, x, y, width, height, zoom, title, style))                                                    \
    X(1, int, cqDocPresence, (void), ())                                                                     \
    X(0, void*, cqOpenDisplayExt,                                                                            \
      (int x, int y, int width, int height, int zoom, const char* title, int style),                         \
      (x, y, width, height, zoom, title, style))                                                             \
    X(0, int, cqDisplayFile, (void* window, const char* file, int defaultZoom), (window, file, defaultZoom)) \
    X(1, int, cqRun, (int on), (on))                                                                         \
    X(0, int, cqVersion, (char* text), (text))                                                               \
    X(4, int, cqIsCodelineBadge, (void), ())                                                                 \
    X(4, int, cqModifyDocParams, (const char* text, int flags), (text, flags))                               \
    X(0, int, cqOnWarning, (CqIntFn fn), (fn))                                                               \
    X(0, int, cqOnFeederEmpty, (CqIntFn fn), (fn))                                                           \
    X(4, int, cqsOnlineWindow, (void* window), (window))                                                     \
    X(0, int, cqsOnlineDisplay, (int mode), (mode))                                                          \
    X(0, int, cqGetScanParameters, (void* parameters), (parameters))                                         \
    X(1, int, cqSortAndTreat, (int mode), (mode))                                                            \
    X(6, int, cqsFrontInkjetString, (const char* text), (text))                                              \
    X(1, int, cqSetController, (int controller), (controller))                                               \
    X(1, int, cqStopped, (void), ())                                                                         \
    X(1, int, cqFeederEnabled, (void), ())                                                                   \
    X(1, int, cqGetLineExt, (char* line, char** names), (line, names))                                       \
    X(1, int, cqReadErrors, (void), ())                                                                      \
    X(2, int, cqSortAndTreatFastSortCont, (int sort), (sort))                                                \
    X(1, int, cqSendScanParams, (void), ())                                                                  \
    X(1, int, cqTimeout, (int ms), (ms))                                                                     \
    X(1, int, cqRestartDocument, (void* parameters, int mode), (parameters, mode))                           \
    X(1, int, cqSetGetLineMode, (void), ())                                                                  \
    X(5, void*, cqSetApplicationInstance, (void* instance), (instance))                                      \
    X(1, int, cqSendScanParameters, (void* parameters), (parameters))                                        \
    X(1, int, cqOnlineWindow, (void* window), (window))                                                      \
    X(1, int, cqGetStatusSetup, (void* status), (status))                                                    \
    X(1, int, cqsInkjetStringExt, (const char* text, int style), (text, style))                              \
    X(1, void*, cqOpenDisplay, (int x, int y, int width, int height, int zoom), (x, y, width, height, zoom)) \
    X(1, void*, cqOpenChildDisplay, (int topmost, int x, int y, int width, int height, int zoom),            \
      (topmost, x, y, width, height, zoom))                                                                  \
    X(1, int, cqDisplayCommand, (void* window, int code, intptr_t argument), (window, code, argument))       \
    X(1, int, cqDisplayFileWait, (void* window, const char* file, int defaultZoom, int ms),                  \
      (window, file, defaultZoom, ms))                                                                       \
    X(1, int, cqsDispOnly, (void* window, int side, int width, int height, int x, int y),                    \
      (window, side, width, height, x, y))                                                                   \
    X(4, int, cqsImageWindow, (int camera, int resolution, int format, int x, int y, int width, int height), \
      (camera, resolution, format, x, y, width, height))                                                     \
    X(1, int, cqsImageWindowMM,                                                                              \
      (int camera, int resolution, int format, int x, int y, int width, int height),                         \
      (camera, resolution, format, x, y, width, height))                                                     \
    X(1, int, cqsScanDimensions, (int width, int height, int frontOffset, int backOffset),                   \
      (width, height, frontOffset, backOffset))                                                              \
    X(1, int, cqsBlackFrame, (int sides, int width), (sides, width))                                         \
    X(1, int, cqsWhiteTop, (int sides, int lines), (sides, lines))                                           \
    X(1, int, cqsGetImageWidth, (int side), (side))                                                          \
    X(1, int, cqsGetImageHeight, (int side), (side))                                                         \
    X(1, void*, cqsGetImageAddress, (int side), (side))                                                      \
    X(1, int, cqsLastDocumentSaved, (void), ())                                                              \
    X(1, int, cqsLastImageSaved, (void), ())                                                                 \
    X(1, int, cqsSetBinarizationDefaults, (int method, int parameter), (method, parameter))                  \
    X(1, int, cqReadImageWidth, (const char* file), (file))                                                  \
    X(1, int, cqReadImageHeight, (const char* file), (file))                                                 \
    X(1, int, cqSetPocketMax, (int pocket0, int pocket1), (pocket0, pocket1))                                \
    X(1, int, cqSetDocumentCounter, (int counter, int value), (counter, value))                              \
    X(1, int, cqResetPocketCount, (int pocket, int value), (pocket, value))                                  \
    X(1, int, cqResetInkjetCharacterCount, (void), ())                                                       \
    X(1, int, cqLog, (const char* text), (text))                                                             \
    X(1, int, cqLogLevel, (int level), (level))                                                              \
    X(1, int, cqErrorBeep, (int ignored), (ignored))                                                         \
    X(1, int, cqReminderBeep, (int count), (count))                                                          \
    X(1, int, cqCopyCodeLine, (char* buffer), (buffer))                                                      \
    X(1, int, pixtomm, (int pixels, int dpi), (pixels, dpi))                                                 \
    X(1, int, mmtopix, (int mm, int dpi), (mm, dpi))                                                         \
    X(1, void*, Lmalloc, (size_t size), (size))                                                              \
    X(1, void*, Lrealloc, (void* block, size_t size), (block, size))                                         \
    X(1, int, Lfree, (void* block), (block))                                                                 \
    X(1, int, cqMemConfig, (void), ())                                                                       \
    X(1, int, cqSetMemConfig, (int config), (config))                                                        \
    X(1, int, cqWaitForCalibrateDone, (int seconds), (seconds))                                              \
    X(1, int, cqSaveScanParameters, (void), ())                                                              \
    X(1, int, cqSetTransportSpeed, (int s0, int s1, int s2, int s3), (s0, s1, s2, s3))                       \
    X(1, int, cqSetOCRGain, (int g0, int g1, int g2, int g3), (g0, g1, g2, g3))                              \
    X(1, int, cqOCRSetup, (int a, int b, int c, int d), (a, b, c, d))                                        \
    X(1, int, tellListWin, (void* window), (window))                                                         \
    X(1, int, fillCombo, (void* combo, void* table), (combo, table))                                         \
    X(1, void, ScreenOut, (void* list, const char* text), (list, text))                                      \
    X(1, int, cqCalib, (int type, void* block), (type, block))                                               \
    X(1, int, cqGenCalib, (int subcode, int value, int p3, int p4, int p5), (subcode, value, p3, p4, p5))    \
    X(5, int, cqManuFunc, (int function), (function))                                                        \
    X(5, int, cqReadData, (int offset, int length, int area, void* buffer), (offset, length, area, buffer))  \
    X(5, int, scsiReceive, (void* buffer, int length), (buffer, length))                                     \
    X(5, int, scsiSend, (void* buffer, int length), (buffer, length))                                        \
    X(5, int, readFFW, (const char* file, void* info, void** image), (file, info, image))                    \
    X(5, const char*, getErrorTextFFW, (int code), (code))                                                   \
    X(4, int, progMAIN2, (const char* file, int offset), (file, offset))                                     \
    X(5, int, progBOOT2, (const char* file, int offset), (file, offset))                                     \
    X(5, int, progFPGA2, (const char* file, int offset), (file, offset))                                     \
    X(5, int, progBOOTC2, (const char* file, int offset), (file, offset))                                    \
    X(5, int, progFPGAC2, (const char* file, int offset), (file, offset))                                    \
    X(5, int, progMAIN, (const char* file), (file))                                                          \
    X(5, int, progBOOT, (const char* file), (file))                                                          \
    X(5, int, progFPGA, (const char* file), (file))                                                          \
    X(5, int, LineAveragesFromFile,                                                                          \
      (const char* file, int left, int top, int right, int bottom, void* means, int* count),                 \
      (file, left, top, right, bottom, means, count))                                                        \
    X(5, int, cqHoldCountDown, (int value), (value))                                                         \
    X(1, int, cqsAutoFileExtension, (int sides, int on), (sides, on))                                        \
    X(1, int, cqDownloadSignature, (const char* file), (file))                                               \
    X(1, int, cqModifyTimeout, (int ms), (ms))                                                               \
    X(1, int, cqConfigAPI, (int id, int value), (id, value))                                                 \
    X(5, int, cqGrayScale, (int value), (value))                                                             \
    X(5, int, cqPerformances, (int what, int value), (what, value))                                          \
    X(1, int, cqOnImageScanned, (int camera, CqImageFn fn), (camera, fn))                                    \
    X(0, int, cqOnRawImage, (int camera, CqImageFn fn), (camera, fn))                                        \
    X(0, int, cqOnBinaryImage, (int camera, CqImageFn fn), (camera, fn))                                     \
    X(0, int, cqOnImageStored, (int camera, CqImageFn fn), (camera, fn))                                     \
    X(4, int, cqOnDiagWarning, (CqIntFn fn), (fn))                                                           \
    X(0, int, cqOnCodeLineVB, (CqCodeLineVBFn fn), (fn))                                                     \
    X(0, int, cqOnCodeLineBadgeVB, (CqCodeLineBadgeVBFn fn), (fn))                                           \
    X(0, int, cqOnCodeLineSpecial, (CqIntFn fn), (fn))                                                       \
    X(0, int, cqOnDocStarted, (CqIntFn fn), (fn))                                                            \
    X(0, int, cqOnTrackClear, (CqIntFn fn), (fn))                                                            \
    X(0, int, cqOnReadyToStart, (CqIntFn fn), (fn))                                                          \
    X(0, int, cqOnSortCriteria, (int camera, void* fn), (camera, fn))                                        \
    X(0, void*, cqGetActiveWindow, (void), ())                                                               \
    X(0, const char*, cqGetDisplayedImage, (void), ())                                                       \
    X(0, int, cqMinImageWidth, (int mm), (mm))                                                               \
    X(0, int, cqOnlineDisplay, (int mode), (mode))                                                           \
    X(0, int, cqPocketCount, (int pocket), (pocket))                                                         \
    X(0, int, cqsCutThreshold, (int threshold), (threshold))                                                 \
    X(0, void*, cqOnLButtonDown, (void* fn), (fn))                                                           \
    X(0, void*, cqOnRButtonDown, (void* fn), (fn))                                                           \
    X(0, int, SendIDCode, (const char* text), (text))                                                        \
    X(0, int, cqIsWindow, (void* window), (window))                                                          \
    X(0, int, cqGetImageLengthMM, (int side), (side))                                                        \
    X(0, int, cqSetDoubleThreshold, (int threshold), (threshold))                                            \
    X(0, void*, cqOnDisplayedFileChanged, (void* fn), (fn))

// Exports of the front library that no device library is asked for: they answer 0 without calling.
// X(result, name, (parameters))
#define CQ_FRONT_ONLY_API(X)                                                                                 \
    X(int, cqCameraCalibrate, (void))                                                                        \
    X(int, cqInitKEL, (const char* file))                                                                    \
    X(int, cqSetupKEL, (void))                                                                               \
    X(int, cqGetResultsKEL, (void* results))                                                                 \
    X(int, cqFreeResultsKEL, (void* results))                                                                \
    X(int, cqRecoFileKEL, (int mode, const char* file))                                                      \
    X(int, cqInitForTest, (int mode))                                                                        \
    X(int, cqsImageSetup2,                                                                                   \
      (int camera, int resolution, int format, int flags, int x, int y, int width, int height))

// Strips the parentheses from a parameter or argument field when written directly before it. The
// lists need those parentheses, since otherwise each comma inside a field would start a new
// argument of X. For cqsQuality the field (int camera, int quality) becomes int camera, int
// quality, and (camera, quality) becomes camera, quality. An entry without parameters has (void)
// and (), which become void and nothing at all, so a comma written next to the empty result would
// be left dangling. A use that wants the parentheses, such as a declaration of name followed by
// its parameters, can take the field as it stands.
#define CQ_UNPAREN(...) __VA_ARGS__
