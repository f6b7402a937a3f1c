// The output stage: brings a finished side image into the form of its file format before it is handed
// to the application or saved (imageSave.h).
#pragma once
#include "cqrecords.h"
#include "plat/sync.h"

struct SideRecord;

// Reads the descriptor's Format, Data, Size, Width, Height, DocNumber and SideCode, and for JPEG its
// Quality and resolutions; Size must cover the image (at least Width × Height bytes for the 8-bit
// formats 1, 2, 3 and 5, ((Width + 7) / 8) × Height for the 1-bit formats 4 and 6). Then:
//   1 RAW, 2 BMP  Size := Width × Height; the data stays (bottom-up rows).
//   3 TIFF grey   Data := a top-down copy held by the document's buffer register; Size := Width × Height.
//   4 TIFF G4     the G4 code of the top-down rows replaces the 1-bit rows in Data (which the document
//                 holds); Size := the code's length; Width := 8 × ((Width + 7) / 8).
//   5 JPEG        Data := the JPEG stream in the side's compressor block (valid until that side's next
//                 JPEG), with the resolutions as JFIF density in dpi; Size := its length.
//   6 TIFF bitonal Data := a top-down copy held by the document's buffer register, the 1-bit buffer
//                 handed in is freed (or left to the register when it holds it); Size := ((Width + 7) / 8)
//                 × Height; Width := 8 × ((Width + 7) / 8).
// The record gives the side's JPEG compressor, made on the side's first JPEG image and kept in the side
// record (the record itself when it is no slot of a known side); other formats do not need it.
// Answers 1, or CQE_FILE_WRITE (2048: JPEG compression failed, or no image to convert), CQE_ALLOCATION
// (0x20000: no memory for a turned copy or a compressor), CQE_G4_ENCODER (0x40000: the G4 code does not
// fit its buffer). After a failure the descriptor may hold a partly prepared image; every buffer stays
// owned (nothing is lost) but the image is not to be delivered.
int compressImage(ImageDescriptor* descriptor, SideRecord* record) noexcept;

// The output-stage mutex: every compressImage runs under it; never taken together with the file-write
// mutex. Made on first use, thread-safely.
plat::Mutex& outputStageMutex();

// Frees the record's JPEG compressor (for the side record's destruction).
void outputStageRelease(SideRecord* record) noexcept;
