#pragma once
#include <QString>

// Help texts by control name (shown on hover in the forms, the preferences window and the splash).
namespace Mr_Manual {
QString GetHelpString(const QString& controlName);
} // namespace Mr_Manual
