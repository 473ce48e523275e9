#include "stages/CopyShell.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>
#include <vector>

namespace {

QMutex g_programsMutex;
QByteArray g_copyProgram; // test seam; empty: the system's cp
QByteArray g_moveProgram;

QByteArray systemProgram(const QString& name)
{
    // Looked up once: the command runs once per item.
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QByteArray("/bin/") + name.toLatin1() : QFile::encodeName(found);
}

QByteArray programFor(int type)
{
    static const QByteArray cp = systemProgram(QStringLiteral("cp"));
    static const QByteArray mv = systemProgram(QStringLiteral("mv"));
    QMutexLocker lock(&g_programsMutex);
    if (type == 1)
        return g_copyProgram.isEmpty() ? cp : g_copyProgram;
    return g_moveProgram.isEmpty() ? mv : g_moveProgram;
}

QString undefinedTypeText()
{
    return QStringLiteral("Exception CopyShell.Run. Type undefined.");
}

} // namespace

CopyShell::CopyShell() = default;

CopyShell::~CopyShell()
{
    Close();
}

void CopyShell::setProgramsForTesting(const QByteArray& copyProgram, const QByteArray& moveProgram)
{
    QMutexLocker lock(&g_programsMutex);
    g_copyProgram = copyProgram;
    g_moveProgram = moveProgram;
}

void CopyShell::Run()
{
    Result.clear();
    if (Source.isNull()) {
        Result = QStringLiteral("No Source.");
        return;
    }
    if (Destination.isNull()) {
        Result = QStringLiteral("No Destination.");
        return;
    }
    if (Type != 1 && Type != 2) {
        // A programming error ends this item with an error; the program goes on.
        Result = undefinedTypeText();
        return;
    }

    // The argument list as raw bytes: QProcess would pass its arguments as UTF-8 text, which cannot carry a name
    // byte that is not UTF-8. The child runs exactly this list (execv, no shell); the text list given to
    // QProcess below only names the command.
    struct RawArguments {
        QByteArray program, source, destination;
        QList<QByteArray> options;
        std::vector<char*> argv;
    };
    auto raw = std::make_shared<RawArguments>();
    raw->program = programFor(Type);
    raw->options = Type == 1 ? QList<QByteArray>{"-fpR", "--"} : QList<QByteArray>{"-f", "--"};
    raw->source = Source.pathBytes();
    raw->destination = Destination.pathBytes();
    raw->argv.push_back(raw->program.data());
    for (QByteArray& option : raw->options)
        raw->argv.push_back(option.data());
    raw->argv.push_back(raw->source.data());
    raw->argv.push_back(raw->destination.data());
    raw->argv.push_back(nullptr);

    m_process = std::make_unique<QProcess>();
    // The output is neither read nor kept; no pipes to fill.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setChildProcessModifier([raw] {
        // In the child, after the channels are set up: only async-signal-safe calls.
        ::execv(raw->argv[0], raw->argv.data());
        ::_exit(kCouldNotStart);
    });
    QStringList arguments;
    for (const QByteArray& option : std::as_const(raw->options))
        arguments.append(QString::fromLatin1(option));
    arguments << Source.pathWithoutSlash() << Destination.pathWithoutSlash();
    m_process->start(QFile::decodeName(raw->program), arguments);
}

void CopyShell::waitForResult()
{
    if (!Result.isEmpty() || !m_process)
        return;
    // Returns as soon as the process ends; a command has no time limit.
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(-1);
    Finish();
}

void CopyShell::Finish()
{
    if (!m_process)
        return;
    if (m_process->error() == QProcess::FailedToStart)
        Result = QString::number(kCouldNotStart);
    else if (m_process->exitStatus() == QProcess::CrashExit)
        Result = QString::number(kEndedBySignal);
    else
        Result = QString::number(m_process->exitCode());
}

void CopyShell::Close()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(-1); // a copy is never cut off half-way
    m_process.reset();
}
