#pragma once
#include <QStringView>

namespace NodeOrder {
// Orders two texts exactly as their natural sort keys would (every run of ASCII digits
// left-padded with "0" to 255 characters, then compared code unit by code unit), without
// building the keys. Negative, zero or positive.
int naturalCompare(QStringView a, QStringView b);
} // namespace NodeOrder
