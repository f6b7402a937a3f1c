// The front library as applications get it: its exports, and its load and unload hooks in a process
// of their own.
#include "frontFixture.h"
#include "processes.h"

#include <cstdio>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the host runs
// with the test's own environment.
extern char** environ;

namespace {

using cqtest::readLogLines;

// Splits at any white space, so the line breaks in the name lists below do not matter. A name
// listed twice is kept once.
std::set<std::string> words(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

// Each line of nm holds an address, a kind letter and a name, so "0000000000001139 T cqInit"
// yields cqInit. The kind is not looked at, so exported data counts as well as functions. Lines
// with fewer than three fields are passed over.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    std::istringstream lines(cqtest::runCommand("nm -D --defined-only '" + library + "'").output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string address, kind, name;
        if (in >> address >> kind >> name) names.insert(name);
    }
    return names;
}

// The device library's names the front library binds, in the order it looks them up.
const std::string kBindingNames = R"(
cqInit cqReadMode cqsImageSetup cqsImageDirectory cqsImageNameFormat cqStart cqGetStatus cqGetStatusDiag
cqGetStatusHardware cqReset cqGetLine cqsInkjetString cqSortAndTreatFastSort cqWaitDocumentDone cqOperation
cqDocCount cqSetDocCount cqEject cqEjectWait cqExit cqLogFile cqTraceLevel cqEjectTo cqsHoldMode cqGetLineMode
cqsSetSort cqDoubleDetect cqsScanDimensionsMM cqStop cqInquiry cqInitialized cqsCameraSetup cqsBinarizationSetup
cqsQuality cqCloseDisplay cqOnError cqOnAllDone cqOnDocumentDone cqOnCodeLine cqsConfig cqStampPosition
cqGetErrorText cqOpenChildDisplayExt cqDocPresence cqOpenDisplayExt cqDisplayFile cqRun cqVersion
cqIsCodelineBadge cqModifyDocParams cqOnWarning cqOnFeederEmpty cqsOnlineWindow cqsOnlineDisplay
cqGetScanParameters cqSortAndTreat cqsFrontInkjetString cqSetController cqStopped cqFeederEnabled cqGetLineExt
cqReadErrors cqSortAndTreatFastSortCont cqSendScanParams cqTimeout cqRestartDocument cqSetGetLineMode
cqSetApplicationInstance cqSendScanParameters cqOnlineWindow cqGetStatusSetup cqsInkjetStringExt cqOpenDisplay
cqOpenChildDisplay cqDisplayCommand cqDisplayFileWait cqsDispOnly cqsImageWindow cqsImageWindowMM
cqsScanDimensions cqsBlackFrame cqsWhiteTop cqsGetImageWidth cqsGetImageHeight cqsGetImageAddress
cqsLastDocumentSaved cqsLastImageSaved cqsSetBinarizationDefaults cqReadImageWidth cqReadImageHeight
cqSetPocketMax cqSetDocumentCounter cqResetPocketCount cqResetInkjetCharacterCount cqLog cqLogLevel cqErrorBeep
cqReminderBeep cqCopyCodeLine pixtomm mmtopix Lmalloc Lrealloc Lfree cqMemConfig cqSetMemConfig
cqWaitForCalibrateDone cqSaveScanParameters cqSetTransportSpeed cqSetOCRGain cqOCRSetup tellListWin fillCombo
ScreenOut cqCalib cqGenCalib cqManuFunc cqReadData scsiReceive scsiSend readFFW getErrorTextFFW progMAIN2
progBOOT2 progFPGA2 progBOOTC2 progFPGAC2 progMAIN progBOOT progFPGA LineAveragesFromFile cqHoldCountDown
cqsAutoFileExtension cqDownloadSignature cqModifyTimeout cqConfigAPI cqGrayScale cqPerformances cqOnImageScanned
cqOnRawImage cqOnBinaryImage cqOnImageStored cqOnDiagWarning cqOnCodeLineVB cqOnCodeLineBadgeVB
cqOnCodeLineSpecial cqOnDocStarted cqOnTrackClear cqOnReadyToStart cqOnSortCriteria cqGetActiveWindow
cqGetDisplayedImage cqMinImageWidth cqOnlineDisplay cqPocketCount cqsCutThreshold cqOnLButtonDown
cqOnRButtonDown SendIDCode cqIsWindow cqGetImageLengthMM cqSetDoubleThreshold cqOnDisplayedFileChanged
)";
// Exported by the front library but not looked up in a device library. Of these, the other
// family's library is expected to have only RSet.
const std::string kFrontOnlyNames = R"(
cqCameraCalibrate cqInitKEL cqSetupKEL cqGetResultsKEL cqFreeResultsKEL cqRecoFileKEL cqInitForTest cqsImageSetup2
LFGetVersion LFOpen LFClose LFWrite LFGetMode LFSetMode LFGetMaxSize LFSetSetMaxSize LFSetTraceMask LFOpenEx
LFWriteEx LFCloseEx LFLogFunc LFLogFuncEx RSet
)";

