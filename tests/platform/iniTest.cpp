/*
 * Settings text is parsed, read from disk and rewritten here, and the results are checked against
 * literal expectations. The read tests either pass text straight to File::parse or use the free
 * functions that take a path, and the write tests change a file in a fresh TempDir and compare its
 * whole text afterwards. The hook called before the rename is state shared by later writes, so a
 * test that installs one sets it back to nullptr before it goes on.
 */
#include "plat/ini.h"
#include "tempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using plat::ini::File;

namespace {

// One text to parse and one question to ask of it. A null expected value differs from "": the
// first wants an empty optional, the second a key that is present with nothing after its '='.
struct Lookup {
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // null: absent
};

TEST(IniRead, LookupTable) {
    // Blanks around names and values are trimmed before a matching pair of quotes is taken off, so
    // "quoted " keeps its inner trailing blank, while a lone opening quote stays part of the
    // value. Only the first '=' splits a line: K=a=b gives a=b.
    const Lookup cases[] = {
        {"[Image]\nImageDir=C:\\img\n", "Image", "ImageDir", "C:\\img"},
        {"[image]\nimagedir=x\n", "IMAGE", "ImageDir", "x"}, // case-insensitive
        {"  [ Image ]  \n  Key   =   spaced value  \n", "Image", "Key", "spaced value"},
        {"[A]\r\nK=crlf\r\n", "A", "K", "crlf"},
        {"[A]\nK=\"quoted \"\n", "A", "K", "quoted "},
        {"[A]\nK='single'\n", "A", "K", "single"},
        {"[A]\nK=\"unbalanced\n", "A", "K", "\"unbalanced"},
        {"[A]\nK=first\nK=second\n", "A", "K", "first"}, // first key wins
        {"[A]\nK=one\n[A]\nK=two\n", "A", "K", "one"},   // first section wins
        {"[A]\nX=1\n[A]\nK=two\n", "A", "K", nullptr},   // only the first section counts
        {"[A]\n;K=comment\n", "A", "K", nullptr},
        {"[A]\ngarbage line\nK=after\n", "A", "K", "after"}, // damaged line skipped
        {"K=outside\n[A]\n", "A", "K", nullptr},             // key before any section
        {"[A]\nK=\n", "A", "K", ""},                         // present and empty
        {"[A]\nK=a=b\n", "A", "K", "a=b"},
        {"[A]\n=novalue\nK=v", "A", "K", "v"}, // no final line end
        {"[A\nK=v\n", "A", "K", "v"},          // unclosed bracket
        {"", "A", "K", nullptr},
        {"\xff\xfe[A]\n\0K=1\n", "B", "K", nullptr},
    };
    for (const auto& c : cases) {
        File f = File::parse(c.text);
        auto v = f.find(c.section, c.key);
        if (c.expected) {
            // This has to be an ASSERT, because the next line dereferences the optional, which is
            // undefined when it is empty.
            ASSERT_TRUE(v.has_value()) << c.text;
            EXPECT_EQ(*v, c.expected) << c.text;
        } else {
            EXPECT_FALSE(v.has_value()) << c.text;
        }
    }
}

TEST(IniRead, Integers) {
    // The default of 99 separates two outcomes: an empty value counts as missing and gives 99,
    // while text without leading digits gives 0. Digits are read up to the first other character,
    // so 12abc gives 12 and 0x10 gives 0. Values out of range stop at the limits of int; the lower
    // limit is written as a subtraction because 2147483648 does not fit an int.
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"-5", -5},
        {"+7", 7},
        {"", 99},
        {"  42  ", 42},
        {"-", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"0x10", 0},
    };
    for (const auto& c : cases) {
        File f = File::parse(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(f.getInt("S", "K", 99), c.expected) << '"' << c.value << '"';
    }
    // The section exists but the key does not, which gives the same default as the empty value
    // above.
    EXPECT_EQ(File::parse("[S]\n").getInt("S", "K", 99), 99);
}

TEST(IniRead, StringsCutToTheBuffer) {
    File f = File::parse("[S]\nK=" + std::string(300, 'x') + "\n");
    // The last argument behaves like the size of a C buffer with one place kept for the
    // terminator: 300 characters asked for with 64 come back as 63.
    EXPECT_EQ(f.getString("S", "K", "d", 64).size(), 63u);
    EXPECT_EQ(f.getString("S", "K", "d", 12).size(), 11u);
    EXPECT_EQ(f.getString("S", "Missing", "default", 64), "default");
    // The default is cut by the same rule as a stored value: size 4 leaves three characters.
    EXPECT_EQ(f.getString("S", "Missing", "default", 4), "def");
}

TEST(IniRead, MissingOrUnreadableFileGivesDefaults) {
    cqtest::TempDir dir;
    EXPECT_EQ(plat::ini::getInt("S", "K", 7, dir.file("absent.ini")), 7);
    // On Linux a folder can be opened for reading and only the read itself fails, so a successful
    // open is not enough to accept the path.
    EXPECT_EQ(plat::ini::getInt("S", "K", 7, dir.path()), 7); // a folder, not a file
    EXPECT_EQ(plat::ini::getString("S", "K", "dflt", 64, dir.file("absent.ini")), "dflt");
}

