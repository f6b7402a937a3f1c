// Texts in lines: the breaks and the word wrap of static texts and message boxes.
#include "guiState.h"

#include "plat/text.h"

#include <algorithm>

namespace gui {
namespace {

std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Wraps one line of the text (no breaks in it) to columns characters.
void wrap(std::string_view line, size_t columns, std::vector<std::string>& lines) {
    for (;;) {
        // After columns characters: where the line would be cut, and the last blank run before it that
        // follows a word.
        size_t at = 0, n = 0, blank = std::string_view::npos;
        bool word = false;
        while (at < line.size() && n < columns) {
            if (line[at] == ' ' && word && (at == 0 || line[at - 1] != ' ')) blank = at;
            if (line[at] != ' ') word = true;
            plat::nextCharacter(line, at);
            ++n;
        }
        if (at == line.size()) {
            lines.emplace_back(withoutTrailingBlanks(line));
            return;
        }
        size_t cut = line[at] == ' ' ? at : blank != std::string_view::npos ? blank : at;
        lines.emplace_back(withoutTrailingBlanks(line.substr(0, cut)));
        while (cut < line.size() && line[cut] == ' ') ++cut;
        line.remove_prefix(cut);
        if (line.empty()) return;
    }
}

} // namespace

std::vector<std::string> textLines(std::string_view text, int width) {
    const size_t columns = size_t(std::max(1, width / kCharWidth));
    std::vector<std::string> lines;
    for (;;) {
        const size_t end = text.find_first_of("\r\n");
        wrap(text.substr(0, end), columns, lines);
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
}

namespace detail {

size_t fittingPrefix(std::string_view text, int width) {
    size_t at = 0;
    for (int room = width / kCharWidth; at < text.size() && room > 0; --room) plat::nextCharacter(text, at);
    return at;
}

} // namespace detail
} // namespace gui