// Comparing whole sets fails in both directions, for a name that is no longer exported and for a
// helper that became visible by accident.
TEST(FrontLibrary, ExportsTheApiAndNothingElse) {
    std::set<std::string> expected = words(kBindingNames + kFrontOnlyNames);
    // Guards the list itself: a name dropped or doubled by an edit changes the number of distinct
    // words.
    EXPECT_EQ(words(kBindingNames).size(), 163u);
    EXPECT_EQ(definedDynamicSymbols(cqtest::libraryPath("libcqapi.so")), expected);
}

TEST(FrontLibrary, TheOtherFamilysLibraryExportsTheDeviceNames) {
    // The list ends with a line end, so RSet stays a word of its own and does not merge with the
    // last name.
    std::set<std::string> expected = words(kBindingNames + "RSet");
    EXPECT_EQ(definedDynamicSymbols(cqtest::libraryPath("libcqaltstd.so")), expected);
}

// Runs the host program in folder and answers its exit code.
int runHost(const std::string& mode, const std::string& folder) {
    std::string host = cqtest::libraryPath("cqfronthost");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes its directory, so the test process keeps its own. The host finds the
    // library next to its own executable, so it still loads from there.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char* argv[] = {host.data(), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself and 0 on success, and pid is only meaningful
    // after a success.
    int spawned = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A host ended by a signal has no exit code. It gives -1, which cannot be mistaken for a real
    // code, since those lie between 0 and 255.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(FrontLibrary, LoadingOpensTheLogAndTheProcessEndClosesIt) {
    cqtest::TempDir dir;
    std::string log = dir.file("front.log");
    // The host writes its line at level 3, so this trace level just lets it through.
    dir.write("cqapi.ini", "[GENERAL]\nTRACELEVEL=3\nLOGNAME=" + log + "\n");
    // runHost returns only after the host has ended, so the closing banner can be expected in the
    // file although the host never calls LFClose.
    ASSERT_EQ(runHost("load", dir.path()), 0);
    std::string text = cqtest::readFile(log);
    // rfind with position 0 tests the start of the text only, so the banner must be the very first
    // thing in the file.
    EXPECT_EQ(text.rfind("\n***************** Starting Session: Version: 1.02 ", 0), 0u) << text;
    auto lines = readLogLines(log);
    // readLogLines drops the banners, which leaves the line naming the settings file and the
    // host's own.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, dir.file("cqapi.ini"));
    EXPECT_EQ(lines[1].text, "host line");
    EXPECT_NE(text.find("*****************  Closing Session: "), std::string::npos);
}

TEST(FrontLibrary, TraceLevelZeroWritesNoLog) {
    cqtest::TempDir dir;
    std::string log = dir.file("front.log");
    dir.write("cqapi.ini", "[GENERAL]\nTRACELEVEL=0\nLOGNAME=" + log + "\n");
    // Code 4 rather than 3 shows that the library did load and that the write was what did not
    // succeed.
    EXPECT_EQ(runHost("load", dir.path()), 4);
    EXPECT_FALSE(cqtest::fileExists(log));
}

// A device library may still call the code-line wrapper after the application let the front library
// go: it stays mapped.
TEST(FrontLibrary, StaysMappedWhenFreed) {
    cqtest::TempDir dir;
    // Code 5 would mean that RTLD_NOLOAD no longer found the library after dlclose. No cqapi.ini
    // is needed, as the answer depends only on the mapping.
    EXPECT_EQ(runHost("nodelete", dir.path()), 0);
}

} // namespace
