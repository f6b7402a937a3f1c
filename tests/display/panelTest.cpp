// The panel script reader and the panel: its commands run in a Tcl interpreter without Tk, which needs no
// display; the Tk panel itself only where no display exists (it must then stay away).
#include "displayFixture.h"

#include "allocator.h"
#include "cqdisplay.h"
#include "panelScript.h"
#include "tclPanel.h"

#include "plat/clock.h"
#include "plat/module.h"
#include "plat/msgbox.h"
#include "plat/settings.h"

#include <cstdlib>
#include <cstring>

namespace cqtest {
namespace {

// Tests the scrambled script format, from its byte permutation up to whole files, and then drives
// a live panel thread with scripts. Script text is scrambled with kPanelKey, written to a
// temporary folder and read back by readScrambledFile, which answers the text length or a negative
// code. The panel tests start the interpreter thread from such a file, send it scripts through
// tclEvalWait and compare the Tcl results as well as the state of the display windows. Much of
// this work is asynchronous, so a test settles a window or waits for the thread before it looks at
// the outcome.
TEST(PanelScript, PermutationIsUndoneForEveryLength) {
    int32_t s1, s2;
    // Both directions of the permutation must get this same pair of seeds, or the second pass
    // would not undo the first.
    scrambleSeeds(kPanelKey, &s1, &s2);
    EXPECT_GT(s1, 0);
    EXPECT_GE(s2, 64);
    std::vector<size_t> lengths;
    for (size_t n = 2; n <= 300; ++n) lengths.push_back(n);
    lengths.push_back(70000); // swap counts beyond 16 bits
    for (size_t n : lengths) {
        std::vector<uint8_t> original(n);
        // Up to 256 bytes the values are distinct, so a byte put back in the wrong place shows.
        // The term i / 256 shifts later runs: byte 0 is 0 and byte 256 is 1792 + 1, stored as 1.
        for (size_t i = 0; i < n; ++i) original[i] = uint8_t(i * 7 + i / 256);
        std::vector<uint8_t> b = original;
        scramblePermute(b.data(), n, s1, s2, 0);
        // A very short block may come out of the permutation unchanged, so a difference is
        // demanded from 17 bytes up.
        if (n > 16) {
            EXPECT_NE(b, original) << n;
        }
        scramblePermute(b.data(), n, s1, s2, 1);
        ASSERT_EQ(b, original) << n;
    }
}

// Counts the message boxes since SetUp; the tests use it to tell a silent refusal from one that is
// reported.
int messages = 0;
int countMessage(const char*, const char*, unsigned) {
    ++messages;
    return plat::IDOK;
}

class ScriptFile : public ::testing::Test {
  protected:
    TempDir dir;
    // Writes the bytes as a file and returns the reader's code; text is filled on success and
    // otherwise keeps its old content.
    int read(const std::string& bytes, std::string* text = nullptr) {
        writeFile(dir.file("p.tce"), bytes);
        uint8_t* block = nullptr;
        char* t = nullptr;
        const int n = readScrambledFile(dir.file("p.tce").c_str(), kPanelKey, &block, &t);
        if (n > 0 && text) *text = std::string(t, size_t(n));
        // The byte after the text must be a terminator that the returned length does not count.
        if (n > 0) {
            EXPECT_EQ(t[n], '\0');
        }
        // The text pointer is not freed separately; releasing the block ends its use, so the
        // string is copied out before this.
        Lfree(block);
        return n;
    }
    void SetUp() override {
        messages = 0;
        plat::setMessageBoxHook(countMessage);
    }
    void TearDown() override { plat::setMessageBoxHook(nullptr); }
};

TEST_F(ScriptFile, ReadsWhatTheWriterMade) {
    const std::string script = "button .b -text Next -command {cqDisplayCommand 905 1 0}\n";
    std::vector<uint8_t> file = scrambleText(script, kPanelKey, "panel v1");
    const std::string bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.find("button"), std::string::npos); // not stored in clear
    std::string text;
    EXPECT_EQ(read(bytes, &text), int(script.size()));
    EXPECT_EQ(text, script);
    // Header bytes other than its length are not read.
    std::string header = bytes;
    header[3] = 'X';
    EXPECT_EQ(read(header, &text), int(script.size()));
    EXPECT_EQ(messages, 0);
}

TEST_F(ScriptFile, DamageAndOtherKeysAreRefused) {
    // With the one-byte header "h" the file is the length byte 1, the header byte, the scrambled
    // text from offset 2 and three checksum bytes. Offset 5 below is therefore the fourth body
    // byte.
    const std::vector<uint8_t> file = scrambleText("set a 1; set b 2; set c 3", kPanelKey, "h");
    const std::string bytes(file.begin(), file.end());
    std::string body = bytes;
    body[5] ^= 1;
    EXPECT_EQ(read(body), -9);
    std::string length = bytes;
    // A header length of 2 instead of 1 moves the start of the body by one byte, which the
    // checksum must notice.
    length[0] = 2;
    EXPECT_EQ(read(length), -9);
    std::string swapped = bytes; // middle and high checksum bytes exchanged
    std::swap(swapped[swapped.size() - 2], swapped[swapped.size() - 1]);
    // If the two checksum bytes happen to be equal, the exchange leaves a valid file and there is
    // nothing to refuse.
    if (swapped != bytes) {
        EXPECT_EQ(read(swapped), -9);
    }
    const std::vector<uint8_t> other = scrambleText("set a 1; set b 2; set c 3", "another key!", "h");
    EXPECT_EQ(read(std::string(other.begin(), other.end())), -9);
    EXPECT_EQ(messages, 0);
}

TEST_F(ScriptFile, SizesAndMissingFiles) {
    // An empty file and a missing one give -1 silently; a file with bytes but too few for a body
    // gives -1 with one message.
    EXPECT_EQ(read(""), -1);
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(read("x"), -1);
    EXPECT_EQ(messages, 1);
    // The explicit length 9 counts one length byte, five header bytes and three checksum bytes,
    // which leaves nothing between them. The literal is split so that the hexadecimal escape does
    // not swallow the letters after it.
    EXPECT_EQ(read(std::string("\x05" "abcde" "xyz", 9)), -1); // body of 0 bytes
    EXPECT_EQ(messages, 2);
    uint8_t* block = nullptr;
    char* text = nullptr;
    EXPECT_EQ(readScrambledFile(dir.file("none.tce").c_str(), kPanelKey, &block, &text), -1);
    EXPECT_EQ(messages, 2);
}

// Ties the scrambled panel beside the program to its plain source: a change to the source without
// scrambling it again fails here.
TEST(PanelScript, TheShippedPanelReadsBackAsItsSource) {
    uint8_t* block = nullptr;
    char* text = nullptr;
    const std::string shipped = plat::ownFolder() + "panel/panel.tce";
    const int n = readScrambledFile(shipped.c_str(), kPanelKey, &block, &text);
    ASSERT_GT(n, 0) << shipped;
    EXPECT_EQ(std::string(text, size_t(n)), readFile(PANEL_SOURCE));
    Lfree(block);
}

// Runs the panel thread on a small script of its own. Because that script defines a Tcl procedure
// named event, the events meant for Tk are collected in ::events, where a test can read them.
class Panel : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        const std::string script = "set ::events {}\nproc event args { lappend ::events $args }\n";
        const std::vector<uint8_t> bytes = scrambleText(script, kPanelKey);
        writeFile(file("panel.tce"), std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(startPanelThreadWith({false, file("panel.tce")}));
        // A successful start does not yet mean a ready interpreter, so this polls for up to 500 x
        // 10 ms, five seconds.
        for (int i = 0; i < 500 && !tclPanelRunning(); ++i) plat::sleepMs(10);
        ASSERT_TRUE(tclPanelRunning()) << displayLogText();
    }
    void TearDown() override {
        // The panel thread is ended before the base fixture takes down what it set up. One test
        // has stopped the thread already, so a second stop must be harmless.
        stopPanelThread(5000);
        EXPECT_FALSE(tclPanelRunning());
        DisplayTest::TearDown();
    }
    // On an expected code of 1 the returned string is Tcl's error message, which lets one helper
    // serve good and bad scripts.
    std::string eval(const char* script, int expectedCode = 0) {
        std::string result;
        EXPECT_EQ(tclEvalWait(script, &result, 5000), expectedCode) << script << ": " << result;
        return result;
    }
};

