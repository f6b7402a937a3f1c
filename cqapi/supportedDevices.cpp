/*
 * Matches USB hardware ids and inquiry texts against fixed tables. An id is compared by its first
 * twelve characters without regard to letter case and yields a vendor code. The two inquiry tests
 * share one bounded, case-sensitive search. Nothing here keeps state.
 */
#include "supportedDevices.h"

#include <cstring>
#include <string_view>
#include <strings.h>

namespace cqapi {
namespace {

struct Vendor {
    const char* id;
    int code;
};

// In table order; the first match wins.
const Vendor kSupportedVendors[6] = {
    {"USB\\Vid_f0c1", 1}, {"USB\\Vid_4c59", 2}, {"USB\\Vid_f0c3", 3},
    {"USB\\Vid_f0c4", 4}, {"USB\\Vid_f0c5", 5}, {"USB\\Vid_f0c6", 6},
};

// The other family's model numbers, searched in this order, and the TORVEN model's.
const char* const kOtherFamilyModels[3] = {"KM310", "KM320", "KM330"};
const char* const kTorvenModel = "TORVEN";

// The search stops at size or at the first zero, so the text needs no terminator. A null text
// contains nothing.
bool contains(const char* text, size_t size, const char* what) {
    if (!text) return false;
    std::string_view t(text, strnlen(text, size));
    return t.find(what) != std::string_view::npos;
}

} // namespace

int supportedVendorCode(const char* hardwareId) {
    // Ids shorter than 12 characters are refused, so a match covers the whole vendor number:
    // "usb\vid_F0C3&..." gives 3, "USB\Vid_f0c" gives 0.
    if (!hardwareId || strnlen(hardwareId, kVendorIdLength) < kVendorIdLength) return 0;
    for (const Vendor& v : kSupportedVendors)
        if (v.code > 0 && strncasecmp(hardwareId, v.id, kVendorIdLength) == 0) return v.code;
    return 0;
}

bool namesOtherFamilyModel(const char* inquiry, size_t size) {
    for (const char* model : kOtherFamilyModels)
        if (contains(inquiry, size, model)) return true;
    return false;
}

bool namesTorvenModel(const char* inquiry, size_t size) {
    return contains(inquiry, size, kTorvenModel);
}

} // namespace cqapi
