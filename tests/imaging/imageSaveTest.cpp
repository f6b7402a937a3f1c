// cqsiSave: file names, refused patterns, failed writes, file modes, two threads at once.
#include "imageSave.h"
#include "imageFile.h"
#include "imagingLog.h"
#include "outputFixtures.h"
#include "tiffWriter.h"

#include "cqerrors.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace cqtest;

// 61 is a multiple of neither 4 nor 8, so formats that pad or pack their rows differ from the
// plain picture of 61 * 23 = 1403 bytes.
constexpr int kWidth = 61, kHeight = 23;

class ImageSave : public ::testing::Test {
  protected:
    // A converted image of the format, to be saved into dir.
    std::unique_ptr<SideImage> converted(int format, uint32_t document = 12) {
        auto image = std::make_unique<SideImage>(format, picture, kWidth, kHeight, document);
        image->setFolder(dir.path());
        EXPECT_EQ(image->compress(), 1);
        return image;
    }
    // The log lines written while f ran.
    template <class F> std::string logDuring(F f) {
        // The log belongs to the whole run and is appended to, so what f adds begins at the length
        // measured before it.
        const size_t before = imagingLogText().size();
        f();
        return imagingLogText().substr(before);
    }
    TempDir dir;
    Bytes picture = greyPicture(kWidth, kHeight);
};

// --- Names.

TEST_F(ImageSave, NameIsThePatternPrintedWithTheDocumentNumber) {
    // The document number is 12, the default of converted(): %04d gives 0012, %06x gives 00000c,
    // and %% gives a single percent sign. An empty and a null extension both leave out the dot,
    // and a backslash in the pattern becomes a separator.
    const struct {
        const char* pattern;
        const char* extension;
        const char* name;
    } cases[] = {
        {"fr%04d", "TIF", "fr0012.TIF"},    {"fr%04d", "", "fr0012"},
        {"fr%04d", nullptr, "fr0012"},      {"front", "RAW", "front.RAW"},
        {"a%%b%04d", "BMP", "a%b0012.BMP"}, {"%d", "JPG", "12.JPG"},
        {"x%06x", "TIF", "x00000c.TIF"},    {"sub\\fr%d", "TIF", "sub/fr12.TIF"},
    };
    std::filesystem::create_directory(dir.file("sub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto image = converted(CQ_FORMAT_RAW);
        image->setPattern(c.pattern);
        ASSERT_EQ(cqsiSave(&image->descriptor(), c.extension), 1);
        EXPECT_EQ(std::string(image->descriptor().Path), dir.file(c.name));
        EXPECT_TRUE(fileExists(dir.file(c.name)));
        std::filesystem::remove(dir.file(c.name));
    }
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"sub"}); // nothing else left behind
}

TEST_F(ImageSave, BackslashesOfTheFolderAreSeparators) {
    std::filesystem::create_directories(dir.file("img/side"));
    auto image = converted(CQ_FORMAT_TIFF_GREY);
    image->setFolder(dir.path() + "\\img\\side");
    ASSERT_EQ(cqsiSave(&image->descriptor(), "TIF"), 1);
    EXPECT_EQ(std::string(image->descriptor().Path), dir.file("img/side/fr0012.TIF"));
    EXPECT_TRUE(fileExists(dir.file("img/side/fr0012.TIF")));
}

// In printf terms, with one integer passed, a conversion that takes a string, a pointer, a double
// or a second argument reads something that was not passed, and %n writes to memory. Huge widths,
// precisions, other length modifiers and a bare percent sign are refused as well.
TEST_F(ImageSave, HostilePatternsAreRefused) {
    const char* patterns[] = {"%s",   "%n",  "%d%d", "%999999d", "%p",          "%ld",
                              "%lld", "%hn", "%.3d", "%*d",      "fr%04d%s",    "%",
                              "fr%",  "%c",  "%f",   "%1$d",     "%-+ #0-+ #0d"};
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        auto image = converted(CQ_FORMAT_TIFF_GREY);
        image->setPattern(pattern);
        // A marker: a refusal must come before the descriptor's Path is filled in.
        std::strcpy(image->descriptor().Path, "untouched");
        std::string log =
            logDuring([&] { EXPECT_EQ(cqsiSave(&image->descriptor(), "TIF"), CQE_FILE_WRITE); });
        EXPECT_NE(log.find("cqsiSave():  1(0012) name pattern refused"), std::string::npos) << log;
        EXPECT_STREQ(image->descriptor().Path, "untouched");
        EXPECT_TRUE(folderEntries(dir.path()).empty());
    }
}

