/*
 * Turns an image descriptor into a file. save builds the path and checks it, the format and the
 * data size, then takes the file-write mutex and calls saveLocked, which creates the file, has
 * writeImage fill it and commits it. The internal results separate a header failure from a content
 * failure for the log; the caller gets CQE_FILE_WRITE for both. Exceptions end in cqsiSave, which
 * is noexcept.
 */
#include "imageSave.h"
#include "bmpWriter.h"
#include "imageFile.h"
#include "imageNaming.h"
#include "sideRecord.h"
#include "tiffWriter.h"
#include "traceLog.h"
#include "utilities.h"

#include "cqerrors.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Internal results of one file.
constexpr int kWritten = 1;
// writeImage passes the BMP writer's result on unchanged, so that writer has to keep to these same
// values.
constexpr int kHeaderNotWritten = -1;
constexpr int kContentNotWritten = -2;

// Bytes of image data the format's file takes from Data.
uint64_t dataBytes(const ImageDescriptor& d) {
    switch (d.Format) {
    case CQ_FORMAT_BMP:
    case CQ_FORMAT_TIFF_GREY:
        // Multiplied in 64 bits: 70000 x 70000 is 4900000000, which would wrap in 32 bits to a
        // smaller count and could pass the size check in save.
        return uint64_t(d.Width) * d.Height;
    case CQ_FORMAT_TIFF_BITONAL:
        return tiffStripBytes(TiffKind::Bitonal, d.Width, d.Height);
    default: // RAW, G4, JPEG: the data as it stands
        return d.Size;
    }
}

int writeImage(ImageFile& file, const ImageDescriptor& d) {
    const uint8_t* data = d.Data;
    switch (d.Format) {
    case CQ_FORMAT_BMP:
        return writeBmpGrey(file, data, d.Width, d.Height);
    case CQ_FORMAT_TIFF_GREY:
        if (writeTiffHeaderGrey(file, d.Width, d.Height, d.ResolutionX) != 1) return kHeaderNotWritten;
        break;
    case CQ_FORMAT_TIFF_G4:
        // The G4 header also takes Size, since the length of compressed data does not follow from
        // width and height.
        if (writeTiffHeaderG4(file, d.Width, d.Height, d.Size, d.ResolutionX) != 1) return kHeaderNotWritten;
        break;
    case CQ_FORMAT_TIFF_BITONAL:
        if (writeTiffHeaderBitonal(file, d.Width, d.Height, d.ResolutionX) != 1) return kHeaderNotWritten;
        break;
    default: // RAW and JPEG: the bytes alone
        break;
    }
    return file.write(data, size_t(dataBytes(d))) ? kWritten : kContentNotWritten;
}

int saveLocked(ImageDescriptor& d, const std::string& path) {
    const int side = d.SideCode, document = int(d.DocNumber);
    if (d.Format != CQ_FORMAT_JPEG)
        logTrace(0x8, "    %2d(%04d) Win Writing BMP or TIFF ...", side, document);
    ImageFile file;
    int result;
    if (!file.create(path)) {
        logPrintf("E\tcqsiSave(): %s [%s]", std::strerror(errno), path.c_str());
        // A BMP that cannot be created counts as its header not written.
        result = d.Format == CQ_FORMAT_BMP ? kHeaderNotWritten : kContentNotWritten;
    } else {
        // Cleared so that a failure which sets no errno is not logged with the reason of some
        // earlier call.
        errno = 0;
        result = writeImage(file, d);
        if (result == kWritten && !file.commit()) result = kContentNotWritten;
        if (result != kWritten && errno)
            logPrintf("E\tcqsiSave(): %s [%s]", std::strerror(errno), path.c_str());
        // Removes the temporary file after a failure; after a successful commit nothing is open
        // and this does nothing.
        file.discard();
    }
    if (result == kHeaderNotWritten) {
        logPrintf("E\tcqsiSave(): Error writing Header [%s]", path.c_str());
        return CQE_FILE_WRITE;
    }
    if (result == kContentNotWritten) {
        logPrintf("E\tcqsiSave(): Error writing File Content [%s]", path.c_str());
        return CQE_FILE_WRITE;
    }
    return 1;
}

int save(ImageDescriptor* descriptor, const char* extension) {
    if (!descriptor) {
        logPrintf("E\tcqsiSave(): no image descriptor");
        return CQE_FILE_WRITE;
    }
    ImageDescriptor& d = *descriptor;
    const int side = d.SideCode, document = int(d.DocNumber);
    const bool withExtension = extension && *extension;
    const std::string path = imagePath(d.Folder, d.NamePattern, extension, withExtension, long(d.DocNumber));
    if (path.empty()) {
        logPrintf("E\tcqsiSave(): %2d(%04d) name pattern refused [%s]", side, document,
                  d.NamePattern ? d.NamePattern : "");
        return CQE_FILE_WRITE;
    }
    // The limit includes the terminating null, which is what lets the copy below take size() + 1
    // bytes.
    if (path.size() >= size_t(kPathSize)) {
        logPrintf("E\tcqsiSave(): %2d(%04d) path of %zu characters refused [%.200s...]", side, document,
                  path.size(), path.c_str());
        return CQE_FILE_WRITE;
    }
    // Filled in before the format and data checks, so the caller finds the path here even when
    // those refuse the image.
    if (d.Path) std::memcpy(d.Path, path.c_str(), path.size() + 1);
    if (d.Format < CQ_FORMAT_RAW || d.Format > CQ_FORMAT_TIFF_BITONAL) {
        logPrintf("E\tcqsiSave(): %2d(%04d) format %d has no file [%s]", side, document, int(d.Format),
                  path.c_str());
        return CQE_FILE_WRITE;
    }
    const uint64_t bytes = dataBytes(d);
    // Guards the read past the end of Data: a grey picture of 800 x 100 needs 80000 bytes and is
    // refused with a Size of 79999. For formats that take Size as it stands, only a missing or
    // empty image can fail here.
    if (!d.Data || bytes == 0 || bytes > d.Size) {
        logPrintf("E\tcqsiSave(): %2d(%04d) format %d, image %u x %u in %u bytes refused [%s]", side,
                  document, int(d.Format), unsigned(d.Width), unsigned(d.Height), unsigned(d.Size),
                  path.c_str());
        logPrintf("E\tcqsiSave(): Error writing File Content [%s]", path.c_str());
        return CQE_FILE_WRITE;
    }
    // Taken after the checks, so a refused image does not wait, and held until the file is
    // committed or discarded.
    std::lock_guard lock(getFileMutex());
    return saveLocked(d, path);
}

} // namespace

int cqsiSave(ImageDescriptor* descriptor, const char* extension) noexcept {
    try {
        return save(descriptor, extension);
    } catch (...) {
        logPrintf("E\tcqsiSave(): failed");
        return CQE_FILE_WRITE;
    }
}
