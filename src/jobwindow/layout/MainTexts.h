#pragma once
#include "platform/Text.h"

#include <QString>
#include <span>

// The job window's named texts: "Main.k_..." with the program's default, looked up anew at every use.
namespace Main {
QString Text(const char* name); // Text("k_Abort") is "Abort" unless a translation supplies another
std::span<const NamedText> Texts();
// Shown as a control shows it: a carriage return breaks the line, "&&" is one "&" in a static text.
QString shownText(QString text);
} // namespace Main