// Paths as long as Linux allows are written; a longer one is refused before anything is written.
TEST_F(ImageSave, LongPathsAreWrittenAndTooLongOnesRefused) {
    // Grows in steps of 201 until it has at least 3000 characters, so it ends below 3201; with the
    // 209 of the separator, the name and the extension it stays under Linux's limit of 4096. Each
    // part is under the 255 allowed for one name.
    std::string folder = dir.path();
    while (folder.size() < 3000) folder += "/" + std::string(200, 'd');
    std::filesystem::create_directories(folder);
    auto image = converted(CQ_FORMAT_RAW);
    image->setFolder(folder);
    image->setPattern(std::string(200, 'n') + "%04d");
    ASSERT_EQ(cqsiSave(&image->descriptor(), "RAW"), 1);
    const std::string written = folder + "/" + std::string(200, 'n') + "0012.RAW";
    EXPECT_EQ(std::string(image->descriptor().Path), written);
    EXPECT_TRUE(fileExists(written));

    auto refused = converted(CQ_FORMAT_RAW);
    // Separator and extension add 5, so the whole path has 4100 + 5 = 4105 characters however long
    // the temporary folder's name is.
    const std::string longName(4100 - dir.path().size(), 'n');
    refused->descriptor().NamePattern = const_cast<char*>(longName.c_str());
    std::string log = logDuring([&] { EXPECT_EQ(cqsiSave(&refused->descriptor(), "RAW"), CQE_FILE_WRITE); });
    EXPECT_NE(log.find("path of 4105 characters refused"), std::string::npos) << log;
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{std::string(200, 'd')}) << "nothing written";
}

// --- Failed writes: the code, the error line, and no file.

TEST_F(ImageSave, MissingFolder) {
    const struct {
        int format;
        const char* line;
    } cases[] = {
        {CQ_FORMAT_RAW, "E\tcqsiSave(): Error writing File Content ["},
        {CQ_FORMAT_BMP, "E\tcqsiSave(): Error writing Header ["}, // a BMP counts its header as not written
        {CQ_FORMAT_TIFF_GREY, "E\tcqsiSave(): Error writing File Content ["},
        {CQ_FORMAT_TIFF_G4, "E\tcqsiSave(): Error writing File Content ["},
        {CQ_FORMAT_JPEG, "E\tcqsiSave(): Error writing File Content ["},
        {CQ_FORMAT_TIFF_BITONAL, "E\tcqsiSave(): Error writing File Content ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto image = converted(c.format);
        image->setFolder(dir.file("missing"));
        std::string log = logDuring([&] { EXPECT_EQ(cqsiSave(&image->descriptor(), "X"), CQE_FILE_WRITE); });
        EXPECT_NE(log.find(std::string(c.line) + dir.file("missing/fr0012.X") + "]"), std::string::npos)
            << log;
        EXPECT_TRUE(folderEntries(dir.path()).empty());
    }
}

TEST_F(ImageSave, TargetThatIsAFolder) {
    std::filesystem::create_directory(dir.file("fr0012.TIF"));
    auto image = converted(CQ_FORMAT_TIFF_GREY);
    std::string log = logDuring([&] { EXPECT_EQ(cqsiSave(&image->descriptor(), "TIF"), CQE_FILE_WRITE); });
    EXPECT_NE(log.find("Error writing File Content"), std::string::npos) << log;
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"fr0012.TIF"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("fr0012.TIF")));
}

TEST_F(ImageSave, FormatWithoutAFile) {
    for (int format : {0, 7, 255}) {
        SCOPED_TRACE(format);
        auto image = converted(CQ_FORMAT_RAW);
        image->descriptor().Format = uint8_t(format);
        EXPECT_EQ(cqsiSave(&image->descriptor(), "RAW"), CQE_FILE_WRITE);
        EXPECT_TRUE(folderEntries(dir.path()).empty());
    }
}

