#pragma once
#include <QString>

// What the application object offers every part of the program: its short version and the two ways of
// letting the event loop and the other threads run from inside a long call.
namespace App {
// The application's short version ("0.1.0"), as the help texts and the splash show it.
QString ShortVersion();

// Processes events for up to the given time, then returns; also processes the events posted meanwhile.
// Without an application object it only waits.
void DoEvents(int milliseconds);

// Gives the event loop (on the GUI thread) and the other threads a turn, then returns.
void YieldToNextThread();
} // namespace App
