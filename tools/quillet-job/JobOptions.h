#pragma once
#include "job/JobCodes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the command line asks of one headless job: the form's contents and the scripted answers.
struct JobOptions {
    int type = JobType::kSplit;
    QByteArray source;         // split: the source folder (raw bytes of the argument)
    QByteArray destination;    // split: the destination location; unsplit: the destination folder
    QList<QByteArray> sources; // unsplit: the source folders in the given order

    bool maxSizeOn = false;
    QString maxSizeText; // put into the edit field verbatim
    bool maxItemsOn = false;
    QString maxItemsText;
    bool minimize = false;
    bool move = false;
    int aliases = 0;    // 0..3
    int invisibles = 0; // bits: 4 ".DS_Store", 2 folder icons, 1 other invisibles
    bool logSingle = false;
    bool logMulti = false;
    bool preview = false;
    int duplicateRow = 0; // the duplicate popup's row: 0 ask, 2 auto, 3 manual, 4 replace, 5 skip
    int nameMode = 1;     // 1..6
    bool tagFolders = false;
    bool answerYes = true;       // every yes/no question
    QList<int> duplicateAnswers; // consumed in order; "abort" when they run out
    QStringList renames;         // consumed in order; "Skip File" when they run out
    bool planOnly = false;
    bool help = false; // --help: print the usage and run nothing
};

// Parses argv (without the program name). On a usage error returns false and sets error. --help ends the
// parsing at once.
bool parseJobOptions(const QList<QByteArray>& arguments, JobOptions& options, QString& error);

QString jobUsage();
