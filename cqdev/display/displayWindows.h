// The window thread of a display window and what an open call hands it.
#pragma once
#include <atomic>
#include <string>

#include "displayContext.h"

constexpr const char* kDisplayClassName = "DispTamoClass";

// The parameters of one open, shared by the open call and the new window thread.
struct OpenParameters {
    int x = 0, y = 0, width = 0, height = 0, zoom = 0;
    int topmost = 0;
    uint32_t style = 0;
    std::string title;
    std::atomic<gui::Hwnd> opened{nullptr}; // published by the window thread
    std::atomic<int> result{1};             // the window thread's result once it ended
    std::atomic<bool> ended{false};
};

// The refusal (-1 no memory, -2 list full) of the window being created on this thread.
extern thread_local int dispCreateRefusal;