// No window is open in this test, so the configuration queries answer with their defaults; {} is
// how Tcl writes an empty list element.
TEST_F(Panel, WordCountsAndIntegers) {
    struct Case {
        const char* script;
        int code;
        const char* result;
    } cases[] = {
        {"cqDisplayCommand", 1, "cqDisplayCommand: wrong # args"},
        {"cqDisplayCommand 905 1", 1, "cqDisplayCommand: wrong # args"},
        {"cqDisplayCommand 910 2", 1, "cqDisplayCommand: wrong # args"},
        {"cqDisplayCommand 971 x", 1, "cqDisplayCommand: wrong # args"},
        {"cqDisplayCommand abc", 1, "expected integer but got \"abc\""},
        {"cqDisplayCommand 950 ninety", 1, "expected integer but got \"ninety\""},
        {"cqOpenDisplay 1 2 3", 1, "cqOpenDisplay: wrong # args"},
        {"GetcqDisplayConfig x", 1, "GetcqDisplayConfig: wrong # args"},
        {"GetcqImageConfig x", 1, "GetcqImageConfig: wrong # args"},
        {"GetcqDisplaysGeometry x", 1, "GetcqDisplaysGeometry: wrong # args"},
        {"cqDisplayCommand 905 1 0", 0, ""}, // no active window: nothing
        {"GetcqDisplayConfig", 0, "scaleindex 100 rotation 0 brightness 0 contrast 0 side 1 filename {}"},
        {"llength [GetcqImageConfig]", 0, "12"},
        {"lindex [GetcqImageConfig] 1", 0, ""},
    };
    const std::string front = dir.path() + "/fr*.BMP";
    for (const Case& c : cases) {
        const std::string r = eval(c.script, c.code);
        // This answer contains the temporary folder, which is known at run time, so it is compared
        // with front instead of the table's text.
        if (strcmp(c.script, "lindex [GetcqImageConfig] 1") == 0) EXPECT_EQ(r, front);
        else EXPECT_EQ(r, c.result) << c.script;
    }
}