// What is no settings file is never read into memory: a device, a pipe without a writer (the read would
// wait for ever), a folder, a file past the limit; each reads as empty, with its reason.
TEST(IniRead, OnlyRegularFilesOfReasonableSizeAreRead) {
    cqtest::TempDir dir;
    dir.write("a.ini", "[S]\nK=1\n");
    const std::string fifo = dir.file("pipe.ini");
    // Nobody opens the writing end, so a plain blocking open of this pipe would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir.file("large.ini"), limit = dir.file("limit.ini");
    dir.write("large.ini", "[S]\nK=1\n");
    dir.write("limit.ini", "[S]\nK=1\n");
    // Sparse files: their size is what counts.
    ASSERT_EQ(truncate(large.c_str(), off_t(plat::ini::kMaxSettingsBytes) + 1), 0);
    // The limit is inclusive: exactly kMaxSettingsBytes is read, one byte more is TooLarge.
    // Extending the file adds zero bytes after the K line, so K still reads as 1.
    ASSERT_EQ(truncate(limit.c_str(), off_t(plat::ini::kMaxSettingsBytes)), 0);
    using plat::ini::ReadResult;
    const struct {
        std::string path;
        ReadResult result;
        int value;
    } cases[] = {
        {dir.file("a.ini"), ReadResult::Read, 1},        {limit, ReadResult::Read, 1},
        {dir.file("absent.ini"), ReadResult::Missing, 7}, {dir.path(), ReadResult::NotRegular, 7},
        {fifo, ReadResult::NotRegular, 7},               {"/dev/zero", ReadResult::NotRegular, 7},
        {large, ReadResult::TooLarge, 7},
    };
    // Each path goes through both entrances. readSettingsFile returns the reason directly;
    // File::load hands it out through the pointer and gives an empty File on refusal, so getInt
    // falls back to 7.
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(plat::ini::readSettingsFile(c.path, text), c.result) << c.path;
        // Starting from Read means that a load which forgot to set the result would fail the rows
        // that expect a refusal.
        ReadResult r = ReadResult::Read;
        EXPECT_EQ(File::load(c.path, &r).getInt("S", "K", 7), c.value) << c.path;
        EXPECT_EQ(r, c.result) << c.path;
        EXPECT_EQ(std::string(plat::ini::readResultText(r)).empty(), r == ReadResult::Read) << c.path;
    }
    // A write never replaces what is no regular file.
    EXPECT_FALSE(plat::ini::writeString("S", "K", "2", fifo));
    struct stat st {};
    // lstat shows what stands at the path itself. Had the write renamed a temporary file over it,
    // a regular file would be here now.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(plat::ini::writeString("S", "K", "2", large)) << "too large to keep its other lines";
}

// The path is the same in both queries and nothing asks for a reload between them, so a parse
// remembered from the first query would answer 1 again.
TEST(IniRead, EveryQueryReadsTheFileAgain) {
    cqtest::TempDir dir;
    dir.write("a.ini", "[S]\nK=1\n");
    EXPECT_EQ(plat::ini::getInt("S", "K", 0, dir.file("a.ini")), 1);
    dir.write("a.ini", "[S]\nK=2\n");
    EXPECT_EQ(plat::ini::getInt("S", "K", 0, dir.file("a.ini")), 2);
}

// One change and the complete file text expected from it. An empty before text means the file does
// not exist yet, and a null value asks for the key to be removed.
struct WriteCase {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(IniWrite, KeepsTheRestOfTheFile) {
    // A new key goes after the last key of its section, ahead of the blank line that follows it. A
    // new section goes to the end with a blank line before it, except in an empty file. A changed
    // line is written anew as key=value, so "K = 1 ; note" becomes "K=2" and loses its blanks and
    // its note.
    const WriteCase cases[] = {
        {"; settings\n[Image]\nLastBatch=3\nOther=x\n\n[User]\nUserInt0=1\n", "Image", "LastBatch", "4",
         "; settings\n[Image]\nLastBatch=4\nOther=x\n\n[User]\nUserInt0=1\n"},
        {"[Image]\nA=1\n\n[User]\n", "image", "NEW", "5", "[Image]\nA=1\nNEW=5\n\n[User]\n"},
        {"[Image]\nA=1\n", "User", "UserInt3", "-5", "[Image]\nA=1\n\n[User]\nUserInt3=-5\n"},
        {"", "User", "UserInt3", "-5", "[User]\nUserInt3=-5\n"},
        {"[A]\r\nK=1\r\nL=2\r\n", "a", "k", "9",
         "[A]\r\nK=9\r\nL=2\r\n"},                            // keeps CRLF and the key's spelling
        {"[A]\nK=1\nL=2\n", "A", "K", nullptr, "[A]\nL=2\n"}, // null value removes the key
        {"[A]\nK = 1 ; note\n", "A", "K", "2", "[A]\nK=2\n"},
    };
    for (const auto& c : cases) {
        cqtest::TempDir dir;
        // Without this write the file is absent, so the row with the empty text also shows that
        // writeString creates it.
        if (*c.before) dir.write("s.ini", c.before);
        ASSERT_TRUE(plat::ini::writeString(c.section, c.key, c.value, dir.file("s.ini"))) << c.before;
        EXPECT_EQ(dir.read("s.ini"), c.after) << c.before;
    }
}

TEST(IniWrite, ReadsBackWhatItWrote) {
    cqtest::TempDir dir;
    std::string p = dir.file("rt.ini");
    // Eight separate writes to one file: each must carry over the keys of those before it. The
    // default of -1 below is none of the written values 0 to 70, so a lost key shows.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(
            plat::ini::writeString("User", "UserInt" + std::to_string(i), std::to_string(i * 10).c_str(), p));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plat::ini::getInt("User", "UserInt" + std::to_string(i), -1, p), i * 10);
}

