/*
 * Holds the installed list-window writer and the latest document number in atomics; a line reaches
 * the writer only when a window, a writer and a text are all set.
 */
#include "listWindow.h"
#include "deviceInfo.h"

#include <atomic>

namespace {
std::atomic<ListWindowWriter> writer{nullptr};
std::atomic<int> latestDocument{1};
} // namespace

void setDisplayDocNumber(int document) { latestDocument = document; }
int displayDocNumber() { return latestDocument; }

void setListWindowWriter(ListWindowWriter w) { writer = w; }

void screenOutLine(const char* text) {
    void* window = deviceInfo().listWindow;
    ListWindowWriter w = writer;
    if (window && w && text) w(window, text);
}
