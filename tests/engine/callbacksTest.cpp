/*
 * Tests the callback layer from both ends: the setters that store function pointers, and the
 * invokers that later call them. Small callbacks record what they received in namespace-level
 * variables, which the tests read after the invoker returns. RSet, the registrations and the side
 * records are shared by the whole process, so a test sets the modes it depends on before calling
 * and several put them back at the end. The later tests cover the online window table, the message
 * box wrappers and the code line character helpers.
 */
#include "callbacks.h"
#include "codeLineChars.h"
#include "settingsFile.h"
#include "sideRecord.h"

#include "plat/clock.h"
#include "plat/msgbox.h"
#include "plat/olestr.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

int scannedA(ImageDescriptor*) {
    return 1;
}

TEST(ImageCallbacks, CameraCodeTable) {
    // In mode 0 the camera value picks a side: 0 is front, 2 is back. In mode 1 it is a set of
    // bits: 1 is the first front slot, 2, 8 and 16 the second front slot, 4 the first back slot,
    // 32, 64 and 128 the second back slot. Bits of one slot may be combined, as in 26 = 2 + 8 +
    // 16, but 3 = 1 + 2 spans two slots and gives -18.
    const struct {
        int mode, camera, result, side;
        bool second;
    } cases[] = {
        {0, 0, 1, kSideFront, false}, {0, 2, 1, kSideBack, false},  {0, 1, -18, 0, false},
        {0, 4, -18, 0, false},        {1, 1, 1, kSideFront, false}, {1, 2, 1, kSideFront, true},
        {1, 8, 1, kSideFront, true},  {1, 16, 1, kSideFront, true}, {1, 26, 1, kSideFront, true},
        {1, 4, 1, kSideBack, false},  {1, 32, 1, kSideBack, true},  {1, 64, 1, kSideBack, true},
        {1, 128, 1, kSideBack, true}, {1, 224, 1, kSideBack, true}, {1, 3, -18, 0, false},
        {1, 0, -18, 0, false},
    };
    Queue* pool = queueCreate(0, 0);
    sideRecords().front = sideRecordCreate(kSideFront, "fr%04d", 2, pool);
    sideRecords().back = sideRecordCreate(kSideBack, "ba%04d", 2, pool);
    for (const auto& c : cases) {
        RSet.ImageMode = c.mode;
        // Clearing all four slots keeps a pointer left by the previous row from passing as this
        // row's result.
        for (SideRecord* r : {sideRecords().front, sideRecords().back})
            r->scanned = r->secondScanned = r->stored = r->secondStored = nullptr;
        EXPECT_EQ(cqOnImageScanned(c.camera, scannedA), c.result) << c.mode << "/" << c.camera;
        EXPECT_EQ(cqOnImageStored(c.camera, scannedA), c.result) << c.mode << "/" << c.camera;
        for (SideRecord* r : {sideRecords().front, sideRecords().back}) {
            // Both sides of each comparison are bools, so a slot that should have stayed empty
            // fails the test too. For a rejected code the target is false on both records.
            bool target = c.result == 1 && r->sideId == c.side;
            EXPECT_EQ(r->scanned == scannedA, target && !c.second) << c.mode << "/" << c.camera;
            EXPECT_EQ(r->secondScanned == scannedA, target && c.second) << c.mode << "/" << c.camera;
            EXPECT_EQ(r->stored == scannedA, target && !c.second) << c.mode << "/" << c.camera;
        }
    }
    // A record made later takes over what was registered.
    RSet.ImageMode = 0;
    // In mode 0, code 2 is the back side, which is the side of the record created next.
    cqOnImageStored(2, scannedA);
    SideRecord* later = sideRecordCreate(kSideBack, "ba%04d", 2, pool);
    EXPECT_EQ(later->stored, scannedA);
    sideRecordDestroy(later);
    // The records were created with the pool, so they go before it, and the global pointers are
    // cleared once they no longer point to live records.
    sideRecordDestroy(sideRecords().front);
    sideRecordDestroy(sideRecords().back);
    sideRecords() = {};
    queueDestroy(pool);
    // The registrations outlive the records: a later test's records would take them over.
    for (int mode : {0, 1}) {
        RSet.ImageMode = mode;
        // Codes 0 and 2 reset both sides in mode 0; 1, 2, 4 and 32 reset the four slots in mode 1.
        for (int camera : {0, 1, 2, 4, 32}) {
            cqOnImageScanned(camera, nullptr);
            cqOnImageStored(camera, nullptr);
        }
    }
    RSet.ImageMode = 0;
}

