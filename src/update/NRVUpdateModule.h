#pragma once
#include <QDateTime>
#include <QString>

#include <functional>

// When the program looks for a newer version of itself: once per version it asks whether it may look at
// start-up, then looks at a start more than three days after its last look; "Check For Update" looks at
// once and reports every outcome. GUI thread only.
namespace NRVUpdateModule {
// True while a check is at work; a check started meanwhile does nothing.
extern bool AlreadyCheckingForUpdates;

// The start-up entry: asks the permission question when this version has not asked it yet, then starts
// the automatic check when it is allowed and due. `then` runs once the question (if any) is answered and
// the check (if any) has been started: the start-up goes on there.
void AppStarted(std::function<void()> then);
// The menu entry: a check whose every outcome is reported.
void CallVisible();
// An automatic check is due when the last one lies more than 259200 seconds (three days) back.
bool IsItTimeToCheck();
// Asks whether automatic checks are allowed and keeps the answer and the version asked for; `then` runs
// after the answer.
void GetPermission(std::function<void()> then);

QString Text(const char* name);

// The wall clock of the three-day rule and of the time stored for each request. Test seam: nullptr
// restores the system clock.
QDateTime now();
void setClock(std::function<QDateTime()> clock);
} // namespace NRVUpdateModule
