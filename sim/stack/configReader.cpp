/*
 * Reads the simulator's settings from INI text. readConfigFile() loads the whole file and hands it
 * to readConfigText(), which sends the entries of each section to the function for that group of
 * settings. A bad entry is reported and reading goes on, so one run lists all the errors found,
 * and settings that were good stay applied even when the result is false.
 */
#include "stack/configReader.h"
#include "plat/ini.h"
#include "stack/valueParser.h"

#include <fstream>
#include <sstream>

namespace cqsim {

bool readConfigText(const std::string& text, SimSettings& settings, std::vector<std::string>& errors) {
    // The caller's list may already hold errors from elsewhere; only those added here make the
    // result false.
    size_t before = errors.size();
    auto ini = plat::ini::File::parse(text);
    for (const auto& section : ini.sections()) {
        // Section names match in any case, while messages show the name as the file spells it.
        std::string name = lowerCase(section.name);
        auto report = [&](const plat::ini::Entry& e, const std::string& error) {
            errors.push_back("[" + section.name + "] " + e.key + ": " + error);
        };
        if (name == "device") {
            // The preset first, so that the keys beside it refine it.
            for (const auto& e : section.entries)
                if (sameNoCase(e.key, "preset") && !applyPreset(settings.device, e.value))
                    report(e, "unknown preset '" + e.value + "'");
            for (const auto& e : section.entries) {
                // The first pass has dealt with the preset; applying it again here would overwrite
                // keys that stand above it.
                if (sameNoCase(e.key, "preset")) continue;
                std::string error;
                if (!applyDeviceKey(settings.device, e.key, e.value, error)) report(e, error);
            }
        } else if (name == "timing") {
            for (const auto& e : section.entries) {
                std::string error;
                if (!applyTimingKey(settings.timing, e.key, e.value, error)) report(e, error);
            }
        } else if (name == "transport") {
            for (const auto& e : section.entries) {
                std::string error;
                if (!applyTransportKey(settings.transport, e.key, e.value, error)) report(e, error);
            }
        } else if (name == "calibration") {
            for (const auto& e : section.entries) {
                std::string error;
                if (!applyCalibrationKey(settings.calibration, e.key, e.value, error)) report(e, error);
            }
        } else if (name == "faults") {
            for (const auto& e : section.entries) {
                // A fault key is F or f followed by an integer; the size test keeps a lone "F"
                // out. The number serves only as a check: rules are added in the order of the
                // file, so F2 written above F1 comes first. The rule text itself is stored trimmed
                // and is not examined here.
                if (e.key.size() < 2 || (e.key[0] != 'F' && e.key[0] != 'f') ||
                    !parseInteger(e.key.substr(1)))
                    report(e, "fault keys are F1, F2, ...");
                else
                    settings.faults.push_back(trimmed(e.value));
            }
        } else {
            errors.push_back("[" + section.name + "] unknown section");
        }
    }
    return errors.size() == before;
}

bool readConfigFile(const std::string& path, SimSettings& settings, std::vector<std::string>& errors) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened adds one error and leaves the settings untouched.
    if (!in) {
        errors.push_back("cannot read configuration file " + path);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return readConfigText(ss.str(), settings, errors);
}

} // namespace cqsim