TEST_F(ImageSave, ImageLargerThanItsDataIsRefused) {
    auto image = converted(CQ_FORMAT_TIFF_GREY);
    // 61 x 23 needs 1403 bytes; with one less, 1402, the save must refuse and not read past the
    // end of the data.
    image->descriptor().Size -= 1;
    std::string log = logDuring([&] { EXPECT_EQ(cqsiSave(&image->descriptor(), "TIF"), CQE_FILE_WRITE); });
    EXPECT_NE(log.find("image 61 x 23 in 1402 bytes refused"), std::string::npos) << log;
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

// The folder cannot be written: as root, the save runs in a child that gives up root first.
TEST_F(ImageSave, ReadOnlyFolder) {
    auto image = converted(CQ_FORMAT_BMP);
    const std::string folder = dir.file("locked");
    std::filesystem::create_directory(folder);
    image->setFolder(folder);
    // After giving up root the child no longer owns these folders, so it needs the rights of
    // others to get through the outer one; otherwise the save would fail for the wrong reason.
    chmod(dir.path().c_str(), 0755);
    chmod(folder.c_str(), 0555);
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be denied.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const int result = cqsiSave(&image->descriptor(), "BMP");
        // _exit skips destructors and exit handlers, so the child neither deletes the folder that
        // the parent still needs nor reports test results of its own.
        _exit(result == CQE_FILE_WRITE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Made writable again, so that the folder can be emptied even if the save did leave something
    // in it.
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save did not fail; 3: could not give up root";
    EXPECT_TRUE(folderEntries(folder).empty());
}

// A full disk, simulated by the limit on the size of the files this process writes.
class FileSizeLimit {
  public:
    // Going over the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with an error instead. Only the soft limit is lowered, because
    // without privileges a lowered hard limit could not be raised again. The limit holds for the
    // whole process, so an object should live just as long as the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(ImageSave, DiskFullLeavesNoFile) {
    // The limits stop the write at different depths. A grey TIFF of this picture has 230 + 1403 =
    // 1633 bytes, so 100 cuts its header and 1000 its pixels; 10 is inside the 14-byte file header
    // of a BMP.
    const struct {
        int format;
        rlim_t limit; // bytes that fit
    } cases[] = {
        {CQ_FORMAT_RAW, 100},     {CQ_FORMAT_BMP, 10},        {CQ_FORMAT_BMP, 1070},
        {CQ_FORMAT_BMP, 2000},    {CQ_FORMAT_TIFF_GREY, 100}, {CQ_FORMAT_TIFF_GREY, 1000},
        {CQ_FORMAT_TIFF_G4, 100}, {CQ_FORMAT_JPEG, 100},      {CQ_FORMAT_TIFF_BITONAL, 229},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " in " + std::to_string(c.limit) + " bytes");
        auto image = converted(c.format);
        writeFile(dir.file("fr0012.X"), "an older file");
        int result;
        {
            FileSizeLimit full(c.limit);
            result = cqsiSave(&image->descriptor(), "X");
        }
        EXPECT_EQ(result, CQE_FILE_WRITE);
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"fr0012.X"});
        EXPECT_EQ(readFile(dir.file("fr0012.X")), "an older file"); // replaced completely or not at all
        std::filesystem::remove(dir.file("fr0012.X"));
    }
}

TEST_F(ImageSave, TiffHeaderWritersReportAShortWrite) {
    using Writer = int (*)(ImageFile&);
    const Writer writers[] = {
        [](ImageFile& f) { return writeTiffHeaderGrey(f, 100, 10, 200); },
        [](ImageFile& f) { return writeTiffHeaderG4(f, 104, 10, 500, 200); },
        [](ImageFile& f) { return writeTiffHeaderBitonal(f, 104, 10, 200); },
    };
    for (Writer write : writers) {
        ImageFile file;
        ASSERT_TRUE(file.create(dir.file("header.TIF")));
        int result;
        {
            // One byte less than the 230 that precede the pixels of a grey TIFF, so the writer
            // itself must notice that its last byte did not go out.
            FileSizeLimit full(229);
            result = write(file);
        }
        EXPECT_EQ(result, -1);
        // The limit is already lifted here, so commit() must refuse because of the earlier
        // failure, not because a write fails now.
        EXPECT_FALSE(file.commit());
        // The ImageFile is still alive, so the cleaning up cannot be left to its destructor.
        EXPECT_TRUE(folderEntries(dir.path()).empty());
    }
}

// --- File modes.

class Umask {
  public:
    // umask() returns the mask it replaces, which the destructor puts back; the mask belongs to
    // the whole process.
    explicit Umask(mode_t mask) : saved_(umask(mask)) {}
    ~Umask() { umask(saved_); }

  private:
    mode_t saved_;
};

