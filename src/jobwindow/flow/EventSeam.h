#pragma once
#include <QString>

#include <functional>

class QWidget;

namespace Main {

// Test seam of the job window: called on the worker as the window handles a stage's event, with the event's name
// (before a Boolean event is answered, after a done event was handled). Safe while workers run: set() returns once
// no call of the hook it replaces is in progress, so that hook must not wait for the calling thread.
namespace EventSeam {
void set(std::function<void(QWidget* window, const QString& event)> hook);
void call(QWidget* window, const char* event);
} // namespace EventSeam

} // namespace Main
