// The controls of a dialog on its canvas, and the keyboard and mouse working them.
#include "guiState.h"

#include <algorithm>

namespace gui {
using namespace detail;

namespace {

// These go into the pixels without passing through toCanvasColour, so they are written in the
// canvas layout with red in the high byte: 0x000080 is dark blue.
constexpr uint32_t kFace = 0xC0C0C0, kWhite = 0xFFFFFF, kBlack = 0x000000, kShadow = 0x808080;
constexpr uint32_t kSelected = 0x000080;
constexpr int kRowHeight = kCharHeight;
constexpr int kScrollWidth = 16;

// What a control shows, read under the state lock and drawn without it.
struct Item {
    uintptr_t id = 0;
    Kind kind = Kind::Text;
    int controlId = 0;
    uint32_t style = 0;
    Rect r;
    std::string text;
    std::vector<std::string> lines;
    int selection = -1, top = 0;
    bool checked = false, pressed = false, focused = false;
};

// The caller holds the state lock. Everything is copied, strings included, so that the painting
// needs no access to the windows after the lock is released.
std::vector<Item> itemsLocked(const Window& dialog) {
    std::vector<Item> out;
    for (auto& [id, w] : state().windows) {
        if (w->destroyed || w->parent != dialog.id) continue;
        Item i;
        i.id = id;
        i.kind = w->kind;
        i.controlId = w->controlId;
        i.style = w->style;
        // Position and size become edges, with right and bottom one past the last pixel.
        i.r = {w->x, w->y, w->x + w->width, w->y + w->height};
        i.text = w->title;
        i.lines = w->lines;
        i.selection = w->selection;
        i.top = w->top;
        i.checked = w->checked;
        i.pressed = w->pressed;
        i.focused = dialog.focusControl == id;
        out.push_back(std::move(i));
    }
    return out;
}

int visibleRows(const Rect& r) {
    // The 4 pixels are the two nested frames of paintList, one pixel each at top and bottom. With
    // rows of 16 pixels a list 100 high shows 96 / 16 = 6. At least 1 is returned, so paging a
    // very low list still moves.
    return std::max(1, (r.bottom - r.top - 4) / kRowHeight);
}

// Both paintList and mouseInput ask here, so the strip that takes clicks for the bar is there just
// when the bar is drawn.
bool hasScrollBar(const Item& list) {
    return int(list.lines.size()) > visibleRows(list.r);
}

// Works straight on the canvas, so its user must hold the canvas lock for as long as it draws and
// pass colours already in canvas layout.
struct Painter {
    Canvas& c;
    void fill(int x0, int y0, int x1, int y1, uint32_t v) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, c.width), y1 = std::min(y1, c.height);
        for (int y = y0; y < y1; ++y)
            std::fill(c.pixels.begin() + ptrdiff_t(y) * c.width + x0, c.pixels.begin() + ptrdiff_t(y) * c.width + x1, v);
    }
    // The bottom and right edges are drawn last and so own the two corners they share with the
    // others. A light topLeft with a dark bottomRight looks raised, the reverse sunken.
    void frame(const Rect& r, uint32_t topLeft, uint32_t bottomRight) {
        fill(r.left, r.top, r.right, r.top + 1, topLeft);
        fill(r.left, r.top, r.left + 1, r.bottom, topLeft);
        fill(r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
        fill(r.right - 1, r.top, r.right, r.bottom, bottomRight);
    }
    // Text cut to fit the width.
    void text(int x, int y, const std::string& s, int width, uint32_t v) {
        // Room is counted in characters of fixed width: 50 pixels at 8 per character hold 6. A
        // negative width counts as none.
        const size_t room = size_t(std::max(0, width / kCharWidth));
        std::string shown;
        size_t n = 0;
        for (size_t i = 0; i < s.size() && n < room; ++n) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so a character is kept or
            // dropped whole: C3 A9 counts as one.
            size_t j = i + 1;
            while (j < s.size() && (uint8_t(s[j]) & 0xC0) == 0x80) ++j;
            shown.append(s, i, j - i);
            i = j;
        }
        drawText(c, x, y, shown.c_str(), v, false);
    }
    // Sets every second pixel along the four edges, as the focus mark.
    void dotted(const Rect& r) {
        for (int x = r.left; x < r.right; x += 2) fill(x, r.top, x + 1, r.top + 1, kBlack), fill(x, r.bottom - 1, x + 1, r.bottom, kBlack);
        for (int y = r.top; y < r.bottom; y += 2) fill(r.left, y, r.left + 1, y + 1, kBlack), fill(r.right - 1, y, r.right, y + 1, kBlack);
    }
};