TEST(IniWrite, InterruptedBeforeTheRenameLeavesTheOldFileWhole) {
    cqtest::TempDir dir;
    const std::string old = "[Image]\nLastBatch=3\nImageDir=/data/img\n";
    dir.write("s.ini", old);
    std::string seenTemp;
    // The hook runs once the new text is in the temporary file but before the rename puts it in
    // place. Returning false gives the write up at that point, and writeString then returns false.
    plat::ini::setBeforeRenameHook([&](const std::string& tmp) {
        seenTemp = tmp;
        EXPECT_NE(cqtest::readFile(tmp).find("LastBatch=4"), std::string::npos);
        return false; // the process "dies" here
    });
    EXPECT_FALSE(plat::ini::writeString("Image", "LastBatch", "4", dir.file("s.ini")));
    // The hook holds a reference to seenTemp, so it must be gone before this function returns; a
    // later write would otherwise call it with a dangling reference.
    plat::ini::setBeforeRenameHook(nullptr);
    EXPECT_EQ(dir.read("s.ini"), old);
    EXPECT_FALSE(seenTemp.empty());
    EXPECT_FALSE(cqtest::fileExists(seenTemp)) << "the temporary file is removed";
}

TEST(IniWrite, SeveralKeysReachTheFileTogetherOrNotAtAll) {
    cqtest::TempDir dir;
    const std::string old = "; kept\r\n[K]\r\nA=1\r\nB=2\r\n[L]\r\nC=3\r\n";
    dir.write("s.ini", old);
    // The changes apply in order, each to the result of the one before. New=n is added first, then
    // k/new matches it without regard to case and turns it into New=m, keeping the first spelling.
    // The nullopt removes C.
    const std::vector<plat::ini::Change> changes = {
        {"K", "A", "10"}, {"K", "New", "n"}, {"L", "C", std::nullopt}, {"M", "D", "4"}, {"k", "new", "m"}};
    plat::ini::setBeforeRenameHook([](const std::string&) { return false; });
    EXPECT_FALSE(plat::ini::writeChanges(changes, dir.file("s.ini")));
    plat::ini::setBeforeRenameHook(nullptr);
    EXPECT_EQ(dir.read("s.ini"), old);
    ASSERT_TRUE(plat::ini::writeChanges(changes, dir.file("s.ini")));
    // Added lines take the CRLF ends of the file, and section L keeps its header although its only
    // key is gone.
    EXPECT_EQ(dir.read("s.ini"), "; kept\r\n[K]\r\nA=10\r\nB=2\r\nNew=m\r\n[L]\r\n\r\n[M]\r\nD=4\r\n");
    EXPECT_FALSE(plat::ini::writeChanges({{"K", "", "x"}}, dir.file("s.ini"))) << "a change without a key";
}

TEST(IniWrite, KeepsTheModeAndWritesThroughALink) {
    cqtest::TempDir dir;
    dir.write("real.ini", "[A]\nK=1\n");
    // A replacement file gets its mode from its own creation, so the old mode has to be carried
    // over explicitly; 0640 differs from the common default of 0644 and would show the loss.
    ASSERT_EQ(chmod(dir.file("real.ini").c_str(), 0640), 0);
    ASSERT_EQ(symlink(dir.file("real.ini").c_str(), dir.file("link.ini").c_str()), 0);
    ASSERT_TRUE(plat::ini::writeString("A", "K", "2", dir.file("link.ini")));
    struct stat sb {};
    ASSERT_EQ(lstat(dir.file("link.ini").c_str(), &sb), 0);
    // A rename onto the link's own path would replace the link by a regular file and leave
    // real.ini unchanged. Hence lstat looks at the link here, and stat follows it to the target
    // below.
    EXPECT_TRUE(S_ISLNK(sb.st_mode));
    ASSERT_EQ(stat(dir.file("real.ini").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.read("real.ini"), "[A]\nK=2\n");
}

TEST(IniWrite, RefusesAFolderItCannotWrite) {
    EXPECT_FALSE(plat::ini::writeString("A", "K", "1", "/nonexistent-folder/x.ini"));
}

} // namespace
