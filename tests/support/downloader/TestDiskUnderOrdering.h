// TestDiskUnderOrdering: a disk layer of a test (one that delays reports, say) put over libtorrent's
// default disk I/O, under the ordering layer of the sessions made while the scope lives.
//
//   TestDiskUnderOrdering<LateWriteReports> lateDisk; // before the loader that makes the session
#pragma once

#include "tessor2/downloader/TsdOrderedDiskIo.h"

#include <libtorrent/session.hpp>

#include <memory>

template <class Layer> struct TestDiskUnderOrdering
{
  TestDiskUnderOrdering()
  {
    tsdSetDiskIoUnderOrdering(
        [](lt::io_context &ios, const lt::settings_interface &settings, lt::counters &counters)
        { return std::make_unique<Layer>(lt::default_disk_io_constructor(ios, settings, counters)); });
  }
  ~TestDiskUnderOrdering() { tsdSetDiskIoUnderOrdering({}); }
  TestDiskUnderOrdering(const TestDiskUnderOrdering &) = delete;
  TestDiskUnderOrdering &operator=(const TestDiskUnderOrdering &) = delete;
};
