#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

// Natural order of names: a number inside a name compares by its value ("Disk 2" before "Disk 10").
// Every run of the digits "0" to "9" is widened with leading "0" characters to 255 characters.
namespace SortNumericalKT_Module {

constexpr int kNumberWidth = 255;

// The sort key of one text: digit runs shorter than 255 characters get leading zeros, nothing else changes.
QString AddLeadZerosToEveryNumber(const QString& s);

// The key of every name, in the same order; the input is not changed.
QStringList CreateArrayForNumericalSort(const QStringList& names);

// Orders two texts exactly as compareText() orders their keys (negative, 0, positive), without building
// the keys: large lists must not hold 255 characters per number of every name.
int CompareNumerical(QStringView a, QStringView b);

// A less-than for std::sort and the like.
struct NumericalLess {
    bool operator()(const QString& a, const QString& b) const { return CompareNumerical(a, b) < 0; }
};

} // namespace SortNumericalKT_Module
