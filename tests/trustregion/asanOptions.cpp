// Under AddressSanitizer and ThreadSanitizer, let an allocation the system cannot satisfy
// return null (as the host pool expects of calloc) instead of aborting: the tests of
// refused sizes ask for terabytes on purpose.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