std::atomic<int> running{0}, peak{0};
// Raises peak to the highest number of calls in progress at once. A failed exchange reloads p, so
// the loop ends once this thread has stored its count or another has stored one at least as high:
// with now = 2 and p reloaded as 3, nothing is written.
void slowCallback(int) {
    int now = ++running;
    int p = peak;
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    // Holding the call open gives the other threads time to enter while it is still counted.
    plat::sleepMs(50);
    --running;
}

TEST(Invokers, OverlappedOrSerialised) {
    for (int overlapped : {0, 1}) {
        RSet.OverlappedCallbacks = overlapped;
        peak = 0;
        std::vector<std::thread> ts;
        for (int i = 0; i < 3; ++i)
            ts.emplace_back([] { callbackInt(slowCallback, 1); });
        for (auto& t : ts)
            t.join();
        // Two is enough to prove overlap; three would require every thread to start within the
        // same 50 ms.
        if (overlapped)
            EXPECT_GE(peak, 2) << "callbacks overlap";
        else
            EXPECT_EQ(peak, 1) << "callbacks are serialised";
    }
    RSet.OverlappedCallbacks = 1;
}

// Calls the invoker again before the outer call has returned, so a start at 3 nests calls with 3,
// 2, 1 and 0.
void reentrant(int depth) {
    if (depth > 0) callbackInt(reentrant, depth - 1);
}

TEST(Invokers, ACallbackMayCallTheLibraryAgainWhenSerialised) {
    RSet.OverlappedCallbacks = 0;
    callbackInt(reentrant, 3); // the callback mutex is taken again by the same thread
    RSet.OverlappedCallbacks = 1;
}

std::u16string seen[3];
uint32_t seenLength = 0;
// The text is copied and its length read during the call, because the string is gone once the
// invoker returns.
void vbLine(CQBSTR s) {
    seen[0] = s;
    seenLength = plat::oleStringLength(s);
}
void badge(CQBSTR a, CQBSTR b, CQBSTR c) {
    seen[0] = a, seen[1] = b, seen[2] = c;
}

TEST(Invokers, OleStringsAreMadeForTheCallAndFreedAfterIt) {
    callbackBstr(vbLine, "12345<678");
    EXPECT_EQ(seen[0], u"12345<678");
    // The length counts characters, not bytes.
    EXPECT_EQ(seenLength, 9u);
    std::string longLine(600, '7'); // longer than any fixed buffer
    callbackBstr(vbLine, longLine);
    EXPECT_EQ(seenLength, 600u);
    callbackBstr3(badge, "one", "", "three");
    EXPECT_EQ(seen[0], u"one");
    EXPECT_EQ(seen[1], u"");
    EXPECT_EQ(seen[2], u"three");
    callbackBstr(nullptr, "ignored"); // no callback: nothing happens
}

int documentResult(DocumentRecord* d) {
    return d ? int(d->DocNumber) : -1;
}

TEST(Invokers, ResultsAndErrors) {
    DocumentRecord d{};
    d.DocNumber = 42;
    EXPECT_EQ(callbackPtrResult(documentResult, &d), 42);
    // The 0 comes from the invoker itself, since documentResult would give 42 here, or -1 for a
    // null record.
    EXPECT_EQ(callbackPtrResult(static_cast<CqDocumentFn>(nullptr), &d), 0);
    // Static storage lets the lambda use the variable without a capture, which it needs to convert
    // to a plain function pointer.
    static int lastError = 0;
    cqOnError(nullptr);
    EXPECT_FALSE(reportError(1024));
    cqOnError([](int e) { lastError = e; });
    EXPECT_TRUE(reportError(1024));
    EXPECT_EQ(lastError, 1024);
    cqOnError(nullptr);
}

