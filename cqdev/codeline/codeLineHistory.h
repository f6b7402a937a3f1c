// The last ten scanner code lines and E13B character positions, by document number modulo 10, shared by
// the scan thread, the front processing thread and the E13B re-decoder. Each entry remembers its
// document, so that a reader never takes another document's line for its own.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "e13bPositions.h"

constexpr int kHistoryEntries = 10;
constexpr size_t kHistoryLineSize = 1024;

void historyStoreLine(uint32_t document, const char* line);
void historyStorePositions(uint32_t document, const E13BCharPositions& positions);
// Copies the entry of the document into out; false (out empty, positions zero) when the entry holds
// another document.
bool historyLine(uint32_t document, char* out, size_t size);
bool historyPositions(uint32_t document, E13BCharPositions& positions);
// Replaces the line of the document's entry; false when the entry holds another document.
bool historyReplaceLine(uint32_t document, const char* line);
void historyClear();

// Counter of the optical code-line reads (scan thread and front processing thread).
std::atomic<int>& ocrCounter();
