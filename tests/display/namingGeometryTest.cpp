// The naming rule as the display reads it, and the geometry of zoom, fit, pan and rotation.
#include "displayFixture.h"

#include "displayGeometry.h"
#include "displayNaming.h"
#include "imageNaming.h"

namespace cqtest {
namespace {

using Naming = DisplayTest;

// The number field becomes digits in a name and * in a wildcard, and backslashes in the folder
// turn into slashes. The extension is added only when it is automatic.
TEST_F(Naming, NamesAndWildcardsFollowTheSidesFields) {
    SideRecords& s = sideRecords();
    name(s.front, "fr%04d", "C:\\img", "TIF", true);
    EXPECT_EQ(imageFileName(0, 7), "C:/img/fr0007.TIF");
    // An unknown side falls back to the front record for names, whereas the wildcard for side 6
    // below is empty.
    EXPECT_EQ(imageFileName(99, 7), "C:/img/fr0007.TIF");
    EXPECT_EQ(imageFilePattern(0), "C:/img/fr*.TIF");
    name(s.front, "fr%04d_x", "C:\\img", "TIF", false);
    EXPECT_EQ(imageFileName(0, 7), "C:/img/fr0007_x");
    EXPECT_EQ(imageFilePattern(0), "C:/img/fr*_x");
    name(s.front, "front", "C:\\img", "TIF", true);
    EXPECT_EQ(imageFileName(0, 7), "C:/img/front.TIF");
    // With no number field to replace, the whole name becomes *.* and the automatic extension
    // still follows.
    EXPECT_EQ(imageFilePattern(0), "C:/img/*.*.TIF");
    // Second images: the second folder and extension.
    EXPECT_EQ(imageFileName(5, 3), dir.path() + "/second/bs0003.BMP");
    EXPECT_EQ(imageFilePattern(5), dir.path() + "/second/bs*.BMP");
    EXPECT_EQ(imageFilePattern(6), "");
}

// The path is compared with what the records' names would produce: folder, fixed text and at least
// as many digits as the field is wide. "fr12" is too short for %04d, number 0 counts as no match,
// and an empty or null path has its own result, -18.
TEST_F(Naming, DocumentNumberFromPath) {
    SideRecords& s = sideRecords();
    name(s.front, "fr%04d", "C:\\img", "TIF", true);
    struct Case {
        const char* path;
        int number;
    } cases[] = {
        {"C:\\img\\fr0012.TIF", 12}, {"C:/img/fr0012.TIF", 12}, {"C:\\img\\fr0000.TIF", -1},
        {"D:\\img\\fr0012.TIF", -1}, {"", -18},                {nullptr, -18},
        {"C:\\img\\fr12345.TIF", 12345}, // wider than its field: read whole
        {"C:\\img\\fr12.TIF", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(docNumberFromFileName(c.path), c.number) << (c.path ? c.path : "null");
    // The front record names another folder, so this match shows that the search goes on to the
    // other sides.
    EXPECT_EQ(docNumberFromFileName((dir.path() + "/ba0031.BMP").c_str()), 31); // the back record matches
    // Fields without a width, left-aligned or eleven digits wide are not read back at all, even
    // where the file name would fit.
    for (const char* pattern : {"fr%011d", "fr%d", "fr%-4d"}) {
        name(s.front, pattern, "C:\\img", "TIF", true);
        EXPECT_EQ(docNumberFromFileName("C:\\img\\fr0012.TIF"), -1) << pattern;
    }
}

TEST(DisplayGeometry, ZoomArguments) {
    // Arguments from -5 to 5 are shifted by 5 into steps 0 to 10, so 0 gives 5. Values outside
    // that range give 100, the fit step.
    const int cases[][2] = {{-5, 0}, {0, 5}, {5, 10}, {6, 100}, {-6, 100}, {100, 100}, {-20, 100}};
    for (auto& c : cases) EXPECT_EQ(zoomStepFromArgument(c[0], kZoomFit), c[1]) << c[0];
}

// Fields not named here start at zero, among them pan, margins and rotation, so a test sets only
// what it is about.
DisplayContext context(int imageW, int imageH, int clientW, int clientH, int zoomStep, uint32_t flags = 0) {
    DisplayContext c{};
    c.imageWidth = imageW;
    c.imageHeight = imageH;
    c.clientWidth = clientW;
    c.clientHeight = clientH;
    c.zoomStep = zoomStep;
    c.flags = flags;
    return c;
}

TEST(DisplayGeometry, FitCentresTheImageAndPanIsClampedToTheMargins) {
    // The width decides: 400 / 800 is 0.5, which makes the image 100 high and centres it at (300 -
    // 100) / 2 = 100. Nothing is hidden, so the margin is 0 and the pan of 50 is pulled back to 0.
    DisplayContext wide = context(800, 200, 400, 300, kZoomFit);
    wide.panX = 50;
    dispFitGeometry(&wide);
    EXPECT_EQ(wide.destX, 0);
    EXPECT_EQ(wide.destY, 100);
    EXPECT_EQ(wide.destWidth, 400);
    EXPECT_EQ(wide.destHeight, 100);
    EXPECT_EQ(wide.marginX, 0);
    EXPECT_EQ(wide.panX, 0);
    EXPECT_DOUBLE_EQ(dispFactor(&wide), 0.5);

    // Fitting the width gives 400 / 100 = 4, so the window shows 300 / 4 = 75 source rows. The
    // other 925 are split over both sides, 462 after truncation, and the pan is held between -462
    // and 462.
    DisplayContext tall = context(100, 1000, 400, 300, kZoomFit, fitWidthFlag);
    tall.panY = 1000;
    dispFitGeometry(&tall);
    EXPECT_EQ(tall.destWidth, 400);
    EXPECT_EQ(tall.destHeight, 300);
    EXPECT_EQ(tall.srcHeight, 75);
    EXPECT_EQ(tall.marginY, 462);
    EXPECT_EQ(tall.panY, 462);
    tall.panY = -1000;
    dispFitGeometry(&tall);
    EXPECT_EQ(tall.panY, -462);
    EXPECT_DOUBLE_EQ(dispFactor(&tall), 4.0);

    // Three times 100 is 300: it fills the height exactly and leaves (400 - 300) / 2 = 50 on the
    // left.
    DisplayContext zoomed = context(100, 100, 400, 300, 7); // 3:1
    dispFitGeometry(&zoomed);
    EXPECT_EQ(zoomed.destX, 50);
    EXPECT_EQ(zoomed.destY, 0);
    EXPECT_EQ(zoomed.srcHeight, 100);
    EXPECT_EQ(zoomed.marginY, 0);
}

// An empty image or client area gives an empty destination and drops the old pan.
TEST(DisplayGeometry, NothingToShowGivesAnEmptyDestination) {
    for (DisplayContext c : {context(0, 0, 400, 300, kZoomFit), context(100, 100, 0, 0, kZoomFit),
                             context(100, 100, 400, 0, 5)}) {
        c.panX = 9;
        dispFitGeometry(&c);
        EXPECT_EQ(c.destWidth, 0);
        EXPECT_EQ(c.destHeight, 0);
        EXPECT_EQ(c.panX, 0);
        // A fixed step keeps its factor even with nothing to show. The fit factor depends on the
        // sizes and is not positive here.
        EXPECT_EQ(dispFactor(&c) > 0, c.zoomStep < kZoomFit);
    }
}

TEST(DisplayGeometry, QuarterTurnsTurnSizeAndPan) {
    DisplayContext c = context(300, 200, 400, 300, 5);
    c.panX = 10;
    c.panY = 4;
    // A quarter turn swaps the image's sides and moves the pan with it: (10, 4) becomes (4, -10).
    EXPECT_EQ(dispSetRotation(90, &c), 1);
    EXPECT_EQ(c.panX, 4);
    EXPECT_EQ(c.panY, -10);
    EXPECT_EQ(c.imageWidth, 200);
    // The angle is the new total, not an addition: from 90 to 180 is one more quarter turn, so the
    // width is 300 again.
    EXPECT_EQ(dispSetRotation(180, &c), 1);
    EXPECT_EQ(c.panX, 10);
    EXPECT_EQ(c.panY, 4);
    EXPECT_EQ(c.imageWidth, 300);
    // Going from 180 to 0 leaves the pan as it is.
    EXPECT_EQ(dispSetRotation(0, &c), 0);
    EXPECT_EQ(c.panX, 10);
    EXPECT_EQ(c.rotation, 0);
}

} // namespace
} // namespace cqtest
