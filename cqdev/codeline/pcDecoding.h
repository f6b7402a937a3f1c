// The readings of the code line on the PC, as the engine calls them: the magnetic waveform (CMC7), the
// OCR engine on image bands, and the E13B re-decoder.
#pragma once
#include "cmc7FromPc.h"
#include "e13bRedecode.h"
#include "micrTraceFiles.h"
#include "ocrBand.h"
#include "ocrEngine.h"
#include "ocrWindow.h"
