// The processing thread of one image side: places each document's data, finishes its images and
// completes the document.
#pragma once
#include <cstdint>

#include "cqrecords.h"
#include "sideRecord.h"

unsigned rotProc(void* sideRecord);

// The main descriptor after processing; -1 when the document has left the list.
int imageDescMain(SideRecord* slot);
void imageDescResolution(ImageDescriptor* descriptor);
// Finishes a complete side image and completes the document.
void finishSideImage(SideRecord* slot);
// Document completion under the document mutex, by the side that clears the document's last bits.
// alwaysSignal (the legacy image mode): docDoneEvent is set after the document-done callback too.
void completeDocument(SideRecord* slot, bool alwaysSignal = false);
// A side whose document has left the list: the run stops, the document's buffers are freed.
void completeUnlinked(SideRecord* slot);
// The document-size control on a copy of the record: 1 when a check failed.
int CTL_DocumentDone(const DocumentRecord& copy, int lines, int resolution);