TEST_F(Panel, DrivesTheActiveWindowAndEveryWindow) {
    for (const char* n : {"fr0001.BMP", "fr0002.BMP", "fr0003.BMP"}) writeBmp(file(n), 1, 1, {2});
    gui::Hwnd other = open(0);
    ASSERT_EQ(cqDisplayFile(other, file("fr0001.BMP").c_str(), 0), 1);
    gui::Hwnd h = open(0);
    ASSERT_EQ(cqDisplayFile(h, file("fr0001.BMP").c_str(), 0), 1);
    settle(h);
    // The window opened last is the active one; the commands ending in 0 below must reach h and
    // leave other alone.
    ASSERT_EQ(cqGetActiveWindow(), h);
    eval("cqDisplayCommand 905 1 0");
    settle(h);
    EXPECT_EQ(snap(h).documentNumber, 2);
    EXPECT_EQ(snap(other).documentNumber, 1);
    // The word all takes both windows one file on, h from 2 to 3 and other from 1 to 2.
    eval("cqDisplayCommand 905 1 all");
    settle(h);
    settle(other);
    EXPECT_EQ(snap(h).documentNumber, 3);
    EXPECT_EQ(snap(other).documentNumber, 2);
    eval("cqDisplayCommand 950 90");
    eval("cqDisplayCommand 931 -3");
    eval("cqDisplayCommand 907"); // a block the panel cannot give: refused by the window
    settle(h);
    EXPECT_EQ(eval("GetcqDisplayConfig"), "scaleindex 5 rotation 90 brightness -3 contrast 0 side 0 filename " +
                                              file("fr0003.BMP"));
    EXPECT_EQ(eval("llength [GetcqDisplaysGeometry]"), "2");
    // Entry 0 is the window opened first. Its rotation and brightness are still 0, which shows
    // that 950 and 931 touched the active window alone.
    EXPECT_EQ(eval("lindex [GetcqDisplaysGeometry] 0"),
              "-x 10 -y 10 -width 400 -height 300 -scaleindex 5 -rotation 0 -brightness 0 -contrast 0 -side 0");
    eval("cqDisplayCommand 971"); // closes the active window and waits for it
    EXPECT_FALSE(gui::isWindow(h));
    EXPECT_EQ(cqGetActiveWindow(), other);
}

