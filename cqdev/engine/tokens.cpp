/*
 * Cuts a string into tokens in place. Code inside the library calls splitTokens with its own
 * vector, while mparse copies the same pointers into one shared, null-terminated array that it
 * reuses on the next call. That call overwrites the array and may move it, and the mutex covers
 * only the filling, not the caller's reading.
 */
#include "tokens.h"
#include "allocator.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct SharedTokens {
    std::mutex m;
    char** array = nullptr;
    int capacity = 0;
};

SharedTokens& shared() {
    static auto* s = new SharedTokens;
    return *s;
}

std::atomic<int> singleMode{0};

} // namespace

int splitTokens(char* text, const char* separators, bool single, std::vector<char*>& tokens) {
    tokens.clear();
    if (!text || !separators) return 0;
    char* p = text;
    for (;;) {
        // Single mode keeps empty tokens between neighbouring separators: "a,,b" split at ","
        // gives "a", "" and "b", where the other mode gives "a" and "b".
        if (!single)
            while (*p && strchr(separators, *p))
                ++p;
        if (!*p) break;
        tokens.push_back(p);
        while (*p && !strchr(separators, *p))
            ++p;
        if (!*p) break;
        *p++ = '\0';
        if (single && !*p) break; // a separator at the very end leaves no empty token
    }
    return int(tokens.size());
}

bool mparseSingleSepMode() {
    return singleMode != 0;
}

// Drops the pointer without freeing the array, so the caller still holding it can go on reading
// it.
void mparseForget() {
    SharedTokens& s = shared();
    std::lock_guard lock(s.m);
    s.array = nullptr;
    s.capacity = 0;
}

CQ_EXTERN_C CQ_EXPORT int mparse_single_sep_mode(int flag) {
    singleMode = flag;
    return flag;
}

CQ_EXTERN_C CQ_EXPORT int mparse(char* text, const char* separators, char*** out) {
    if (!text || !separators) return 0;
    std::vector<char*> tokens;
    splitTokens(text, separators, singleMode != 0, tokens);

    SharedTokens& s = shared();
    std::lock_guard lock(s.m);
    bool first = s.array == nullptr;
    if (first) {
        s.array = static_cast<char**>(Lmalloc(sizeof(char*) * 100));
        if (!s.array) return -1;
        s.capacity = 100;
    }
    // The extra slot holds the closing null: 100 tokens need 101 slots, so a capacity of 100 grows
    // to 200.
    while (int(tokens.size()) + 1 > s.capacity) {
        auto* grown = static_cast<char**>(Lrealloc(s.array, sizeof(char*) * size_t(s.capacity + 100)));
        if (!grown) {
            Lfree(s.array); // the old array goes too; the next call starts a new one
            s.array = nullptr;
            s.capacity = 0;
            return -2;
        }
        s.array = grown;
        s.capacity += 100;
    }
    for (size_t i = 0; i < tokens.size(); ++i)
        s.array[i] = tokens[i];
    s.array[tokens.size()] = nullptr;
    if (out) *out = s.array;
    return int(tokens.size());
}
