/*
 * Turns each crash-reporting call into a listed record with its arguments written out, and arms or
 * changes nothing; the product and version texts are recorded even when empty.
 */
#include "hovlan/standIns/crashReporting.h"
#include "hovlan/standIns/standInCalls.h"

void init_crash_reporting()
{
  record_stand_in_call("init_crash_reporting", "init_crash_reporting()");
}

void shutdown_crash_reporting()
{
  record_stand_in_call("shutdown_crash_reporting", "shutdown_crash_reporting()");
}

void reconfigure_crash_product(const std::string &product, const std::string &version)
{
  record_stand_in_call("reconfigure_crash_product",
                       "reconfigure_crash_product(\"" + product + "\", \"" + version + "\")");
}