mode_t modeOf(const std::string& path) {
    struct stat sb {};
    // lstat shows a symbolic link as itself, where stat would show its target. If it fails, the
    // zeroed mode is returned, which is not a regular file.
    lstat(path.c_str(), &sb);
    return sb.st_mode;
}

TEST_F(ImageSave, FilesGetMode0644LessTheUmask) {
    // The mode is 0644 without the bits of the mask: 027 takes away the read right of others and
    // gives 0640, 002 changes nothing, and a mask of 0 does not widen it to 0666.
    const struct {
        mode_t mask, mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0644}, {0, 0644}, {027, 0640}, {0222, 0444}};
    for (const auto& c : cases) {
        for (int format = CQ_FORMAT_RAW; format <= CQ_FORMAT_TIFF_BITONAL; ++format) {
            SCOPED_TRACE(std::to_string(c.mask) + " format " + std::to_string(format));
            auto image = converted(format);
            Umask mask(c.mask);
            ASSERT_EQ(cqsiSave(&image->descriptor(), "X"), 1);
            const mode_t mode = modeOf(dir.file("fr0012.X"));
            EXPECT_TRUE(S_ISREG(mode));
            EXPECT_EQ(mode & 07777, c.mode);
            std::filesystem::remove(dir.file("fr0012.X"));
        }
    }
}

TEST_F(ImageSave, ExistingFileOrLinkIsReplacedNotWrittenThrough) {
    auto image = converted(CQ_FORMAT_TIFF_GREY);
    Umask mask(022);
    writeFile(dir.file("fr0012.TIF"), "old");
    chmod(dir.file("fr0012.TIF").c_str(), 0755);
    ASSERT_EQ(cqsiSave(&image->descriptor(), "TIF"), 1);
    EXPECT_EQ(modeOf(dir.file("fr0012.TIF")) & 07777, 0644u); // not the old file's mode
    EXPECT_EQ(std::filesystem::file_size(dir.file("fr0012.TIF")), 230u + kWidth * kHeight);

    std::filesystem::remove(dir.file("fr0012.TIF"));
    writeFile(dir.file("elsewhere"), "keep me");
    // Writing through the link would overwrite the file named elsewhere; the save has to put a
    // regular file in the link's place.
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("fr0012.TIF"));
    ASSERT_EQ(cqsiSave(&image->descriptor(), "TIF"), 1);
    EXPECT_TRUE(S_ISREG(modeOf(dir.file("fr0012.TIF"))));
    EXPECT_EQ(readFile(dir.file("elsewhere")), "keep me");
}

// --- Two threads.

TEST_F(ImageSave, TwoThreadsSavingAtOnce) {
    auto front = converted(CQ_FORMAT_TIFF_GREY, 31);
    auto back = converted(CQ_FORMAT_BMP, 32);
    front->setPattern("f%04d");
    back->setPattern("b%04d");
    ASSERT_EQ(cqsiSave(&front->descriptor(), "TIF"), 1);
    ASSERT_EQ(cqsiSave(&back->descriptor(), "BMP"), 1);
    // Saved by one thread, these are the references for what follows. The two formats differ, so a
    // mixed file would match neither.
    const Bytes frontAlone = fileBytes(dir.file("f0031.TIF")), backAlone = fileBytes(dir.file("b0032.BMP"));
    // Each thread writes its own file and, in turn, one file both write.
    auto saving = [&](SideImage& image, const char* own, const char* extension) {
        for (int i = 0; i < 100; ++i) {
            // Odd rounds write shared.TIF, 50 from each thread. Each thread changes the pattern of
            // its own image only.
            image.setPattern(i % 2 ? "shared" : own);
            EXPECT_EQ(cqsiSave(&image.descriptor(), extension), 1);
        }
    };
    std::thread a([&] { saving(*front, "f%04d", "TIF"); });
    std::thread b([&] { saving(*back, "b%04d", "TIF"); });
    a.join();
    b.join();
    EXPECT_EQ(fileBytes(dir.file("f0031.TIF")), frontAlone);
    EXPECT_EQ(fileBytes(dir.file("b0032.TIF")), backAlone);
    const Bytes shared = fileBytes(dir.file("shared.TIF"));
    EXPECT_TRUE(shared == frontAlone || shared == backAlone);
    std::vector<std::string> names = folderEntries(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b0032.BMP", "b0032.TIF", "f0031.TIF", "shared.TIF"}));
}

} // namespace
