// ThreadSanitizer settings of the download tests.
#if defined(VN_TSAN)
// libtorrent is Debian's prebuilt library, not built with ThreadSanitizer: reports with a frame in
// that library are dropped; the downloader's own code stays checked.
extern "C" const char *__tsan_default_suppressions()
{
  return "race:libtorrent-rasterbar.so\n";
}
#endif
