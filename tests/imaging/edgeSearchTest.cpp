#include "edgeSearch.h"
#include "imagingLog.h"
#include "settingsFile.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Darkness along the track: the black track reads 250, the document 40. Threshold as held for a
// setting of 50.
constexpr uint8_t kTrack = 250, kPaper = 40;
constexpr int kHeld = 205;

// lines scan lines of cb bytes, the document on lines [from, to).
Bytes scanLines(int lines, int cb, int from, int to) {
    Bytes b(size_t(lines) * cb, kTrack);
    for (int l = std::max(from, 0); l < std::min(to, lines); ++l)
        std::fill(b.begin() + ptrdiff_t(l) * cb, b.begin() + ptrdiff_t(l + 1) * cb, kPaper);
    return b;
}

struct TraceLevel {
    explicit TraceLevel(int bits) { RSet.TRACELEVEL = bits; }
    ~TraceLevel() { RSet.TRACELEVEL = 0; }
};

std::string lastLineWith(const std::string& prefix) {
    const std::string log = cqtest::imagingLogText();
    size_t at = log.rfind(prefix);
    if (at == std::string::npos) return {};
    return log.substr(at, log.find('\n', at) - at);
}

TEST(EdgeSearch, DocumentStartAtLine300) {
    TraceLevel trace(0x200);
    const Bytes b = scanLines(1000, 832, 300, 1000);
    EXPECT_EQ(findDocStart(b.data(), 832, int64_t(b.size()), kHeld, 200), 299);
    std::string want = "Sta ";
    for (int p = 6; p <= 298; p += 4)
        want += std::to_string(p) + "B";
    want += "302W300W298B299B300W<299>";
    EXPECT_EQ(lastLineWith("Sta "), want);
}

TEST(EdgeSearch, DocumentAlreadyAtLineTwo) {
    TraceLevel trace(0x200);
    const Bytes b = scanLines(100, 64, 0, 100);
    EXPECT_EQ(findDocStart(b.data(), 64, int64_t(b.size()), kHeld, 200), 0);
    EXPECT_EQ(lastLineWith("Sta "), "Sta <0>") << "one probe, and only the prefix and the result";
}

TEST(EdgeSearch, NoDocumentAlongTheTrack) {
    const Bytes b = scanLines(500, 64, 0, 0);
    EXPECT_EQ(findDocStart(b.data(), 64, int64_t(b.size()), kHeld, 200), -1);
    EXPECT_EQ(findDocEnd(b.data() + b.size() - 1, 64, int64_t(b.size()), kHeld, 200), -1);
}

// The end search never looks at position 0, which would lie past the data (the buffer is exact, so
// ASan sees any read beyond it).
TEST(EdgeSearch, DocumentToTheLastLine) {
    TraceLevel trace(0x200);
    const Bytes b = scanLines(200, 64, 10, 200);
    EXPECT_EQ(findDocEnd(b.data() + b.size() - 1, 64, int64_t(b.size()), kHeld, 200), 0);
    EXPECT_EQ(lastLineWith("End "), "End <0>");
}

// The probes along the track take only the first 412 bytes of a line (206 at 100 dpi); the end search
// every second one of them.
TEST(EdgeSearch, ProbeWidthAlongTheTrack) {
    Bytes b = scanLines(100, 1000, 0, 0);
    for (int l = 0; l < 100; ++l)
        std::fill(b.begin() + l * 1000 + 412, b.begin() + (l + 1) * 1000, kPaper);
    EXPECT_EQ(findDocStart(b.data(), 1000, int64_t(b.size()), kHeld, 200), -1) << "beyond 412: not seen";
    for (int l = 0; l < 100; ++l)
        std::fill(b.begin() + l * 1000 + 206, b.begin() + l * 1000 + 412, kPaper);
    EXPECT_EQ(findDocStart(b.data(), 1000, int64_t(b.size()), kHeld, 200), 0);
    EXPECT_EQ(findDocStart(b.data(), 1000, int64_t(b.size()), kHeld, 100), -1) << "206 at 100 dpi";
    for (int l = 0; l < 100; ++l)
        for (int i = 0; i < 412; i += 2)
            b[size_t(l) * 1000 + i] = kPaper;
    EXPECT_EQ(findDocEnd(b.data() + b.size() - 1, 1000, int64_t(b.size()), kHeld, 100), -1)
        << "the end search reads the odd bytes";
}

