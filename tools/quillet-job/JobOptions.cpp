#include "JobOptions.h"

#include "platform/Names.h"

namespace {

bool toInt(const QByteArray& text, int low, int high, int& value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < low || number > high)
        return false;
    value = number;
    return true;
}

} // namespace

QString jobUsage()
{
    return QStringLiteral(
        "usage: quillet-job split SOURCE DESTINATION_LOCATION [options]\n"
        "       quillet-job unsplit DESTINATION SOURCE... [options]\n"
        "options: --max-mb TEXT  --max-items TEXT  --minimize  --move  --aliases 0..3  --invisibles BITS(0..7)\n"
        "         --log-single  --log-multi  --preview  --dup ask|auto|manual|replace|skip  --name-mode 1..6\n"
        "         --tag-folders  --answer yes|no  --dup-answer CODE (repeatable)  --rename NAME (repeatable)\n"
        "         --plan-only\n");
}

bool parseJobOptions(const QList<QByteArray>& arguments, JobOptions& options, QString& error)
{
    QList<QByteArray> positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& arg = arguments[i];
        if (optionsEnded || !arg.startsWith("--")) {
            positional.append(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        auto value = [&](QByteArray& out) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(QString::fromLocal8Bit(arg));
                return false;
            }
            out = arguments[++i];
            return true;
        };
        QByteArray v;
        if (arg == "--max-mb") {
            if (!value(v))
                return false;
            options.maxSizeOn = true;
            options.maxSizeText = Names::fromBytes(v);
        } else if (arg == "--max-items") {
            if (!value(v))
                return false;
            options.maxItemsOn = true;
            options.maxItemsText = Names::fromBytes(v);
        } else if (arg == "--minimize") {
            options.minimize = true;
        } else if (arg == "--move") {
            options.move = true;
        } else if (arg == "--aliases") {
            if (!value(v))
                return false;
            if (!toInt(v, 0, 3, options.aliases)) {
                error = QStringLiteral("--aliases takes 0, 1, 2 or 3");
                return false;
            }
        } else if (arg == "--invisibles") {
            if (!value(v))
                return false;
            if (!toInt(v, 0, 7, options.invisibles)) {
                error = QStringLiteral("--invisibles takes bits 0..7 (4 .DS_Store, 2 folder icons, 1 others)");
                return false;
            }
        } else if (arg == "--log-single") {
            options.logSingle = true;
        } else if (arg == "--log-multi") {
            options.logMulti = true;
        } else if (arg == "--preview") {
            options.preview = true;
        } else if (arg == "--dup") {
            if (!value(v))
                return false;
            const QList<QByteArray> names{"ask", "", "auto", "manual", "replace", "skip"};
            const qsizetype row = v.isEmpty() ? -1 : names.indexOf(v);
            if (row < 0) {
                error = QStringLiteral("--dup takes ask, auto, manual, replace or skip");
                return false;
            }
            options.duplicateRow = static_cast<int>(row);
        } else if (arg == "--name-mode") {
            if (!value(v))
                return false;
            if (!toInt(v, 1, 6, options.nameMode)) {
                error = QStringLiteral("--name-mode takes 1..6");
                return false;
            }
        } else if (arg == "--tag-folders") {
            options.tagFolders = true;
        } else if (arg == "--answer") {
            if (!value(v))
                return false;
            if (v != "yes" && v != "no") {
                error = QStringLiteral("--answer takes yes or no");
                return false;
            }
            options.answerYes = v == "yes";
        } else if (arg == "--dup-answer") {
            if (!value(v))
                return false;
            int code = 0;
            if (!toInt(v, -2147483647, 2147483647, code)) {
                error = QStringLiteral("--dup-answer takes a whole number");
                return false;
            }
            options.duplicateAnswers.append(code);
        } else if (arg == "--rename") {
            if (!value(v))
                return false;
            options.renames.append(Names::fromBytes(v));
        } else if (arg == "--plan-only") {
            options.planOnly = true;
        } else {
            error = QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(arg));
            return false;
        }
    }

    if (positional.isEmpty()) {
        error = QStringLiteral("split or unsplit?");
        return false;
    }
    const QByteArray mode = positional.takeFirst();
    if (mode == "split") {
        if (positional.size() != 2) {
            error = QStringLiteral("split takes SOURCE and DESTINATION_LOCATION");
            return false;
        }
        options.type = JobType::kSplit;
        options.source = positional[0];
        options.destination = positional[1];
    } else if (mode == "unsplit") {
        if (positional.size() < 2) {
            error = QStringLiteral("unsplit takes DESTINATION and at least one SOURCE");
            return false;
        }
        options.type = JobType::kUnsplit;
        options.destination = positional.takeFirst();
        options.sources = positional;
    } else {
        error = QStringLiteral("unknown job type %1").arg(QString::fromLocal8Bit(mode));
        return false;
    }
    return true;
}
