/* Display windows, display commands, the paint-only preview and the list-box helpers. A window is its
   handle; handles, pointers and the command argument are pointer-wide. */
#ifndef CQDISPLAY_H
#define CQDISPLAY_H

#include "cqdef.h"

CQ_BEGIN_DECLS

/* Display callbacks take one pointer-wide argument: the displayed-file callback a pointer to the file
   name (valid during the call), the button callbacks the mouse position word (x low, y high 16 bits). */
typedef void (*CqDisplayFn)(intptr_t value);

/* Zoom argument: -5..5 steps from 1:1 (1/6 ... 8), 100 or more fit to the window. 0 on failure. */
CQ_EXPORT void* cqOpenDisplay(int x, int y, int width, int height, int zoom);
CQ_EXPORT void* cqOpenDisplayExt(int x, int y, int width, int height, int zoom, const char* title, int style);
CQ_EXPORT void* cqOpenChildDisplay(int topmost, int x, int y, int width, int height, int zoom);
CQ_EXPORT void* cqOpenChildDisplayExt(int topmost, int x, int y, int width, int height, int zoom,
                                      const char* title, int style);
CQ_EXPORT int cqCloseDisplay(void* window);
/* Codes 901-991; 1, -1 for a code without an action, -18 for a handle that is no display window,
   -20 for a missing or over-long text or image block. */
CQ_EXPORT int cqDisplayCommand(void* window, int code, intptr_t argument);
CQ_EXPORT int cqDisplayFile(void* window, const char* file, int defaultZoom);
/* ms 0: test once; -1: wait without limit; the file is tested every 400 ms. */
CQ_EXPORT int cqDisplayFileWait(void* window, const char* file, int defaultZoom, int ms);
CQ_EXPORT int cqIsWindow(void* window);
CQ_EXPORT const char* cqGetDisplayedImage(void);
CQ_EXPORT void* cqGetActiveWindow(void);
CQ_EXPORT void* cqSetApplicationInstance(void* instance);
CQ_EXPORT void* cqOnDisplayedFileChanged(void* fn);
CQ_EXPORT void* cqOnRButtonDown(void* fn);
CQ_EXPORT void* cqOnLButtonDown(void* fn);

/* Paints a part of the side's current image (1 front, 4 back) into a window; -1 when it has none. */
CQ_EXPORT int cqsDispOnly(void* window, int side, int width, int height, int x, int y);

/* List boxes and combo boxes of the application. */
typedef struct CQ_PACKED CqComboEntry {
    const char* text; /* null ends the table */
    int32_t data;
} CqComboEntry;
CQ_STATIC_ASSERT(sizeof(CqComboEntry) == sizeof(void*) + 4, "CqComboEntry layout");

CQ_EXPORT void ScreenOut(void* list, const char* text);
CQ_EXPORT void Lout(const char* text);
CQ_EXPORT void* tellDiagWin(void* list);
CQ_EXPORT void* getDiagWin(void);
CQ_EXPORT int fillCombo(void* combo, const CqComboEntry* table);
CQ_EXPORT int fillCombo2(void* combo, const CqComboEntry* table, int index);

CQ_END_DECLS

#endif
