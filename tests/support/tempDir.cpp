#include "tempDir.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace cqtest {

TempDir::TempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/cqtest-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& text) const {
    writeFile(file(name), text);
}
std::string TempDir::read(const std::string& name) const {
    return readFile(file(name));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::string uniquePrefix() {
    // Named objects outlive a process that dies holding them, and process ids come round again: a
    // random part keeps a later process from meeting an earlier one's objects.
    static std::atomic<int> n{0};
    static const unsigned salt = std::random_device{}();
    char text[64];
    std::snprintf(text, sizeof text, "cqt%d_%x_%d_", int(::getpid()), salt, ++n);
    return text;
}

} // namespace cqtest
