/*
 * Builds image file paths from a folder, a number pattern and an extension; the display-side
 * lookup picks these from a side record and passes them on.
 */
#include "imageNaming.h"
#include "nameFormat.h"
#include "sideRecord.h"

#include "plat/path.h"

std::string imagePath(const char* folder, const char* pattern, const char* extension, bool autoExtension,
                      long document) {
    std::optional<std::string> name = nameFormat(pattern ? pattern : "", document);
    if (!name) return {};
    std::string file = *name;
    // A null extension still adds the dot.
    if (autoExtension) file += std::string(".") + (extension ? extension : "");
    return plat::path::join(folder ? folder : "", file);
}

std::string imageFileName(int side, long document) {
    if (side == 99) side = 0;
    if (side < 0 || side > 5) return {};
    const int ids[3] = {kSideFront, kSideFrontGreen, kSideBack};
    // Side 5 gives 5 % 3 = 2, the back record, and being 3 or more, its second image.
    const SideRecord* r = sideRecordById(ids[side % 3]);
    if (!r) return {};
    if (side < 3) return imagePath(r->mainFolder, r->mainPattern, r->mainExtension, r->mainAutoExtension, document);
    return imagePath(r->secondFolder, r->secondPattern, r->secondExtension, r->secondAutoExtension, document);
}
