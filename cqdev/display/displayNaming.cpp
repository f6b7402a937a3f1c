/*
 * Applies the naming rule of the side records in both directions: from a display side to the
 * folder or wildcard path of its files, and from a file's path back to its document number.
 * sideFields picks the record and its main or second set of fields for the first direction. The
 * number search goes through the main fields of the records itself and leaves the digits to
 * readNumber.
 */
#include "displayNaming.h"

#include "plat/path.h"

#include <cstring>

namespace {

// The pointers are borrowed from the side record, so use them only while that record stays
// unchanged.
struct SideFields {
    const char* pattern;
    const char* folder;
    const char* extension;
    bool autoExtension;
};

// Sides 0 to 2 take the main fields of the front, front green and back records, and 3 to 5 the
// second fields of the same three: side 4 is 4 % 3 = 1, front green.
bool sideFields(int side, SideFields& out) {
    if (side == 99) side = 0;
    if (side < 0 || side > 5) return false;
    const int ids[3] = {kSideFront, kSideFrontGreen, kSideBack};
    const SideRecord* r = sideRecordById(ids[side % 3]);
    if (!r) return false;
    if (side < 3) out = {r->mainPattern, r->mainFolder, r->mainExtension, r->mainAutoExtension != 0};
    else out = {r->secondPattern, r->secondFolder, r->secondExtension, r->secondAutoExtension != 0};
    return true;
}

// The number a path carries where the pattern's number field stands: at least `width` digits, and the
// digits that follow (a number wider than its field is printed whole).
int readNumber(const char* p, int width) {
    long value = 0;
    int digits = 0;
    // With width 4, "0012" gives 12 and "12345" gives 12345, but "012" is too short and "0000" is
    // no valid number: both give -1.
    while (p[digits] >= '0' && p[digits] <= '9') {
        value = value * 10 + (p[digits] - '0');
        if (value > 0x7FFFFFFF) return -1;
        ++digits;
    }
    if (digits < width) return -1;
    return value < 1 ? -1 : int(value);
}

} // namespace

std::string imageFilePattern(int side) {
    SideFields f;
    if (!sideFields(side, f)) return {};
    const std::string pattern(f.pattern);
    std::string name = "*.*";
    const size_t percent = pattern.find('%');
    if (percent != std::string::npos) {
        // The number field runs from the first "%" to the next "d", so "img%04d_a" becomes
        // "img*_a".
        const size_t d = pattern.find('d', percent);
        if (d != std::string::npos) name = pattern.substr(0, percent) + "*" + pattern.substr(d + 1);
    }
    if (f.autoExtension) name += std::string(".") + f.extension;
    return plat::path::join(plat::path::fromOutside(f.folder), name);
}

std::string displaySideFolder(int side) {
    SideFields f;
    return sideFields(side, f) ? plat::path::fromOutside(f.folder) : std::string();
}

// Tries front, front green and back in that order. The first record whose folder and leading
// pattern text start the path decides the result, even when that result is -1.
int docNumberFromFileName(const char* path, const SideRecords& records) {
    if (!path || !*path) return -18;
    const std::string p = plat::path::fromOutside(path);
    const SideRecord* order[3] = {records.front, records.frontGreen, records.back};
    for (const SideRecord* r : order) {
        if (!r) continue;
        const char* percent = strchr(r->mainPattern, '%');
        if (!percent) continue;
        const std::string head =
            plat::path::join(plat::path::fromOutside(r->mainFolder), std::string(r->mainPattern, percent));
        // Only the text before the number field is compared; what follows the digits in the path
        // plays no part.
        if (p.compare(0, head.size(), head) != 0) continue;
        const char* letter = percent + 1;
        while (*letter && *letter <= '9') ++letter;
        if (!*letter) continue;
        // The field's width: the digits between "%" and the letter ("04" is 4); flags or none: no number.
        int width = 0;
        for (const char* c = percent + 1; c < letter; ++c) {
            if (*c < '0' || *c > '9') return -1;
            width = width * 10 + (*c - '0');
        }
        if (width < 1 || width > 10) return -1;
        // The head ends where "%" stands in the pattern, so the digits must begin right after it.
        return readNumber(p.c_str() + head.size(), width);
    }
    return -1;
}