void paintList(Painter& p, const Item& i) {
    const Rect& r = i.r;
    p.fill(r.left, r.top, r.right, r.bottom, kWhite);
    p.frame(r, kShadow, kWhite);
    p.frame({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kBlack, kFace);
    const bool bar = hasScrollBar(i);
    // The rows end where the scroll bar begins, so the highlight and the text cut do not run under
    // it.
    const int right = r.right - 2 - (bar ? kScrollWidth : 0);
    const int rows = visibleRows(r);
    // Stops at the end of the list too, since the list may have fewer lines left below top than
    // there are rows.
    for (int k = 0; k < rows && i.top + k < int(i.lines.size()); ++k) {
        const int line = i.top + k;
        const int y = r.top + 2 + k * kRowHeight;
        const bool selected = line == i.selection;
        if (selected) p.fill(r.left + 2, y, right, y + kRowHeight, kSelected);
        p.text(r.left + 4, y, i.lines[size_t(line)], right - r.left - 6, selected ? kWhite : kBlack);
        if (selected && i.focused) p.dotted({r.left + 2, y, right, y + kRowHeight});
    }
    if (!bar) return;
    const Rect track{right, r.top + 2, r.right - 2, r.bottom - 2};
    p.fill(track.left, track.top, track.right, track.bottom, 0xE0E0E0);
    const int total = int(i.lines.size());
    const int height = track.bottom - track.top;
    // The thumb takes the visible share of the track: height 96, 6 rows of 24 lines give 24
    // pixels. The minimum of 8 keeps it visible in long lists. total is not zero, since a bar
    // needs more lines than rows.
    const int thumb = std::max(8, height * rows / total);
    // Spreads the free track over the possible values of top: with the same numbers, 72 pixels
    // over 18 steps put top 9 at 36 and top 18 at 72, where the thumb touches the end.
    const int at = track.top + (height - thumb) * i.top / std::max(1, total - rows);
    const Rect t{track.left, at, track.right, at + thumb};
    p.fill(t.left, t.top, t.right, t.bottom, kFace);
    p.frame(t, kWhite, kShadow);
}

void paintCheckBox(Painter& p, const Item& i) {
    const Rect& r = i.r;
    const int box = 13;
    const int y = r.top + (r.bottom - r.top - box) / 2;
    const Rect b{r.left, y, r.left + box, y + box};
    p.fill(b.left, b.top, b.right, b.bottom, kWhite);
    p.frame(b, kShadow, kWhite);
    p.frame({b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, kBlack, kFace);
    if (i.checked)
        for (int k = 0; k < 7; ++k) {
            // The tick goes down and up again: for k from 0 to 6 the offsets are 5, 6, 7, 8, 7, 6,
            // 5, each drawn 3 pixels high.
            const int x = b.left + 3 + k, yy = b.top + (k < 3 ? 5 + k : 9 - (k - 2));
            p.fill(x, yy, x + 1, yy + 3, kBlack);
        }
    const int tx = b.right + 4, ty = r.top + (r.bottom - r.top - kCharHeight) / 2;
    p.text(tx, ty, i.text, r.right - tx, kBlack);
    // The focus mark surrounds the label, not the box, and is held to the control's right edge
    // when the label is longer.
    if (i.focused) p.dotted({tx - 1, ty, std::min(r.right, tx + textWidth(i.text.c_str()) + 1), ty + kCharHeight});
}

void paintButton(Painter& p, const Item& i) {
    Rect r = i.r;
    p.fill(r.left, r.top, r.right, r.bottom, kFace);
    const bool isDefault = (i.style & BS_DEFPUSHBUTTON) || i.focused;
    if (isDefault) {
        p.frame(r, kBlack, kBlack);
        // The black outline takes one pixel on all sides, so the bevel, label and focus mark that
        // follow are laid out inside it.
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    if (i.pressed) {
        p.frame(r, kShadow, kShadow);
    } else {
        p.frame(r, kWhite, kBlack);
        p.frame({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kFace, kShadow);
    }
    // Limiting the width makes a label that is too long start 2 pixels from the left edge instead
    // of being centred to a point outside the button.
    const int w = std::min(textWidth(i.text.c_str()), r.right - r.left - 4);
    // A pressed button loses its bevel and its label moves one pixel right and down.
    const int shift = i.pressed ? 1 : 0;
    const int tx = r.left + (r.right - r.left - w) / 2 + shift, ty = r.top + (r.bottom - r.top - kCharHeight) / 2 + shift;
    p.text(tx, ty, i.text, r.right - r.left - 4, kBlack);
    if (i.focused) p.dotted({r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
}

void paintText(Painter& p, const Item& i) {
    int y = i.r.top;
    size_t start = 0;
    // Running while start equals the size lets an empty text or a final newline count as one empty
    // line. "ab\ncd" gives the ranges 0-2 and 3-5, then start is 6 and the loop ends. Long lines
    // are cut, not wrapped.
    while (start <= i.text.size()) {
        size_t end = i.text.find('\n', start);
        if (end == std::string::npos) end = i.text.size();
        p.text(i.r.left, y, i.text.substr(start, end - start), i.r.right - i.r.left, kBlack);
        y += kCharHeight;
        start = end + 1;
    }
}

// --- Working the controls.

std::shared_ptr<Window> dialogLocked(Hwnd h) {
    // The caller holds the state lock; a window that is not a dialog gives null.
    auto w = findLocked(h);
    return w && w->kind == Kind::Dialog ? w : nullptr;
}

// Decides both which controls Tab and the arrow keys visit and which ones a click can hit, so text
// labels are passed over in both.
bool focusable(const Window& w) {
    return w.kind == Kind::ListBox || w.kind == Kind::CheckBox || w.kind == Kind::Button;
}

// The caller holds the state lock, but the shared pointers stay valid after it is released. Their
// order, that of the windows map, is also the order in which the focus moves.
std::vector<std::shared_ptr<Window>> controlsLocked(const Window& dialog) {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [id, w] : state().windows)
        if (!w->destroyed && w->parent == dialog.id) out.push_back(w);
    return out;
}

// The caller holds the state lock. The mark makes the dialog due for painting; the rest wakes
// those waiting for a change.
void redrawLocked(Window& dialog) {
    dialog.invalid = true;
    changedLocked();
    state().changed.notify_all();
}

void notify(Hwnd dialog, const Window& control, uint16_t code) {
    // Sent and handled before this returns, unlike the posted command of clickButton. The state
    // lock must not be held, since a proc that reads a control, for example with listBoxSelection,
    // takes it again.
    sendMessage(dialog, WM_COMMAND, uintptr_t(uint16_t(control.controlId)) | uintptr_t(code) << 16,
                reinterpret_cast<intptr_t>(handleOf(control)));
}

// The command of a button, as a click sends it.
void click(Hwnd dialog, int controlId) {
    // May be null when cancelId names no existing control; the command still goes out, with a zero
    // lParam.
    Hwnd control = dialogItem(dialog, controlId);
    sendMessage(dialog, WM_COMMAND, uintptr_t(uint16_t(controlId)) | uintptr_t(BN_CLICKED) << 16,
                reinterpret_cast<intptr_t>(control));
}

// Moves a list's selection to the line (kept in range and in view); notifies when it changed.
void selectLine(Hwnd dialog, const std::shared_ptr<Window>& list, int line) {
    bool moved;
    {
        std::lock_guard<std::mutex> g(state().lock);
        const int n = int(list->lines.size());
        if (n == 0) return;
        // Callers may pass lines outside the list and rely on this, as paging in keyInput does.
        // The empty list has to be handled before, because the range would be upside down.
        line = std::clamp(line, 0, n - 1);
        moved = list->selection != line;
        list->selection = line;
        const int rows = visibleRows({list->x, list->y, list->x + list->width, list->y + list->height});
        if (line < list->top) list->top = line;
        if (line >= list->top + rows) list->top = line - rows + 1;
        if (auto d = dialogLocked(dialog)) redrawLocked(*d);
    }
    // Outside the lock, because the proc runs inside this call. Selecting the current line again
    // scrolls it into view but sends nothing.
    if (moved && (list->style & LBS_NOTIFY)) notify(dialog, *list, LBN_SELCHANGE);
}

void scrollList(Hwnd dialog, const std::shared_ptr<Window>& list, int by) {
    std::lock_guard<std::mutex> g(state().lock);
    const int rows = visibleRows({list->x, list->y, list->x + list->width, list->y + list->height});
    // The last top that still fills the view: 20 lines in 6 rows give 14. Scrolling leaves the
    // selection alone, which may then be out of view.
    const int most = std::max(0, int(list->lines.size()) - rows);
    list->top = std::clamp(list->top + by, 0, most);
    if (auto d = dialogLocked(dialog)) redrawLocked(*d);
}

void toggle(Hwnd dialog, const std::shared_ptr<Window>& box) {
    {
        std::lock_guard<std::mutex> g(state().lock);
        box->checked = !box->checked;
        if (auto d = dialogLocked(dialog)) redrawLocked(*d);
    }
    // The new state is stored first, so a proc that calls isChecked on this command sees it.
    notify(dialog, *box, BN_CLICKED);
}

// Works from a copy of the control list taken under the lock, then acts without it, as the
// commands it sends run the dialog's proc. False is returned only when h is not a dialog.
bool keyInput(Hwnd h, const Msg& m) {
    std::shared_ptr<Window> dialog, focus;
    std::vector<std::shared_ptr<Window>> controls;
    int cancelId;
    {
        std::lock_guard<std::mutex> g(state().lock);
        dialog = dialogLocked(h);
        if (!dialog) return false;
        controls = controlsLocked(*dialog);
        focus = findLocked(reinterpret_cast<Hwnd>(dialog->focusControl));
        cancelId = dialog->cancelId;
    }
    const uint32_t key = uint32_t(m.wParam);
    // Takes the state lock itself and goes round at both ends.
    auto moveFocus = [&](int by) {
        std::vector<std::shared_ptr<Window>> order;
        for (auto& c : controls)
            if (focusable(*c)) order.push_back(c);
        if (order.empty()) return;
        auto it = std::find(order.begin(), order.end(), focus);
        const int at = it == order.end() ? 0 : int(it - order.begin());
        const int n = int(order.size());
        std::lock_guard<std::mutex> g(state().lock);
        // The extra + n is needed because % keeps the sign in C++: with 4 controls, from 0 back by
        // 1, (-1 + 4) % 4 = 3.
        dialog->focusControl = order[size_t(((at + by) % n + n) % n)]->id;
        redrawLocked(*dialog);
    };
    const bool isList = focus && focus->kind == Kind::ListBox;
    switch (key) {
    case VK_TAB: moveFocus((m.lParam & kKeyShift) ? -1 : 1); return true;
    case VK_ESCAPE:
        // A cancelId of 0 means the dialog has no way to cancel; the key is swallowed all the
        // same.
        if (cancelId) click(h, cancelId);
        return true;
    case VK_RETURN:
        if (isList) {
            // Enter on a list stands for a double click on the selected line, so without a
            // selection, or without LBS_NOTIFY, nothing is sent.
            if ((focus->style & LBS_NOTIFY) && listBoxSelection(handleOf(*focus)) >= 0) notify(h, *focus, LBN_DBLCLK);
        } else if (focus && focus->kind == Kind::Button) {
            // A focused button comes before the default one.
            click(h, focus->controlId);
        } else {
            for (auto& c : controls)
                if (c->kind == Kind::Button && (c->style & BS_DEFPUSHBUTTON)) click(h, c->controlId);
        }
        return true;
    case VK_SPACE:
        if (focus && focus->kind == Kind::Button) click(h, focus->controlId);
        else if (focus && focus->kind == Kind::CheckBox) toggle(h, focus);
        return true;
    default: break;
    }
    if (isList) {
        const int rows = visibleRows({focus->x, focus->y, focus->x + focus->width, focus->y + focus->height});
        const int current = listBoxSelection(handleOf(*focus));
        const int n = listBoxCount(handleOf(*focus));
        switch (key) {
        case VK_UP: selectLine(h, focus, current < 0 ? 0 : current - 1); break;
        case VK_DOWN: selectLine(h, focus, current + 1); break;
        case VK_PRIOR: selectLine(h, focus, current - rows + 1); break;
        case VK_NEXT: selectLine(h, focus, current < 0 ? rows - 1 : current + rows - 1); break;
        case VK_HOME: selectLine(h, focus, 0); break;
        case VK_END: selectLine(h, focus, n - 1); break;
        default: break;
        }
    } else if (key == VK_LEFT || key == VK_UP) {
        moveFocus(-1);
    } else if (key == VK_RIGHT || key == VK_DOWN) {
        moveFocus(1);
    }
    // Keys without a meaning count as handled too, so runDialog does not pass key presses on to
    // the dialog's proc.
    return true;
}

bool inside(const Window& w, int x, int y) {
    // Right and bottom edges are outside, so controls that touch never share a pixel.
    return x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
}

bool mouseInput(Hwnd h, const Msg& m) {
    const int x = wordX(m.lParam), y = wordY(m.lParam);
    std::shared_ptr<Window> dialog, hit, pressed;
    {
        std::lock_guard<std::mutex> g(state().lock);
        dialog = dialogLocked(h);
        if (!dialog) return false;
        for (auto& c : controlsLocked(*dialog)) {
            // A button still marked from an earlier press, wherever the pointer is now; the
            // release needs it.
            if (c->pressed) pressed = c;
            // Where controls overlap, the last one in map order is hit.
            if (focusable(*c) && inside(*c, x, y)) hit = c;
        }
    }
    switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!hit) return true;
        {
            std::lock_guard<std::mutex> g(state().lock);
            dialog->focusControl = hit->id;
            if (hit->kind == Kind::Button) hit->pressed = true;
            redrawLocked(*dialog);
        }
        // A check box acts on the press, a button on the release. The second press of a double
        // click toggles the box again.
        if (hit->kind == Kind::CheckBox) toggle(h, hit);
        if (hit->kind != Kind::ListBox) return true;
        const Rect r{hit->x, hit->y, hit->x + hit->width, hit->y + hit->height};
        // Filled only as far as hasScrollBar needs it, with a copy of the lines that stays steady
        // while the click is worked out.
        Item shape;
        shape.r = r;
        {
            std::lock_guard<std::mutex> g(state().lock);
            shape.lines = hit->lines;
            shape.top = hit->top;
        }
        if (hasScrollBar(shape) && x >= r.right - 2 - kScrollWidth) {
            const int rows = visibleRows(r);
            // The bar is not dragged: a click in the upper half of the list goes back a page, one
            // in the lower half goes forward.
            scrollList(h, hit, y < (r.top + r.bottom) / 2 ? -rows : rows);
            return true;
        }
        const int line = shape.top + (y - r.top - 2) / kRowHeight;
        // The test on y is needed because division rounds towards zero, which would count the
        // border above the first row as that row. A click below the last line changes no
        // selection.
        if (y < r.top + 2 || line >= int(shape.lines.size())) return true;
        selectLine(h, hit, line);
        // Follows the selection, so the proc finds the double-clicked line already selected.
        if (m.message == WM_LBUTTONDBLCLK && (hit->style & LBS_NOTIFY)) notify(h, *hit, LBN_DBLCLK);
        return true;
    }
    case WM_LBUTTONUP:
        if (pressed) {
            {
                std::lock_guard<std::mutex> g(state().lock);
                // Cleared wherever the release happens, or the button would stay drawn as pressed.
                pressed->pressed = false;
                redrawLocked(*dialog);
            }
            // The command is sent only if the release is over the button that was pressed, so
            // sliding off before letting go cancels the click.
            if (hit == pressed) click(h, pressed->controlId);
        }
        return true;
    case WM_MOUSEWHEEL:
        // The high word is a signed distance, and the cast to int16_t brings its sign back.
        // Positive goes up 3 lines, anything else down 3. The list under the pointer scrolls,
        // whether or not it has the focus.
        if (hit && hit->kind == Kind::ListBox) scrollList(h, hit, int16_t(m.wParam >> 16) > 0 ? -3 : 3);
        return true;
    default: return true;
    }
}

} // namespace

namespace detail {

void paintDialog(Hwnd h) {
    // Clears the invalid mark before the controls are read, so a change made after the copy leads
    // to another paint.
    Dc* dc = beginPaint(h);
    if (!dc) return;
    std::shared_ptr<Window> dialog;
    std::vector<Item> items;
    {
        std::lock_guard<std::mutex> g(state().lock);
        dialog = findLocked(h);
        if (dialog) items = itemsLocked(*dialog);
    }
    if (dialog) {
        // Taken after the state lock has been released, so the two are not nested here, and given
        // back before endPaint, which locks the canvas again.
        std::lock_guard<std::mutex> g(dialog->canvas.lock);
        Painter p{dialog->canvas};
        // The whole dialog is drawn afresh each time, so controls need not clear what they showed
        // before.
        p.fill(0, 0, p.c.width, p.c.height, toCanvasColour(dialog->background));
        for (const Item& i : items) {
            switch (i.kind) {
            case Kind::ListBox: paintList(p, i); break;
            case Kind::CheckBox: paintCheckBox(p, i); break;
            case Kind::Button: paintButton(p, i); break;
            case Kind::Text: paintText(p, i); break;
            default: break;
            }
        }
    }
    // Reached even if the dialog was not found, since it frees dc.
    endPaint(h, dc);
}

// True means the message is used up and runDialog does not dispatch it; false leaves it to
// dispatchMessage.
bool dialogInput(Hwnd h, const Msg& m) {
    switch (m.message) {
    case WM_KEYDOWN: return keyInput(h, m);
    // The key has already done its work as WM_KEYDOWN, so the character made from it is dropped.
    case WM_CHAR: return true;
    case WM_CLOSE: {
        int cancelId = 0;
        {
            std::lock_guard<std::mutex> g(state().lock);
            if (auto d = dialogLocked(h)) cancelId = d->cancelId;
        }
        // Closing acts like Escape: it sends the cancel command and leaves it to the proc to call
        // endDialog. With cancelId 0 the request is ignored.
        if (cancelId) click(h, cancelId);
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL: return mouseInput(h, m);
    case WM_MOUSEMOVE:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return true;
    default: return false;
    }
}

} // namespace detail
} // namespace gui
