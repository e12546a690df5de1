// The AddressSanitizer build's own defaults for its runtime, read before
// ASAN_OPTIONS (which can still set each of them). Every executable of that
// build links this file itself: the runtime looks the hook up by name, so it
// cannot come from a library member nothing else pulls in.
//
// intercept_tls_get_addr=0: the runtime of GCC up to 13 (and LLVM up to 16)
// takes a dynamic TLS block that happens to start 16 bytes into a page for
// one with the header glibc gave such blocks before 2.25, and reads the two
// words before it as a range to scan. The leak check at exit then faults in
// that range ("Tracer caught signal 11 ... LeakSanitizer has encountered a
// fatal error") after every test has passed. Mesa's drivers, loaded with
// dlopen, give each thread that draws such blocks. Without the interception
// the blocks are still heap blocks the leak check reaches through each
// thread's own TLS, so nothing they point to is taken for a leak.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