TEST_F(Panel, ActivationAndPixelsUnderTheRightButton) {
    // 4 x 3 picture, stored rows bottom-up, value 10 * x + y + 1 at (x, stored row y).
    std::vector<uint8_t> p(12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) p[size_t(y) * 4 + x] = uint8_t(10 * x + y + 1);
    writeBmp(file("px.BMP"), 4, 3, p);
    // Centred in 400 x 300: (400 - 8) / 2 = 196 and (300 - 6) / 2 = 147. Point (199, 152) is thus
    // 3 / 2 = 1 across and 5 / 2 = 2 down, which is stored row 0.
    gui::Hwnd h = open(1); // 2:1, 8 x 6 at (196, 147)
    ASSERT_EQ(cqDisplayFile(h, file("px.BMP").c_str(), 0), 1);
    settle(h);
    // Opening a window raises an event of its own, so the list is emptied before the mouse events
    // are counted.
    eval("set ::events {}");
    ASSERT_TRUE(gui::postMouse(h, gui::WM_RBUTTONDOWN, 197, 147, gui::MK_RBUTTON)); // top left: (0, 2)
    ASSERT_TRUE(gui::postMouse(h, gui::WM_MOUSEMOVE, 199, 152, gui::MK_RBUTTON));   // (1, 0)
    ASSERT_TRUE(gui::postMouse(h, gui::WM_MOUSEMOVE, 100, 100, gui::MK_RBUTTON));   // outside: nothing
    ASSERT_TRUE(gui::postMouse(h, gui::WM_RBUTTONUP, 100, 100, 0));
    ASSERT_TRUE(gui::postMouse(h, gui::WM_MOUSEMOVE, 197, 147, 0)); // released: nothing
    ASSERT_TRUE(gui::postMouse(h, gui::WM_RBUTTONDOWN, 197, 147, gui::MK_RBUTTON | gui::MK_SHIFT)); // not alone
    settle(h);
    // A grey value fills the three colour bytes: the pixel value 3 at (0, 2) becomes 0x030303. The
    // event carries it in its -time field.
    const int v02 = 3 * 0x10101, v10 = 11 * 0x10101;
    EXPECT_EQ(eval("set ::events"),
              "{generate . <<Monitoring>> -when tail -x 0 -y 2 -time " + std::to_string(v02) +
                  "} {generate . <<Monitoring>> -when tail -x 1 -y 0 -time " + std::to_string(v10) + "}");
    eval("set ::events {}");
    gui::Hwnd second = open(0);
    settle(second);
    EXPECT_EQ(eval("lindex $::events 0"), "generate . <<NewActiveWindow>> -when tail");
}

// Queueing does not wait for the script, so the finished file proves that the stop let earlier
// work run first.
TEST_F(Panel, EndRequestComesAfterTheScriptsBeforeIt) {
    const std::string mark = file("mark.txt");
    const std::string script = "set f [open {" + mark + "} w]; puts $f done; close $f";
    ASSERT_EQ(tclQueueScript(tclPanelInterpreter(), script.c_str()), 1);
    stopPanelThread(5000);
    EXPECT_EQ(readFile(mark), "done\n");
    EXPECT_EQ(tclQueueScript(tclPanelInterpreter(), "set a 1"), -3);
    // Address 2 cannot be read, so the call must refuse the null script before following the
    // interpreter pointer.
    EXPECT_EQ(tclQueueScript(reinterpret_cast<void*>(2), nullptr), -2);
}

// Starting the thread succeeds even here; the failure of Tk comes later, on the thread itself, and
// is seen in the log and in the refused script.
TEST(TkPanel, WithoutADisplayThereIsNoPanel) {
    if (getenv("DISPLAY") && plat::setting("CQ_GUI") != "off")
        GTEST_SKIP() << "a display is present; the Tk panel would open a window there";
    TempDir dir;
    const std::vector<uint8_t> bytes = scrambleText("label .l -text hello\npack .l\n", kPanelKey);
    writeFile(dir.file("panel.tce"), std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(startPanelThreadWith({true, dir.file("panel.tce")}));
    // Without this wait the panel could be reported as not running merely because its thread had
    // not got that far.
    ASSERT_EQ(eventWait(tclThreadEvent(), 10000), 1);
    EXPECT_FALSE(tclPanelRunning());
    EXPECT_EQ(tclQueueScript(tclPanelInterpreter(), "set a 1"), -3);
    EXPECT_NE(displayLogText().find("tclThread"), std::string::npos);
    EXPECT_TRUE(threadsJoinAll(5000));
}

} // namespace
} // namespace cqtest
