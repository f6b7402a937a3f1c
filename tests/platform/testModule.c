/* A module for the loading tests. */
__attribute__((visibility("default"))) int testModuleAnswer(void) {
    return 42;
}
