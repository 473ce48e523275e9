#include "platform/Names.h"

namespace Names {
QString fromBytes(QByteArrayView bytes) { return QString::fromUtf8(bytes); }
QByteArray toBytes(QStringView text) { return text.toUtf8(); }
bool isValidUtf8(QByteArrayView) { return true; }
} // namespace Names
