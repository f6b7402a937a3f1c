/*
 * Supplies time stamps, formatted text, session banners and size arithmetic for the logs. The
 * functions keep no state of their own between calls; the banners are built from stampNow and
 * format, and byte sizes are held in 32 bits by clamping instead of wrapping.
 */
#include "lfFormat.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace cqapi::lf {

Stamp stampNow() {
    Stamp s{};
    time_t t = ::time(nullptr);
    tm local{};
    if (!::localtime_r(&t, &local)) local = tm{};
    // Keeps each field to two digits, which bounds the text: tm_year counts from 1900, so 124
    // becomes 24.
    auto two = [](int v) { return unsigned(v) % 100u; };
    std::snprintf(s.date, sizeof s.date, "%02u/%02u/%02u", two(local.tm_mon + 1), two(local.tm_mday),
                  two(local.tm_year));
    std::snprintf(s.time, sizeof s.time, "%02u:%02u:%02u", two(local.tm_hour), two(local.tm_min),
                  two(local.tm_sec));
    return s;
}

uint32_t tick() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    // Wraps to 0 after 2^32 milliseconds, about 49.7 days, so callers should rely on differences
    // only.
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

unsigned long threadId() {
    return static_cast<unsigned long>(::gettid());
}

std::string format(const char* pattern, ...) {
    va_list ap;
    va_start(ap, pattern);
    va_list again;
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, pattern, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n));
        std::vsnprintf(out.data(), size_t(n) + 1, pattern, again);
    }
    va_end(again);
    return out;
}

std::string openingBanner(float version) {
    Stamp s = stampNow();
    return format("\n***************** Starting Session: Version: %4.2f ", double(version)) +
           format("%s  ", s.date) + format("%s ", s.time) + "*****************\n";
}

std::string closingBanner() {
    Stamp s = stampNow();
    return std::string("*****************  Closing Session: ") + format("%s  ", s.date) +
           format("%s ", s.time) + "*****************\n";
}

uint32_t limitBytes(int kilobytes) {
    if (kilobytes <= 0) return 0;
    // 4194304 kilobytes would be 2^32 bytes and wrap to 0, so the result is capped at 4194303 *
    // 1024 = 4294966272.
    if (uint64_t(kilobytes) * 1024 > UINT32_MAX) return UINT32_MAX / 1024 * 1024;
    return uint32_t(kilobytes) * 1024;
}

uint32_t fileSize(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || st.st_size < 0) return 0;
    return st.st_size > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(st.st_size);
}

} // namespace cqapi::lf
