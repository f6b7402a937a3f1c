/*
 * Holds recent code lines and positions in a fixed array of slots behind one mutex, which each
 * access to the array takes, so threads may store and read at any time. A line and its positions
 * are stored by separate calls and carry separate document numbers, so half of a slot can already
 * belong to a newer document. Readers receive copies and hold no reference into the array.
 */
#include "codeLineHistory.h"
#include "codeLineText.h"

#include <cstring>
#include <mutex>

namespace {

struct Entry {
    bool used = false;
    uint32_t lineDocument = 0, positionsDocument = 0;
    bool hasPositions = false;
    char line[kHistoryLineSize] = {};
    E13BCharPositions positions{};
};

std::mutex historyMutex;
Entry entries[kHistoryEntries];

Entry& entryOf(uint32_t document) {
    // Documents 7, 17 and 27 share slot 7, and a later store overwrites the earlier one.
    return entries[document % kHistoryEntries];
}

} // namespace

void historyStoreLine(uint32_t document, const char* line) {
    std::lock_guard lock(historyMutex);
    Entry& e = entryOf(document);
    e.used = true;
    e.lineDocument = document;
    copyBounded(e.line, sizeof e.line, line);
}

void historyStorePositions(uint32_t document, const E13BCharPositions& positions) {
    std::lock_guard lock(historyMutex);
    Entry& e = entryOf(document);
    e.hasPositions = true;
    e.positionsDocument = document;
    e.positions = positions;
}

bool historyLine(uint32_t document, char* out, size_t size) {
    std::lock_guard lock(historyMutex);
    const Entry& e = entryOf(document);
    bool ours = e.used && e.lineDocument == document;
    copyBounded(out, size, ours ? e.line : "");
    return ours;
}

bool historyPositions(uint32_t document, E13BCharPositions& positions) {
    std::lock_guard lock(historyMutex);
    const Entry& e = entryOf(document);
    bool ours = e.hasPositions && e.positionsDocument == document;
    if (ours)
        positions = e.positions;
    else
        memset(&positions, 0, sizeof positions);
    return ours;
}

bool historyReplaceLine(uint32_t document, const char* line) {
    std::lock_guard lock(historyMutex);
    Entry& e = entryOf(document);
    // A late result for document 7 is dropped once document 17 has taken the slot.
    if (!e.used || e.lineDocument != document) return false;
    copyBounded(e.line, sizeof e.line, line);
    return true;
}

void historyClear() {
    std::lock_guard lock(historyMutex);
    for (Entry& e : entries)
        e = Entry{};
}

std::atomic<int>& ocrCounter() {
    static std::atomic<int> counter{0};
    return counter;
}
