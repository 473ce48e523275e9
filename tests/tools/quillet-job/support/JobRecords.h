#pragma once
// One headless job run in-process, as the runner does it: its exit status and its records.
#include "JobOptions.h"
#include "JobRun.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace JobRecords {

struct Outcome {
    int status = -1;
    QString usageError;
    QStringList records; // one per line, fields separated by TAB
    QString err;         // what it said on standard error

    // The records of one kind, without the kind's field.
    QStringList of(const QString& kind) const
    {
        QStringList out;
        const QString prefix = kind + QLatin1Char('\t');
        for (const QString& record : records) {
            if (record.startsWith(prefix))
                out.append(record.mid(prefix.size()));
        }
        return out;
    }
    // The number that a result row "<text>%1..." shows, or -1 where no row begins so.
    int resultNumber(const QString& text) const
    {
        const QRegularExpression row(QStringLiteral("^\\d+\\t") + QRegularExpression::escape(text) +
                                     QStringLiteral("(\\d+)"));
        for (const QString& record : of(QStringLiteral("result"))) {
            if (const auto match = row.match(record); match.hasMatch())
                return match.captured(1).toInt();
        }
        return -1;
    }
};

inline Outcome run(const QList<QByteArray>& arguments)
{
    Outcome outcome;
    JobOptions options;
    if (!parseJobOptions(arguments, options, outcome.usageError))
        return outcome;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out)
        return outcome;
    char* said = nullptr;
    size_t saidSize = 0;
    std::FILE* err = open_memstream(&said, &saidSize);
    if (!err) {
        std::fclose(out);
        std::free(text);
        return outcome;
    }
    {
        JobRun job(options, out, err);
        outcome.status = job.exec();
    }
    std::fclose(out);
    std::fclose(err);
    outcome.records = QString::fromUtf8(text, qsizetype(size)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    outcome.err = QString::fromUtf8(said, qsizetype(saidSize));
    std::fwrite(said, 1, saidSize, stderr); // still shown with the test's output
    std::free(text);
    std::free(said);
    return outcome;
}

} // namespace JobRecords
