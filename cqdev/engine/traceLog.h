// The device library's trace log.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "cqlog.h"

// One relative line: "%6d.%3d   %s", seconds and milliseconds since the first relative line.
int logWrite(const char* text);
// One dated line: "%02d-%02d-%02d %02d:%02d:%02d   %s" (day, month, two-digit year, time).
int logWriteDated(const char* text);
// printf-formatted relative line; a text beyond the buffer is cut.
int logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, written only when TRACELEVEL has one of the bits; the bits are tested before formatting.
int logTrace(int bits, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool traceOn(int bits);
// The TRACELEVEL bits, safe to read and set while the library's threads run.
int traceLevel();
void setTraceLevel(int bits);

void logEnable(int flag);
// Worker of cqLogFile: false for a null or over-long path (nothing changes then).
bool logSetFile(const char* path, int limit);
int logRotate();
// Limit in bytes for a LOGSIZE in megabytes, kept within 0 and INT32_MAX.
int logLimitFromMegabytes(int megabytes);
int64_t fileSize(const std::string& path);
void removeLogBackup(const std::string& path);
// The log folder (with its trailing separator); -1 while it is still the initial one, else 1.
int getLogDir(std::string& out);
std::string getCodelinePath();
std::string getLogPath();
int lastCharPos(const char* text, char c);
// "STATUS CHANGED->" followed by the names of the set bits; 1 when the word changed, 0 when not.
int statusChangedText(uint16_t status, std::string& out);
int logClose();

time_t timeRefresh();
int timeSecond(int refresh);
int timeMinute(int refresh);
int timeHour(int refresh);
int timeDay(int refresh);
int timeMonth(int refresh);
int timeYear2(int refresh);

// Test seams: the tick source of the relative lines and the local-time source of the dated lines
// (null restores the platform's); logResetForTest brings the log state back to its initial values.
void logSetTestClock(uint32_t (*tick)());
void logSetTestLocalTime(void (*now)(struct tm* out));
void logResetForTest();
