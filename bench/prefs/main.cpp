// The preferences file loaded and saved as the program does at start and at quit, for bench/safety/race_attacks.sh:
//   bench_prefs [--pause]
// Loads, prints "file" with the file's path and "loaded" with the values of the keys the attacks aim at, with --pause
// waits for a line on stdin (the attacker acts meanwhile), saves and prints "saved". Every message the store shows is
// printed as "failed\t<text>".
#include "prefs/NRVPrefsManager.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool pause = argc > 1 && std::strcmp(argv[1], "--pause") == 0;
    NRVPrefsManager::setMessageHook([](const QString& message) {
        std::printf("failed\t%s\n", qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        std::fflush(stdout);
    });
    NRVPrefsManager::LoadPrefs(false);
    std::printf("file\t%s\n", NRVPrefsManager::PrefsFile().toLocal8Bit().constData());
    std::printf("loaded\tsCopyBehave_Last=%d\tsSpecialAliasesBehave_Last=%d\n",
                NRVPrefsManager::GetPref(QStringLiteral("sCopyBehave_Last")).toInt(),
                NRVPrefsManager::GetPref(QStringLiteral("sSpecialAliasesBehave_Last")).toInt());
    std::fflush(stdout);
    if (pause) {
        QTextStream in(stdin);
        in.readLine();
    }
    NRVPrefsManager::SavePrefs();
    std::printf("saved\n");
    return 0;
}
