#include "listWindow.h"
#include "deviceInfo.h"

#include <atomic>

namespace {
std::atomic<ListWindowWriter> writer{nullptr};
}

void setListWindowWriter(ListWindowWriter w) { writer = w; }

void screenOutLine(const char* text) {
    void* window = deviceInfo().listWindow;
    ListWindowWriter w = writer;
    if (window && w && text) w(window, text);
}
