#pragma once
#include <QtGlobal>
#include <functional>

// A uniform random fraction in [0, 1). Injectable so tests can seed or script it.
namespace Random {
double fraction();
void seed(quint32 seed);                        // a reproducible sequence from here on
void setSource(std::function<double()> source); // nullptr restores the system generator
} // namespace Random
