#pragma once
#include <QString>
#include <QStringList>

// Shared text routines. They keep no state and may run on any thread.
namespace NRVGlobals {

// Fills "%1", "%2", ... with the given values in one pass. At each "%" the highest placeholder number
// that fits is taken ("%10" is value 10, not value 1 and "0"); placeholders above the number of values
// stay as they are, and an inserted value is never read again, so a name "Old %1" stays "Old %1".
QString FillWith(const QString& templateText, const QStringList& values = {});

// Splits at the last "."; the extension keeps its ".": "archive.tar.gz" -> "archive.tar" + ".gz".
void ExtractFileNameAndExtension(const QString& name, QString& base, QString& extension);

// A list that shares nothing with the given one.
QStringList CreateRealCopyOf(const QStringList& list);

// The system version as hexadecimal digits (10.4.9 = 0x1049). Linux always counts as 10.4 or later,
// so the copy stage always takes its modern path.
constexpr qint32 kReportedOSVersion = 0x1049;
qint32 OSVersion();

// The diagnostics build switch: always off.
constexpr bool Debug()
{
    return false;
}

} // namespace NRVGlobals
