// Numbers 1,000,000 items into one job record and checks it once, as the list builder and the job window
// do on a big job. Goal: appends plus the check under 1 second. The items are made beforehand (the list
// builder makes them while it walks the disk); that time is printed apart.
#include "job/QLWorkUnitClass.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <cstdlib>

int main(int argc, char** argv)
{
    const qsizetype count = argc > 1 ? std::atoll(argv[1]) : 1000000;
    QTextStream out(stdout);

    QElapsedTimer timer;
    timer.start();
    QList<std::shared_ptr<QLWorkItemClass>> items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        items.append(std::make_shared<QLWorkItemClass>());
    const qint64 makeNs = timer.nsecsElapsed();

    auto wu = QLWorkUnitClass::create(JobType::kSplit);
    timer.restart();
    for (const auto& item : std::as_const(items))
        wu->QLWorkItemsAppendNew(item);
    const qint64 appendNs = timer.nsecsElapsed();
    const bool valid = wu->WIsHaveValidIDs();
    const qint64 totalNs = timer.nsecsElapsed();

    auto seconds = [](qint64 ns) { return QString::number(ns / 1e9, 'f', 3); };
    out << "items: " << count << "\n"
        << "making the items (not counted): " << seconds(makeNs) << " s\n"
        << "appends: " << seconds(appendNs) << " s\n"
        << "validity check: " << seconds(totalNs - appendNs) << " s\n"
        << "seconds: " << seconds(totalNs) << (valid ? "" : " (INVALID)") << "\n";
    return valid ? 0 : 1;
}
