// A program that loads the front library as an application does, for the tests of its load and
// unload hooks.
//   frontHost load       loads it, writes one line through LFWrite and ends normally
//   frontHost nodelete   loads and frees it, then answers 0 when it is still mapped
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    self[n] = '\0';
    std::string library = std::string(self, strrchr(self, '/') + 1) + "libcqapi.so";
    void* front = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!front) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    if (std::strcmp(argv[1], "load") == 0) {
        auto write = reinterpret_cast<int (*)(int, const char*)>(dlsym(front, "LFWrite"));
        return write && write(3, "host line") == 1 ? 0 : 4;
    }
    if (std::strcmp(argv[1], "nodelete") == 0) {
        dlclose(front);
        return dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD) ? 0 : 5;
    }
    return 2;
}
