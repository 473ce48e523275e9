#pragma once
#include <QString>

// Size and remaining-time texts. They keep no state and may run on any thread.
namespace Globals {

// "0 KB", "1 KB" for anything below 1024 bytes, whole KB below 1 MB, MB and GB with one decimal.
// Units are powers of two; the unit is chosen before rounding (1048575 bytes give "1024 KB").
QString HumanReadableByteFileSize(double bytes);

// The remaining-time phrase of a step that started at startTicks (Ticks::now() at its start) and has
// done of total; the empty text during the first three seconds, before any progress, or for no total.
QString RemainingTime(double startTicks, double done, double total);

} // namespace Globals
