// Built into every executable of the sanitizer trees: the options each
// process starts with, before those of ASAN_OPTIONS.
//
// intercept_tls_get_addr=0: this compiler's runtime takes a module's
// thread-local block that happens to start 16 bytes into a page for one of
// the C library of before 2.25, with a header, and reads the two words before
// it as the block's bounds. The leak check's tracer then faults at exit now
// and then ("Tracer caught signal 11") in a process that loaded our COM
// modules, whose thread-locals are such blocks. Without the interception the
// blocks are still found: the C library allocates them, and they are reached
// from the thread's own.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
