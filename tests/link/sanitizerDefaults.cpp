// The leak checker guesses at an old C library's header in front of a dynamic TLS block that starts 16
// bytes into a page, and then scans garbage. The setup library, loaded and unloaded around every link
// test, has such a block (a 4-byte error code, no pointers), so the link tests leave dynamic TLS unscanned.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
