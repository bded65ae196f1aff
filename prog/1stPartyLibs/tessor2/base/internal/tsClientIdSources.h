// Test seam of tsGetClientId: the files it reads the machine id from.
#pragma once

namespace ts_internal
{
// The machine id file and its fallback; nullptr restores "/etc/machine-id" and
// "/var/lib/dbus/machine-id". Not thread-safe: tests set it before calling tsGetClientId.
void set_machine_id_files(const char *primary, const char *fallback);
} // namespace ts_internal
