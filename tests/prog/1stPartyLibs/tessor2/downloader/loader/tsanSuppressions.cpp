// ThreadSanitizer settings of the downloader's session tests.
#if defined(VN_TSAN)
// libtorrent is Debian's prebuilt library, not built with ThreadSanitizer: the sanitizer does not see
// the atomics its disk and network threads end with, and reports the session's own shutdown (a mutex
// freed after its worker last released it) as a race. Only reports with a frame in that library are
// dropped; the downloader's code, compiled here, stays checked.
extern "C" const char *__tsan_default_suppressions()
{
  return "race:libtorrent-rasterbar.so\n";
}
#endif
