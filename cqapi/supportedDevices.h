// The scanners the front library knows: the supported USB vendors and the model numbers it looks for in
// the inquiry text.
#pragma once
#include <cstddef>

namespace cqapi {

constexpr size_t kVendorIdLength = 12; // "USB\Vid_" and four hexadecimal digits

// The positive code of the vendor whose id the first 12 characters of hardwareId carry (any letter
// case), or 0.
int supportedVendorCode(const char* hardwareId);

// Whether the inquiry text names a model of the other family, or the TORVEN model.
bool namesOtherFamilyModel(const char* inquiry, size_t size);
bool namesTorvenModel(const char* inquiry, size_t size);

} // namespace cqapi
