/*
 * Loads a firmware file, checks its chain of tagged sections and fills an FFWInfo with the texts
 * and the numbers parsed from them. readFFW reads the file through getFile, ffwParseHeader walks
 * the sections with one advancing position, and parseIdentification and parseDescription then
 * split the stored texts. The record owns its three texts, marked by its magic value, until the
 * next ffwInfoReset. Images handed to callers are listed in a mutex-guarded set and are released
 * by passing the pointer back to readFFW.
 */
#include "ffwReader.h"
#include "allocator.h"
#include "utilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kMinimumSize = 1024;
constexpr size_t kMaxTextLength = 599; // longer identification and description texts are cut

// The images readFFW handed out: only these are freed when a caller passes one back.
struct HandedOut {
    // Held for each look at or change of images, since readFFW may be called from several threads.
    std::mutex m;
    std::set<void*> images;
};
HandedOut& handedOut() {
    static auto* h = new HandedOut;
    return *h;
}

// The source has no terminator of its own, so one extra byte is allocated for it. The caller owns
// the result and frees it with Lfree.
char* copyText(const uint8_t* source, size_t count) {
    auto* text = static_cast<char*>(Lmalloc(count + 1));
    if (!text) return nullptr;
    memcpy(text, source, count);
    text[count] = '\0';
    return text;
}

// At most 15 characters are kept; the zeroed sixteenth byte ends the text.
void copyField(char (&dest)[16], const char* text) {
    memset(dest, 0, sizeof dest);
    strncpy(dest, text, sizeof dest - 1);
}

// Numbers in the file use a decimal point whatever the process locale says.
double parseNumber(const char* text) { return parseCDouble(text); }

// Runs of separators count as one and no field is ever empty, so "A__B C" split at "_ " gives A, B
// and C. The length cut applies to the working copy, not to the text stored in the record.
std::vector<std::string> split(const char* text, const char* separators) {
    std::string work(text ? text : "");
    if (work.size() > kMaxTextLength) work.resize(kMaxTextLength);
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < work.size()) {
        size_t start = work.find_first_not_of(separators, pos);
        if (start == std::string::npos) break;
        size_t end = work.find_first_of(separators, start);
        fields.push_back(work.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? work.size() : end;
    }
    return fields;
}

void parseDescription(FFWInfo* info) {
    for (const std::string& item : split(info->Description, "\t \r\n")) {
        size_t eq = item.find('=');
        // An item needs exactly one equals sign with text on both sides: "hwmin=1.5" is used,
        // while "hwmin=" and "a=b=c" are skipped. When a key is repeated the last value stands.
        if (eq == std::string::npos || item.find('=', eq + 1) != std::string::npos) continue;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key.empty() || value.empty()) continue;
        if (key == "hwmin") info->HwMin = parseNumber(value.c_str());
        if (key == "hwmax") info->HwMax = parseNumber(value.c_str());
    }
}

// Needs at least four fields, otherwise the defaults stay. "A_B_C_D_M12" gives Interface A, Id1 B,
// Id2 C, Id3 D and MNumber 12; a fifth field that does not begin with M leaves MNumber 0.
void parseIdentification(FFWInfo* info) {
    copyField(info->Interface, "RS232");
    copyField(info->Id1, "UNKNOWN");
    copyField(info->Id2, "UNKNOWN");
    copyField(info->Id3, "UNKNOWN");
    std::vector<std::string> f = split(info->Identification, "_ ");
    if (f.size() > 3) {
        copyField(info->Interface, f[0].c_str());
        copyField(info->Id1, f[1].c_str());
        copyField(info->Id2, f[2].c_str());
        copyField(info->Id3, f[3].c_str());
    }
    info->MNumber = 0;
    if (f.size() > 4 && f[4][0] == 'M') info->MNumber = atoi(f[4].c_str() + 1);
    parseDescription(info);
}

bool tagAt(const uint8_t* image, size_t size, size_t at, const char* tag) {
    return at + 4 <= size && memcmp(image + at, tag, 4) == 0;
}

// One section: its tag, 8 hexadecimal digits of length, then the text. A copy of the text, the
// position moved past it; null when the tag is absent or the section does not fit in the image.
char* section(const uint8_t* image, size_t size, size_t& at, const char* tag) {
    if (!tagAt(image, size, at, tag) || at + 12 > size) return nullptr;
    // With the tag at 36 and digits 00000010 the length is 16: the text starts at 48 and the next
    // tag is expected at 64. The sum is made in 64 bits so that a length of FFFFFFFF cannot wrap
    // past the size check.
    uint64_t length = hexField(reinterpret_cast<const char*>(image + at + 4), 8);
    uint64_t start = uint64_t(at) + 12;
    if (start + length > size) return nullptr;
    char* text = copyText(image + start, size_t(length));
    if (text) at = size_t(start + length);
    return text;
}