// Every search finds the true edge of a document wider than its steps at every position: the step
// halves down to 1.
TEST(EdgeSearch, ExactEdgesAtRandomPositions) {
    std::mt19937 rng(7);
    const int cb = 40, n = 600;
    for (int round = 0; round < 300; ++round) {
        const int start = 3 + int(rng() % (n - 40)), end = start + 30 + int(rng() % uint32_t(n - start - 29));
        const Bytes b = scanLines(n, cb, start, end);
        const int64_t bytes = int64_t(b.size());
        EXPECT_EQ(findDocStart(b.data(), cb, bytes, kHeld, 200), start - 1) << start;
        const int after = n - end;
        // A walk back that reaches position 0 answers 0 (keep the data): a few lines after the document.
        const int found = findDocEnd(b.data() + bytes - 1, cb, bytes, kHeld, 200);
        if (after >= 10) {
            EXPECT_EQ(found, after) << end;
        } else {
            EXPECT_TRUE(found == 0 || found == after) << end << ": " << found;
        }
        // The same picture in brightness, rows from the last: background rows above the document.
        Bytes bright(b.size());
        for (size_t i = 0; i < b.size(); ++i)
            bright[i] = uint8_t(255 - b[i]);
        EXPECT_EQ(findDoc2(bright.data() + bytes - 1, cb, bytes, 50), after) << end;
        if (start > 21) {
            EXPECT_EQ(findMarginStart(bright.data(), cb, bytes, 50), start) << start;
        }
    }
}

// Raw legacy lines: the document's upper edge is a pixel position counted from the end of every line.
TEST(EdgeSearch, RawLinesAcrossTheTrack) {
    const int lines = 64, pixels = 300;
    for (int background : {0, 5, 13, 40, 299}) {
        Bytes b(size_t(lines) * pixels, kPaper);
        for (int l = 0; l < lines; ++l)
            for (int p = 0; p < background; ++p)
                b[size_t(l) * pixels + pixels - 1 - p] = kTrack;
        int want = background == 0 ? 0 : background - 1;
        EXPECT_EQ(findDoc2Raw(b.data() + b.size() - 1, lines, int64_t(b.size()), kHeld), want) << background;
    }
    Bytes all(size_t(lines) * pixels, kTrack);
    EXPECT_EQ(findDoc2Raw(all.data() + all.size() - 1, lines, int64_t(all.size()), kHeld), -1);
}

TEST(EdgeSearch, UpperEdgeOfAPlacedPicture) {
    // 40 background rows above the document in a picture of 100 rows of 64 pixels.
    Bytes picture(100 * 64, 220);
    std::fill(picture.end() - 40 * 64, picture.end(), 10);
    EXPECT_EQ(findDoc2(picture.data() + picture.size() - 1, 64, int64_t(picture.size()), 50), 40);
}

// Searches over fewer positions than their first probe, short rows and empty or negative byte counts
// find nothing and touch nothing (the buffers are exact).
TEST(EdgeSearch, ShortDataFindsNothing) {
    struct Case {
        const char* name;
        int lines, length;
        int64_t bytes;
    } cases[] = {
        {"two lines", 2, 64, 128},        {"no bytes", 1, 64, 0},
        {"negative bytes", 4, 64, -3200}, {"one line short of p0", 12, 8, 96},
        {"rows of 5 bytes", 40, 5, 200},  {"lines shorter than a line", 1, 64, 63},
    };
    for (const Case& c : cases) {
        const Bytes b(size_t(std::max(c.lines * c.length, 1)), kTrack);
        const uint8_t* last = b.data() + b.size() - 1;
        const int64_t n = std::min<int64_t>(c.bytes, int64_t(b.size()));
        const int64_t bytes = c.bytes < 0 ? c.bytes : n;
        int start = findDocStart(b.data(), c.length, bytes, kHeld, 200);
        int end = findDocEnd(last, c.length, bytes, kHeld, 200);
        int top = findDoc2(last, c.length, bytes, 50);
        int margin = findMarginStart(b.data(), c.length, bytes, 50);
        int raw = findDoc2Raw(last, c.lines, bytes, kHeld);
        const int64_t positions = bytes / c.length;
        if (positions < 3) {
            EXPECT_EQ(start, 0) << c.name;
            EXPECT_EQ(end, 0) << c.name;
        }
        if (positions <= 12) {
            EXPECT_EQ(top, 0) << c.name;
        }
        if (positions <= 20) {
            EXPECT_EQ(margin, 0) << c.name;
        }
        (void)raw;
    }
    EXPECT_EQ(findDocStart(nullptr, 64, 6400, kHeld, 200), 0);
    EXPECT_EQ(findDocEnd(nullptr, 0, 6400, kHeld, 200), 0);
}

TEST(EdgeSearch, ThresholdsHeldBySide) {
    EngineSettings& es = engineSettings();
    es.cutThresholdHF = 1, es.cutThresholdHB = 2, es.cutThresholdVF = 3, es.cutThresholdVB = 4;
    EXPECT_EQ(cutHeldAlong(0), 1);
    EXPECT_EQ(cutHeldAlong(1), 2);
    EXPECT_EQ(cutHeldAlong(2), 2) << "any plane but 0 is the back";
    EXPECT_EQ(cutHeldAcross(0), 3);
    EXPECT_EQ(cutHeldAcross(1), 4);
    es = EngineSettings{};
}

} // namespace
