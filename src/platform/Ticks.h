#pragma once
#include <QtGlobal>
#include <functional>

// The tick counter: 60 ticks a second since the program started.
// The source is injectable so throttles, fades and time texts are tested without waiting.
namespace Ticks {
qint64 now();
void setSource(std::function<qint64()> source); // nullptr restores the real clock
} // namespace Ticks