// One buffer per thread, so a returned text stays valid until the same thread asks for another.
thread_local char errorText[128];

} // namespace

uint32_t hexField(const char* text, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count && text[i]; ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Stopping here is not an error for the caller: "1G" gives 1, and text without a leading
        // digit gives 0.
        if (d < 0) break;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

int ffwInfoReset(FFWInfo* info) {
    if (!info) return -18;
    // The magic says that the three pointers came from an earlier parse or are null. A record with
    // the magic must therefore not be copied and both copies reset, as the texts would be freed
    // twice.
    if (info->Magic == CQ_FFW_MAGIC) {
        Lfree(info->Identification);
        Lfree(info->Description);
        Lfree(info->Version);
    }
    // A record without the magic is new: its pointers are not ours to free.
    info->Identification = info->Description = info->Version = nullptr;
    memset(info->Text, 0, sizeof info->Text);
    memset(info->Interface, 0, sizeof info->Interface);
    memset(info->Id1, 0, sizeof info->Id1);
    memset(info->Id2, 0, sizeof info->Id2);
    memset(info->Id3, 0, sizeof info->Id3);
    info->HwMin = info->HwMax = info->VersionNumber = 0;
    info->DataOffset = 0;
    info->MNumber = 0;
    info->Magic = CQ_FFW_MAGIC;
    return 1;
}

// info must not be null; readFFW checks that beforehand. After a failure the sections already read
// stay in the record and are freed by its next reset.
int ffwParseHeader(const uint8_t* image, size_t size, FFWInfo* info) {
    ffwInfoReset(info);
    if (!tagAt(image, size, 32, "FLSH")) return -101;
    size_t at = 36;
    // A null from section also covers a failed allocation, so -102 to -104 do not always mean a
    // damaged file.
    if (!(info->Identification = section(image, size, at, "FWID"))) return -102;
    if (!(info->Description = section(image, size, at, "FWDD"))) return -103;
    if (!(info->Version = section(image, size, at, "FWVV"))) return -104;
    info->VersionNumber = parseNumber(info->Version);
    if (!tagAt(image, size, at, "PRGM") || at + 20 > size) return -105;
    // The data begins 20 bytes after the start of the PRGM tag. With three texts of 16 bytes each
    // the tag is at 36 + 3 x 28 = 120 and the data at 140.
    info->DataOffset = uint32_t(at + 20);
    parseIdentification(info);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int readFFW(const char* path, FFWInfo* info, void** image) {
    if (!image) return -20;
    // On entry *image must be null or a pointer, so callers have to initialise it. An earlier
    // image is released before the other arguments are checked, which lets a call with a null path
    // serve as the release, returning -18. A pointer that is not in the set is cleared without
    // being freed.
    if (*image) {
        HandedOut& h = handedOut();
        std::lock_guard lock(h.m);
        if (h.images.erase(*image)) Lfree(*image);
        *image = nullptr;
    }
    if (!path) return -18;
    if (!info) return -19;
    uint8_t* data = nullptr;
    int64_t size = getFile(path, &data);
    if (size < 0) return int(size);
    if (size == 0) {
        Lfree(data);
        return 0;
    }
    // Failures up to this point leave info untouched; a header failure below has already reset it.
    if (size_t(size) < kMinimumSize) {
        Lfree(data);
        return -200;
    }
    int r = ffwParseHeader(data, size_t(size), info);
    if (r < 0) {
        Lfree(data);
        return r;
    }
    {
        HandedOut& h = handedOut();
        std::lock_guard lock(h.m);
        h.images.insert(data);
    }
    *image = data;
    return 1;
}

// Codes are mapped to table positions by subtraction: -103 gives index 2, FWDD, and -18 to -20
// become arguments 1 to 3.
CQ_EXTERN_C CQ_EXPORT const char* getErrorTextFFW(int code) {
    static const char* const checks[] = {"FLSH", "FWID", "FWDD", "FWVV", "PRGM"};
    if (code == -200)
        snprintf(errorText, sizeof errorText, "File too short in - readFFW() -");
    else if (code <= -101 && code >= -105)
        snprintf(errorText, sizeof errorText, "FFW Header Integrity Check %s failed in - readFFW() -",
                 checks[-101 - code]);
    else if (code <= -18 && code >= -20)
        snprintf(errorText, sizeof errorText, "Bad argument %d in call to - readFFW() -", -17 - code);
    else if (code == -4)
        snprintf(errorText, sizeof errorText, "Memory Allocation Error in - getFile() -");
    else if (code == -3)
        snprintf(errorText, sizeof errorText, "File Read Error in - getFile() -");
    else if (code == -2)
        snprintf(errorText, sizeof errorText, "File Open Error in - getFile() -");
    else
        snprintf(errorText, sizeof errorText, "Unknown Error %d in - readFFW() -", code);
    return errorText;
}
