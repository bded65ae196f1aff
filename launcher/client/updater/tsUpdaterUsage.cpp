/*
 * Prints one line per updater switch, adding the reason in parentheses where the switch's noEffect
 * is non-null.
 */
#include "updater/TsUpdaterOptions.h"
#include "updater/tsUpdater.h"
#include "updater/updaterSwitches.h"

void tsUpdaterUsage()
{
  for (const TsUpdaterSwitch &s : tsUpdaterSwitches())
    if (s.noEffect)
      tsUpdaterPrintLine("%s (no effect: %s)", s.usage, s.noEffect);
    else
      tsUpdaterPrintLine("%s", s.usage);
}
