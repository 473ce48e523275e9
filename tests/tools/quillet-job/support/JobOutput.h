#pragma once
// What a quillet-job process printed, read back: its exit status, the headline, and each item's planned path and
// outcome.
#include <QByteArray>
#include <QList>

namespace JobOutput {

struct Outcome {
    int exitCode = -1;
    QByteArray output;
    QByteArray headline;           // the result tree's first row
    QList<QByteArray> planned;     // the planned destination path of each item, in the job's order
    QList<QByteArray> outcomes;    // "ok", "skipped", "error: ...", in the same order
    QByteArray record(int i) const // what a failure message shows of item i
    {
        return planned.value(i) + " -> " + outcomes.value(i);
    }
    // For failure messages: the exit status, the headline and the first items that did not go through.
    QByteArray summary() const
    {
        QByteArray text = "exit " + QByteArray::number(exitCode) + ", " + headline + '\n';
        int shown = 0;
        for (int i = 0; i < outcomes.size() && shown < 8; ++i) {
            if (outcomes[i] != "ok") {
                text += record(i) + '\n';
                ++shown;
            }
        }
        return shown == 0 && headline.isEmpty() ? text + output.right(2000) : text;
    }
};

// The raw bytes of an escaped record field (\\, \t, \n, \r, \xNN).
inline QByteArray unescape(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 >= field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        if (c == 't')
            out += '\t';
        else if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 'x' && i + 2 < field.size()) {
            out += char(field.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

inline Outcome parse(int exitCode, const QByteArray& output)
{
    Outcome outcome;
    outcome.exitCode = exitCode;
    outcome.output = output;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.value(0) == "plan" && fields.size() >= 4)
            outcome.planned.append(unescape(fields[3]));
        else if (fields.value(0) == "item" && fields.size() >= 3)
            outcome.outcomes.append(fields[2]);
        else if (fields.value(0) == "result" && fields.value(1) == "0" && outcome.headline.isEmpty())
            outcome.headline = fields.value(2);
    }
    return outcome;
}

} // namespace JobOutput
