/*
 * Serves uniform fractions from a scripted function if one is set, else from a seeded generator,
 * else from Qt's global generator; seed and setSource each clear the other, so the last call wins.
 */
#include "platform/Random.h"

#include <QMutex>
#include <QRandomGenerator>
#include <optional>

namespace {
// Guards both sources, so that switching source never races a draw in progress.
QMutex g_mutex;
std::function<double()> g_source;
std::optional<QRandomGenerator> g_seeded;
} // namespace

namespace Random {
double fraction()
{
    QMutexLocker locker(&g_mutex);
    if (g_source)
        return g_source();
    if (g_seeded)
        return g_seeded->generateDouble();
    return QRandomGenerator::global()->generateDouble();
}

void seed(quint32 seed)
{
    QMutexLocker locker(&g_mutex);
    g_source = nullptr;
    g_seeded.emplace(seed);
}

void setSource(std::function<double()> source)
{
    QMutexLocker locker(&g_mutex);
    g_seeded.reset();
    g_source = std::move(source);
}
} // namespace Random
