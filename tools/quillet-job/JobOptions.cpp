/*
 * Turns the job tool's command line into a JobOptions value and holds the usage text that
 * describes it. parseJobOptions walks the raw byte arguments once: each word starting with "--" is
 * an option, read together with its value from the next argument, and every other word is kept as
 * positional. After the walk, the first positional word picks split or unsplit, and the remaining
 * words fill the source and destination fields. The first bad option ends the parse with a message
 * in error; options already read keep their values.
 */
#include "JobOptions.h"

#include "platform/Names.h"

namespace {

// Accepts the text only if it is a whole number from low to high inclusive. On failure value is
// left unchanged: "8" for a range of 0..7 returns false.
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
    // One string holding the whole help text, exit statuses and record formats included.
    return QStringLiteral(
        "usage: quillet-job split SOURCE DESTINATION_LOCATION [options]\n"
        "       quillet-job unsplit DESTINATION SOURCE... [options]\n"
        "       quillet-job --help\n"
        "\n"
        "Runs one job without a window: the form is filled from the options, every question is answered from\n"
        "them, and one tab-separated record per line goes to standard output (plan, preview, item, done, message,\n"
        "failed, log, result); stage times and peak memory go to standard error. An item's record is written as\n"
        "the item ends; where the copy's last look finds an item's entry taken away since, a later record of it\n"
        "gives its final outcome.\n"
        "Every field is escaped, so that a name gives no record a raw control character: \\\\ for a backslash,\n"
        "\\t, \\n and \\r, and \\xNN for a byte that is not UTF-8 and for each UTF-8 byte of any other control\n"
        "character (C0, DEL, C1: U+009B is \\xC2\\x9B; U+2028, U+2029 and the bidirectional controls U+202A to\n"
        "U+202E and U+2066 to U+2069); unescaped, a field gives back the bytes of the name.\n"
        "\n"
        "Split options:\n"
        "  --max-mb TEXT        maximum size of a destination folder in megabytes, typed as into the form\n"
        "  --max-items TEXT     maximum number of items in a destination folder, typed as into the form\n"
        "  --minimize           fewest destination folders (needs --max-mb) instead of alphabetical order\n"
        "  --log-single         a copy of the log file in the destination location\n"
        "  --log-multi          a copy of the log file in every destination folder\n"
        "  --aliases MODE       symbolic links: 0 leave them out (default), 1 copy them as links, 2 copy the\n"
        "                       file a link points to and a link to a folder as a link, 3 copy what every link\n"
        "                       points to, walking linked folders; a link that leads nowhere is copied as a\n"
        "                       link under 1, 2 and 3\n"
        "  --invisibles BITS    invisible items to take, added up: 4 \".DS_Store\" files, 2 folder icon files\n"
        "                       (\"Icon\" and a carriage return), 1 every other name beginning with \".\";\n"
        "                       0 (default) leaves them all out, 7 takes them all\n"
        "Unsplit options (an unsplit job always takes links as links and every invisible item):\n"
        "  --dup BEHAVIOUR      names that already exist in the destination:\n"
        "                       ask (default), auto (Auto Rename), manual (Manual Rename), replace, skip;\n"
        "                       a name another program takes while the job runs is a duplicate too: auto\n"
        "                       and skip settle it as they settle the others, with the rest the item fails\n"
        "  --dup-answer CODE    answer to the next duplicate question (repeatable, taken in order):\n"
        "                       2 Auto Rename, 3 Replace, 4 Skip, 5 Manual Rename, each plus 16 to apply it to\n"
        "                       all other duplicates (18..21), -1 abort; once they run out the question aborts\n"
        "  --rename NAME        name typed into the next Manual Rename prompt (repeatable, taken in order);\n"
        "                       once they run out the prompt answers \"Skip File\"\n"
        "  --name-mode MODE     rename tag in front of every item's name: 1 off (default), 2 source folder name,\n"
        "                       3 random numbers, 4 ascending numbers, 5 random letters, 6 ascending letters\n"
        "  --tag-folders        the tag also goes in front of folder names\n"
        "Both:\n"
        "  --move               move the items (default: copy)\n"
        "  --preview            build the preview tree, write it as preview records, then go on\n"
        "  --answer yes|no      answer to every yes/no question (default yes)\n"
        "  --plan-only          stop after planning: write the plan records, copy nothing\n"
        "  --                   everything after it is a folder, also when it begins with \"--\"\n"
        "\n"
        "Exit status: 0 done, 1 a stage failed, 2 usage error, 3 done but some items failed, some folders could\n"
        "not be read, or leftovers were found: entries that earlier jobs ended outright left where this one\n"
        "wrote, which may hold the only copy of what they moved, remain (with every --dup answer; the message\n"
        "record names them, and where no item failed the outcome line says why), 4 done, but the output was\n"
        "closed or could not be written (a full disk) before every record was written (the job went on to its\n"
        "end without its records; a job that failed or is partial keeps 1 or 3), 128 + N cancelled by signal N.\n"
        "\n"
        "How a job went: its records; and, whatever became of them, its last lines on standard error, \"quillet-job:\n"
        "failed: ...\" for a stage that failed and \"quillet-job: outcome: ...\" with the result's headline and the\n"
        "items' counts (how many failed), followed by \"; exit 3: ...\" saying why where the status is 3 but no item\n"
        "failed; a split also writes a log file (named by its \"log\" record), an unsplit none. Standard error also\n"
        "says when the output was closed or a record could not be written.\n"
        "\n"
        "SIGINT, SIGTERM and SIGHUP cancel the job as the window's abort does: the item in progress is finished,\n"
        "the records of the cancelled job are written, and no temporary entry is left. A second signal (and any\n"
        "later one) ends it at once, or once the item being given its name or replacing an entry has its record,\n"
        "within 2 s whatever its output does; an item half way then gets an \"error\" record that says where its\n"
        "entries are (what was moved of it, the entry it replaces), and a \"note\" names the folders the job made\n"
        "that are still open to its owner alone (mode 0700). What of these the output does not take in time (a\n"
        "reader that stopped reading) goes to standard error.\n");
}

