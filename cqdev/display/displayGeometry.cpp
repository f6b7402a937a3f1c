/*
 * Works out which part of an image a display window shows, and where and how large it is painted.
 * A zoom argument becomes a step in the window's record; dispFitGeometry turns that step, the
 * image size and the client size into the destination, source, margin and pan fields, one axis at
 * a time. dispFactor reads the factor back from those fields, so it needs a current geometry. A
 * quarter turn swaps image size and pan but leaves the other fields, so the geometry has to be
 * computed again afterwards.
 */
#include "displayGeometry.h"

const double zoomTable[kZoomSteps] = {1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 6, 8};

// -5 gives step 0 (1/6), 0 gives step 5 (1:1) and 5 gives step 10 (8 times). 100 and above mean
// fit and pass unchanged; anything else gives the fallback.
int zoomStepFromArgument(int zoom, int fallback) {
    if (zoom >= kZoomFit) return zoom;
    const int step = zoom + 5;
    return step >= 0 && step < kZoomSteps ? step : fallback;
}

namespace {

// An axis that fits is centred without pan; a longer one fills the client and shows a cut-out.
// Image 1000, client 400, factor 0.5: 500 exceeds 400, so src is 800, margin 100, and a pan of
// -250 becomes -100.
void fitAxis(int32_t image, int32_t client, double f, int32_t& dest, int32_t& destPos, int32_t& src,
             int32_t& margin, int32_t& pan) {
    const auto s = int32_t(image * f);
    if (s <= client) {
        dest = s;
        destPos = (client - s) / 2;
        src = image;
        margin = 0;
        pan = 0;
        return;
    }
    dest = client;
    destPos = 0;
    src = int32_t(client / f);
    margin = (image - src) / 2;
    if (pan > margin || pan < -margin) pan = pan >= 1 ? margin : -margin;
}

} // namespace

void dispFitGeometry(DisplayContext* c) {
    if (c->zoomStep < kZoomFit) {
        if (c->zoomStep < 0) c->zoomStep = 0;
        if (c->zoomStep > kZoomSteps - 1) c->zoomStep = kZoomSteps - 1;
    }
    if (c->imageWidth <= 0 || c->imageHeight <= 0 || c->clientWidth <= 0 || c->clientHeight <= 0) {
        c->destX = c->destY = c->destWidth = c->destHeight = 0;
        c->srcWidth = c->srcHeight = c->marginX = c->marginY = c->panX = c->panY = 0;
        return;
    }
    double f;
    if (c->zoomStep < kZoomFit) {
        f = zoomTable[c->zoomStep];
    } else {
        // With both fit flags or neither, the smaller factor wins and the whole image shows: 2000
        // x 1000 in 500 x 500 gives 0.25. With one flag the other axis may overflow and be panned.
        const double fw = double(c->clientWidth) / c->imageWidth, fh = double(c->clientHeight) / c->imageHeight;
        const bool width = (c->flags & fitWidthFlag) != 0, height = (c->flags & fitHeightFlag) != 0;
        if (width && !height) f = fw;
        else if (height && !width) f = fh;
        else
            f = double(c->imageWidth) / c->imageHeight >= double(c->clientWidth) / c->clientHeight ? fw : fh;
    }
    fitAxis(c->imageWidth, c->clientWidth, f, c->destWidth, c->destX, c->srcWidth, c->marginX, c->panX);
    fitAxis(c->imageHeight, c->clientHeight, f, c->destHeight, c->destY, c->srcHeight, c->marginY, c->panY);
}

double dispFactor(const DisplayContext* c) {
    if (c->zoomStep >= 0 && c->zoomStep < kZoomSteps) return zoomTable[c->zoomStep];
    if (c->zoomStep < kZoomFit) return 0;
    if (c->destWidth == c->clientWidth) return c->srcWidth > 0 ? double(c->clientWidth) / c->srcWidth : 0;
    return c->imageWidth > 0 ? double(c->destWidth) / c->imageWidth : 0;
}

int dispSetRotation(int r, DisplayContext* c) {
    // The turn relative to the present rotation, brought into 0..359. A half turn, such as 90 to
    // 270, keeps the size and needs no erase.
    const int d = ((r + 360 - c->rotation) % 360 + 360) % 360;
    if (d != 90 && d != 270) {
        c->rotation = r;
        return 0;
    }
    std::swap(c->imageWidth, c->imageHeight);
    const int32_t x = c->panX, y = c->panY;
    if (c->rotation == 0 || c->rotation == 180) {
        c->panX = y;
        c->panY = -x;
    } else {
        c->panX = -y;
        c->panY = x;
    }
    c->rotation = r;
    return 1;
}