TEST(Setters, ModuleSlotsReturnOne) {
    CqIntFn f = [](int) {};
    EXPECT_EQ(cqOnAllDone(f), 1);
    EXPECT_EQ(callbacks().allDone.load(), f);
    EXPECT_EQ(cqOnAllDone(nullptr), 1);
    EXPECT_EQ(callbacks().allDone.load(), nullptr);
    EXPECT_EQ(cqOnFeederEmpty(f), 1);
    EXPECT_EQ(cqOnWarning(f), 1);
    EXPECT_EQ(cqOnDocStarted(f), 1);
    EXPECT_EQ(cqOnTrackClear(f), 1);
    EXPECT_EQ(cqOnCodeLineSpecial(f), 1);
    EXPECT_EQ(cqOnDiagWarning(f), 1);
    EXPECT_EQ(cqOnDocumentDone(documentResult), 1);
    EXPECT_EQ(cqOnDocumentDoneHC(documentResult), 1);
    EXPECT_EQ(cqOnCodeLine([](char*) {}), 1);
    EXPECT_EQ(cqOnCodeLineVB(vbLine), 1);
    EXPECT_EQ(cqOnCodeLineBadgeVB(badge), 1);
    EXPECT_EQ(bvOnWindowImage([](int, int, int, int, void*) {}), 1);
}

TEST(OnlineWindows, Table) {
    int a, b;
    EXPECT_EQ(cqSetOnlineWin(1, &a), 1);
    EXPECT_EQ(cqGetOnlineWin(1), &a);
    EXPECT_EQ(cqSetOnlineWin(8, &b), 1);
    EXPECT_EQ(cqGetOnlineWin(8), &b);
    EXPECT_EQ(cqSetOnlineWin(9, &a), -1);
    EXPECT_EQ(cqSetOnlineWin(-1, &a), -1);
    EXPECT_EQ(cqGetOnlineWin(9), nullptr);
    EXPECT_EQ(cqGetOnlineWin(-1), nullptr);
    // Both setters write slot 0, so the second replaces the window set by the first.
    EXPECT_EQ(cqOnlineWindow(&b), 1);
    EXPECT_EQ(cqGetOnlineWin(0), &b);
    EXPECT_EQ(cqsOnlineWindow(&a), 1);
    EXPECT_EQ(cqGetOnlineWin(0), &a);
    EXPECT_EQ(publishAppWin(&a), &a);
    EXPECT_EQ(getAppWin(), &a);
    EXPECT_EQ(setErrorHandler(77), 77);
}

std::string boxText, boxCaption;
unsigned boxType = 0;
// Answers Cancel only when the box offers it, so the return value shows which buttons were
// requested.
int boxAnswer(const char* text, const char* caption, unsigned type) {
    boxText = text;
    boxCaption = caption;
    boxType = type;
    return type & plat::MB_OKCANCEL ? plat::IDCANCEL : plat::IDOK;
}

TEST(MessageBoxes, TitlesButtonsAndLongTexts) {
    plat::setMessageBoxHook(boxAnswer);
    EXPECT_EQ(Errmsg("100% failure %s"), plat::IDOK);
    EXPECT_EQ(boxText, "100% failure %s") << "the text is never a format";
    EXPECT_EQ(boxCaption, "Device Failure");
    std::string name(500, 'n');
    EXPECT_EQ(SErrmsg("file %s is too small - skipped", name.c_str()), plat::IDOK);
    EXPECT_EQ(boxText, "file " + name + " is too small - skipped");
    EXPECT_EQ(boxCaption, "Please Note");
    EXPECT_EQ(SQErrmsg("continue %d?", 3), plat::IDCANCEL);
    EXPECT_EQ(boxCaption, "Query");
    // The low four bits hold the button set; the mask drops icon and other flags.
    EXPECT_EQ(boxType & 0xF, unsigned(plat::MB_OKCANCEL));
    DErrmsg("hint %d", 1);
    EXPECT_EQ(boxCaption, "Hint");
    LErrmsg("error %d", 2);
    EXPECT_EQ(boxCaption, "Error Message");
    EXPECT_EQ(boxText, "error 2");
    plat::setMessageBoxHook(nullptr);
}

TEST(CodeLineChars, RejectCharacterAndRemoval) {
    EXPECT_EQ(cqRejectCharacter(0), -18);
    EXPECT_EQ(rejectCharacter(), '?');
    EXPECT_EQ(cqRejectCharacter(0xFF), -18) << "taken as signed";
    EXPECT_EQ(cqRejectCharacter('#'), 1);
    EXPECT_EQ(rejectCharacter(), '#');
    // The reject character is global, so the default is put back.
    cqRejectCharacter('?');
    // Removal works in place and needs a writable array; the text has leading, doubled and
    // trailing blanks.
    char text[] = " 12 34  5 ";
    strRemoveChar(text, ' ');
    EXPECT_STREQ(text, "12345");
    strRemoveChar(nullptr, ' ');
}

} // namespace