bool parseJobOptions(const QList<QByteArray>& arguments, JobOptions& options, QString& error)
{
    // Positional words stay raw bytes, so a folder name that is not valid text still reaches the
    // job unchanged.
    QList<QByteArray> positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& arg = arguments[i];
        // After "--" every word is positional, and so is a word with one dash or none.
        if (optionsEnded || !arg.startsWith("--")) {
            positional.append(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns at once: later words, the job type and the positional count are not checked, so
        // "--help" alone succeeds. An error in an earlier word has already returned false.
        if (arg == "--help") {
            options.help = true;
            return true;
        }
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // as an option; the value may itself begin with "--", as in "--rename --x".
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
            // The text is stored as typed, with no number or range check here.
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
            // Only 0 to 3 pass.
            if (!toInt(v, 0, 3, options.aliases)) {
                error = QStringLiteral("--aliases takes 0, 1, 2 or 3");
                return false;
            }
        } else if (arg == "--invisibles") {
            if (!value(v))
                return false;
            // Bits 4, 2 and 1 added together, so 0 to 7 covers every combination.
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
            // The list index is the popup's row: the empty entry fills row 1, so "replace" gives
            // 4. Empty input is turned away before the search so it cannot match row 1.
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
            // Only the exact words pass; "Yes" or "y" is an error.
            if (v != "yes" && v != "no") {
                error = QStringLiteral("--answer takes yes or no");
                return false;
            }
            options.answerYes = v == "yes";
        } else if (arg == "--dup-answer") {
            if (!value(v))
                return false;
            int code = 0;
            // Any int except the lowest passes; codes are not compared with the listed ones here.
            // Each repeat appends, so answers are used in the order given.
            if (!toInt(v, -2147483647, 2147483647, code)) {
                error = QStringLiteral("--dup-answer takes a whole number");
                return false;
            }
            options.duplicateAnswers.append(code);
        } else if (arg == "--rename") {
            if (!value(v))
                return false;
            // Each --rename appends, keeping the order of the command line.
            options.renames.append(Names::fromBytes(v));
        } else if (arg == "--plan-only") {
            options.planOnly = true;
        } else {
            error = QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(arg));
            return false;
        }
    }

    // A command line made only of options, without "--help", is still a usage error.
    if (positional.isEmpty()) {
        error = QStringLiteral("split or unsplit?");
        return false;
    }
    // Removing the mode word leaves only the folders in positional.
    const QByteArray mode = positional.takeFirst();
    if (mode == "split") {
        // Split takes exactly two folders: "split a b c" fails.
        if (positional.size() != 2) {
            error = QStringLiteral("split takes SOURCE and DESTINATION_LOCATION");
            return false;
        }
        options.type = JobType::kSplit;
        options.source = positional[0];
        options.destination = positional[1];
    } else if (mode == "unsplit") {
        // Unsplit takes its destination first and then one or more sources, which keep their
        // order.
        if (positional.size() < 2) {
            error = QStringLiteral("unsplit takes DESTINATION and at least one SOURCE");
            return false;
        }
        options.type = JobType::kUnsplit;
        options.destination = positional.takeFirst();
        options.sources = positional;
    } else {
        // Any other first word, including a misspelled mode, ends the parse.
        error = QStringLiteral("unknown job type %1").arg(QString::fromLocal8Bit(mode));
        return false;
    }
    return true;
}
