/* Image and scan settings. CameraCode: new image path 0x200 plus a side light (2, 16, 8 front with red,
   green, blue light; 32, 64, 128 back), plus 0x400 for the side's second image; legacy path 1 front,
   4 back, 2/8/16 front second, 32/64/128 back second. */
#ifndef CQIMAGE_H
#define CQIMAGE_H

#include "cqdef.h"

CQ_BEGIN_DECLS

CQ_EXPORT int cqsImageSetup(int camera, int resolution, int format, int flags);
CQ_EXPORT int cqsScanDimensions(int width, int height, int frontOffset, int backOffset);
CQ_EXPORT int cqsScanDimensionsMM(int width, int height, int frontOffset, int backOffset);
CQ_EXPORT int cqsCameraSetup(int brightnessFront, int brightnessBack, int contrastFront, int contrastBack);
CQ_EXPORT int cqsBinarizationSetup(int camera, int method, int parameter);
CQ_EXPORT int cqsSetBinarizationDefaults(int method, int parameter);
CQ_EXPORT int cqsImageWindow(int a, int b, int c, int d, int e, int f, int g);
CQ_EXPORT int cqsImageWindowMM(int a, int b, int c, int d, int e, int f, int g);
CQ_EXPORT int cqOnlineDisplay(int mode);
CQ_EXPORT int cqsOnlineDisplay(int mode);
CQ_EXPORT int bvOcrPositionDecode(int flag);
CQ_EXPORT int cqReadMode(int mode);
CQ_EXPORT int cqOperation(int operation);
CQ_EXPORT int cqSetRestartMode(int mode);
CQ_EXPORT int cqsHoldMode(int flag);
CQ_EXPORT int cqsGetImageWidth(int side);
CQ_EXPORT int cqsGetImageHeight(int side);
CQ_EXPORT intptr_t cqsGetImageAddress(int side);
CQ_EXPORT int cqsBlackFrame(int sideMask, int width);
CQ_EXPORT int cqsQuality(int camera, int quality);
CQ_EXPORT int cqsImageDirectory(int camera, const char* folder);
CQ_EXPORT int cqsImageNameFormat(int camera, const char* pattern);
CQ_EXPORT int cqsAutoFileExtension(int sideMask, int flag);
CQ_EXPORT int cqTraceLevel(int bits);
CQ_EXPORT int cqsLastImageSaved(void);
/* The width or height of a JPEG file: 0 when it cannot be read, -19 for no name, -18 when no reader can
 * be made. */
CQ_EXPORT int cqReadImageWidth(const char* file);
CQ_EXPORT int cqReadImageHeight(const char* file);
CQ_EXPORT int cqsLastDocumentSaved(void);
CQ_EXPORT int cqReadErrors(void);
CQ_EXPORT int cqStampPosition(int position);
CQ_EXPORT int cqsCutThreshold(int threshold);
CQ_EXPORT int cqMinImageWidth(int mm);
CQ_EXPORT int cqPocketCount(int pocket);
CQ_EXPORT int cqClearBinCount(int which);
/* Copies at most 255 characters of the current code line; its length. */
CQ_EXPORT int cqCopyCodeLine(char* buffer);
CQ_EXPORT int cqEject(void);
CQ_EXPORT int cqEjectWait(void);
CQ_EXPORT int bvSetWindow(int enable, int index, const char* name, int xStart, int bottomRow, int width, int height,
                          int format, int gray, int resolution, int flag);

/* Configures a whole job from a settings file (INI, or a document description file): 1, or the code of the
   first refused step (-18 to -29), or the sum of 2, 4, 8 for a refused stamp, read mode, endorsement. */
CQ_EXPORT int cqsConfig(void* window, const char* path);

CQ_END_DECLS

#endif
