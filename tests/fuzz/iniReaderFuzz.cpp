// libFuzzer target: the private-profile reader on any text, and its writer on that text as a file. The
// reader finds what it parsed; a write sets its key, and every other key reads as before.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzzSupport.h"
#include "plat/ini.h"

namespace {

using plat::ini::File;

std::vector<std::pair<std::string, std::string>> pairsOf(const File& f) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& s : f.sections())
        for (const auto& e : s.entries) out.emplace_back(s.name, e.key);
    return out;
}

bool sameName(const std::string& a, const std::string& b) {
    // As the reader compares names: without regard to case, up to the first NUL.
    return File::parse("[" + a + "]\nk=1\n").find(b, "k").has_value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the change; the rest is the file.
    const uint8_t choice = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const File before = File::parse(text);
    const auto pairs = pairsOf(before);
    const auto& sections = before.sections();
    for (size_t i = 0; i < sections.size(); ++i) {
        bool first = true; // the first section of a name is the one read
        for (size_t j = 0; j < i && first; ++j) first = !sameName(sections[j].name, sections[i].name);
        for (const auto& e : sections[i].entries) {
            cqfuzz::check(!first || before.find(sections[i].name, e.key).has_value(), "a parsed key is found");
            before.getInt(sections[i].name, e.key, -7);
            before.getString(sections[i].name, e.key, "", 1 + choice % 40);
        }
    }

    // The key to set or remove: one of the file's, or one of a section of the file, or a new one.
    std::string section = "FuzzSection", key = "FuzzKey";
    if (!pairs.empty() && choice % 3 == 0) {
        std::tie(section, key) = pairs[(choice / 3) % pairs.size()];
    } else if (!before.sections().empty() && choice % 3 == 1) {
        section = before.sections()[(choice / 3) % before.sections().size()].name;
    }
    // A name that cannot be written as a line of its own is not one a caller gives.
    for (const std::string* name : {&section, &key})
        if (name->empty() || name->find_first_of("\r\n\0=[]", 0, 7) != std::string::npos) return 0;
    const bool remove = choice & 0x80;
    const std::string value = "v" + std::to_string(choice);

    const std::string path = cqfuzz::writeScratchFile("fuzz.ini", text.data(), text.size());
    cqfuzz::check(plat::ini::writeString(section, key, remove ? nullptr : value.c_str(), path), "the write");
    const File after = File::load(path);
    if (!remove) cqfuzz::check(after.find(section, key) == value, "the key written reads back");
    for (const auto& [s, k] : pairs) {
        if (sameName(s, section) && sameName(k, key)) continue;
        cqfuzz::check(after.find(s, k) == before.find(s, k), "every other key reads as before");
    }
    return 0;
}
