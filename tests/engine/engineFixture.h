// An engine with its three side records, default settings and a private trace log, as after the first
// cqInit, without a scanner.
#pragma once
#include "deviceInfo.h"
#include "linkState.h"
#include "scanParameters.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "tempDir.h"
#include "traceLog.h"

#include "cqrecords.h"
#include "cqutil.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

namespace cqtest {

// Base for tests that need the global side records. A derived fixture calls this SetUp before its
// own steps and this TearDown after them, because the records, the pool and the log directory
// exist only in between.
class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TMPDIR", dir.path().c_str(), 1);
        logResetForTest();
        cqLogFile(dir.file("cq.log").c_str(), 1 << 20);
        RSet = RSetRecord{};
        // The directory is new and holds no such file, so no setting can come from one.
        readIniSettings(dir.file("none.ini")); // the defaults
        engineSettings() = EngineSettings{};
        scanSet() = ScanParameters{};
        // One pool serves all three side records and therefore has to outlive them; TearDown
        // destroys it last.
        pool = queueCreate(0, 0);
        SideRecords& s = sideRecords();
        s.frontGreen = sideRecordCreate(kSideFrontGreen, "fg%04d", 2, pool);
        s.back = sideRecordCreate(kSideBack, "ba%04d", 2, pool);
        s.front = sideRecordCreate(kSideFront, "fr%04d", 2, pool);
        deviceInfo().capabilities = 0x1000 | 0x100 | 0x400 | 0x800;
        deviceInfo().modelCode = 6;
        cqSetMemConfig(2);
    }
    void TearDown() override {
        SideRecords& s = sideRecords();
        for (SideRecord* r : {s.front, s.frontGreen, s.back}) sideRecordDestroy(r);
        // Clears the global pointers, so later code finds no records instead of destroyed ones.
        s = SideRecords{};
        queueDestroy(pool);
        logResetForTest();
        unsetenv("TMPDIR");
    }
    // Dereferences the global pointer, so it is valid only between SetUp and TearDown.
    SideRecord& front() { return *sideRecords().front; }
    // The front's main image: document 1 as "fr0001.bmp" at 200 dpi in folder.
    static void frontBmpMainImage(SideRecord& r, const std::string& folder) {
        std::snprintf(r.mainFolder, sizeof r.mainFolder, "%s", folder.c_str());
        // The doubled percent sign leaves "fr%04d" in the field; document number 1 later turns
        // that into "fr0001".
        std::snprintf(r.mainPattern, sizeof r.mainPattern, "fr%%04d");
        std::snprintf(r.mainExtension, sizeof r.mainExtension, "bmp");
        r.mainAutoExtension = 1;
        r.mainDescriptor.Format = CQ_FORMAT_BMP;
        r.mainDescriptor.SideCode = 1;
        r.mainDescriptor.DocNumber = 1;
        r.mainDescriptor.ResolutionX = r.mainDescriptor.ResolutionY = 200;
    }
    SideRecord& back() { return *sideRecords().back; }
    TempDir dir;
    Queue* pool = nullptr;
};

} // namespace cqtest
