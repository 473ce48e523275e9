// The system-folder guard (a question per hit for a copy, a failure naming the folder for a move) and the
// final path checks between the destination and the sources.
#include "support/CheckerRun.h"
#include "support/CheckerSandbox.h"

#include "platform/PathBytes.h"
#include "stages/checker/SystemFolderGuard.h"

#include <QScopeGuard>
#include <QtTest>

#include <sys/mount.h>

namespace {
// The failure a copy reports once any of the guard's questions is answered no; it replaces the
// final path result, as the root row refused at the third question shows.
const QString kCopyCancelled = QStringLiteral("User cancelled while trying to copy Mac OS System Files.");
// Every copy question carries this same explanation; splitGuard compares it against each question,
// while the other tests compare only the messages.
const QString kCopyExplanation = QStringLiteral(
    "It is possible, that Quillet is not able to copy all of the Files you selected, due to insufficient "
    "Permissions and/or Files being already in use by the system.\rContinue anyway ?");
// Expected when the destination names the same folder as a source, whether directly, through a
// link or through a bind mount.
const QString kSame = QStringLiteral("Same Source and Destination Folder.");
// The split job's wording for a destination inside its one source; unsplit jobs report
// kInsideOneOf instead.
const QString kInsideSource = QStringLiteral("Destination Location is inside the Source Folder.");
const QString kInsideOneOf = QStringLiteral("Destination Location is inside one of the Source Folders.");

// For a move the guard asks nothing and fails with this text: the fixed lead, the folder as shown,
// then the permissions sentence, with "\r" between lines.
QString moveFailure(const QString& shown)
{
    return QStringLiteral("You are trying to move important Mac OS System Files !\r") + shown +
           QStringLiteral("\r\rYou do not have sufficient Permissions for that operation.");
}
// Same lead as the move failure but with "copy", followed only by the folder; the check asks this
// as a question instead of failing.
QString copyQuestion(const QString& shown)
{
    return QStringLiteral("You are trying to copy important Mac OS System Files !\r") + shown;
}

// "PREFS" stands for the sandbox's Preferences folder (XDG_CONFIG_HOME); other paths are the system's own.
QString resolvePath(const QString& path, const CheckerSandbox& sandbox)
{
    // Works on a copy, so the caller's string is untouched; e.g. "PREFS/app/data" becomes
    // "<sandbox preferences folder>/app/data", and "/etc" comes back unchanged.
    QString resolved = path;
    return resolved.replace(QStringLiteral("PREFS"), sandbox.preferencesFolder());
}
// The special folder's path text as the messages show it.
QString shown(const QString& path, const CheckerSandbox& sandbox)
{
    // Going through FolderItem::path gives the expected text the same form the checker shows, such
    // as the trailing slash that moveThatFellBackToCopyGetsTheCopyQuestion writes out by hand.
    return FolderItem(resolvePath(path, sandbox)).path();
}
bool isMergedUsr()
{
    // Where /bin is a link to /usr/bin, its canonical path is /usr/bin, and the /usr/bin row then
    // expects a question for /bin and another for /usr/bin.
    return QFileInfo(QStringLiteral("/bin")).canonicalFilePath() == QStringLiteral("/usr/bin");
}

// The special folders in the order the guard asks about them when a source holds them all, as the
// startup root and /media do; the refused row expects the first three of these.
const QStringList kAllTen = {"/boot", "/usr/lib",  "/opt",  "/bin",     "/etc",
                             "/var",  "/usr/sbin", "PREFS", "/usr/bin", "/sbin"};
} // namespace

// Each slot pair is a data table and the test that runs its rows through a CheckerRun against a
// fresh CheckerSandbox.
class tst_CheckerSafety : public QObject {
    Q_OBJECT

private slots:
    void splitGuard_data();
    void splitGuard();
    void unsplitGuard_data();
    void unsplitGuard();
    void moveThatFellBackToCopyGetsTheCopyQuestion();
    void homeBelowAProtectedFolder_data();
    void homeBelowAProtectedFolder();
    void finalPaths_data();
    void finalPaths();
    void secondPathThroughABindMount_data();
    void secondPathThroughABindMount();
};

void tst_CheckerSafety::splitGuard_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("copyRow"); // 0 copy, 1 move, -1 no row
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("asked"); // the special folder named by each question, in order
    QTest::addColumn<QString>("failure");   // "MOVE:<folder>" for the move failure naming that folder

    // One yes answer for each of the ten folders in kAllTen.
    const QList<bool> yes10(10, true);
    QTest::newRow("Preferences folder itself, copy") << "PREFS" << 0 << QList<bool>{true} << QStringList{"PREFS"} << "";
    QTest::newRow("deep inside the Preferences folder, copy refused")
        << "PREFS/app/data" << 0 << QList<bool>{false} << QStringList{"PREFS"} << kCopyCancelled;
    QTest::newRow("deep inside the Preferences folder, move")
        << "PREFS/app/data" << 1 << QList<bool>{} << QStringList{} << "MOVE:PREFS";
    // With no row chosen in the copy menu, the job is treated as a copy, so the guard asks rather
    // than fails.
    QTest::newRow("no copy row counts as a copy")
        << "PREFS/app" << -1 << QList<bool>{true} << QStringList{"PREFS"} << "";
    QTest::newRow("/etc, move") << "/etc" << 1 << QList<bool>{} << QStringList{} << "MOVE:/etc";
    // Unlike the startup root and the mounts folders, /usr draws neither a question nor a failure
    // here.
    QTest::newRow("/usr holds system folders but is none") << "/usr" << 0 << QList<bool>{} << QStringList{} << "";
    QTest::newRow("/usr/bin, copy, as given and canonical")
        << "/usr/bin" << 0 << QList<bool>{true, true}
        << (isMergedUsr() ? QStringList{"/bin", "/usr/bin"} : QStringList{"/usr/bin"}) << "";
    // All ten questions are answered yes, and the check still fails: the guard runs before the
    // final path check, and the sandbox destination lies inside "/".
    QTest::newRow("startup root, copy: ten questions, then the destination is inside it")
        << "/" << 0 << yes10 << kAllTen << kInsideSource;
    // A no stops the questions at once: only the first three folders are asked about, and the
    // failure is the cancel text.
    QTest::newRow("startup root, copy refused at the third")
        << "/" << 0 << QList<bool>{true, true, false} << kAllTen.mid(0, 3) << kCopyCancelled;
    // A move of the root fails on the first folder of kAllTen, /boot, without asking anything.
    QTest::newRow("startup root, move") << "/" << 1 << QList<bool>{} << QStringList{} << "MOVE:/boot";
    // The copy still asks all ten questions but passes, since the destination does not lie inside
    // /media.
    QTest::newRow("mounts folder /media, copy") << "/media" << 0 << yes10 << kAllTen << "";
    QTest::newRow("mounts folder /mnt, move") << "/mnt" << 1 << QList<bool>{} << QStringList{} << "MOVE:/boot";
}

void tst_CheckerSafety::splitGuard()
{
    QFETCH(QString, source);
    QFETCH(int, copyRow);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    // Only paths inside the sandbox are made here; system paths must already exist on the machine.
    const QString sourcePath = resolvePath(source, sandbox);
    if (sourcePath.startsWith(sandbox.path({})))
        QDir().mkpath(sourcePath);
    // A system folder that is missing here, or that is a link, skips the row rather than failing
    // it.
    if (!QFileInfo(sourcePath).isDir() || QFileInfo(sourcePath).isSymLink())
        QSKIP(qPrintable(sourcePath + " is no folder on this system."));
    // A move of a folder the run cannot write turns into a copy, which asks instead of failing, so
    // move rows need a writable source.
    if (copyRow == 1 && !FolderItem(sourcePath).isWritable())
        QSKIP(qPrintable(sourcePath + " is read-only here, so a move falls back to a copy."));

    CheckerRun run;
    run.form.fillSplit(FolderItem(sourcePath), sandbox.folder("dest"));
    run.form.rows["sCopyBehaveMenu"] = copyRow;
    // Answers are consumed in order, one for each question the check asks.
    run.answerQuestions(answers);

    if (failure.startsWith("MOVE:"))
        failure = moveFailure(shown(failure.mid(5), sandbox));
    // check(0) checks a split job and returns true only where the row expects no failure.
    QCOMPARE(run.check(0), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QStringList expectedQuestions;
    for (const QString& folder : asked)
        expectedQuestions << copyQuestion(shown(folder, sandbox));
    QStringList questions;
    for (const CheckerRun::Message& question : run.questions()) {
        questions << question.message;
        QCOMPARE(question.explanation, kCopyExplanation);
    }
    // Both the number and the order of the questions are compared.
    QCOMPARE(questions, expectedQuestions);
}

void tst_CheckerSafety::unsplitGuard_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<int>("copyRow");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("failure");
    QTest::newRow("ordinary folder and one in the Preferences folder, move")
        << QStringList{"SANDBOX/plain", "PREFS/b"} << 1 << QStringList{} << "MOVE:PREFS";
    QTest::newRow("two folders in the Preferences folder, copy: a question each")
        << QStringList{"PREFS/b1", "PREFS/b2"} << 0 << QStringList{"PREFS", "PREFS"} << "";
    // The questions follow the order of the special folders, not of the sources: /etc comes before
    // PREFS in kAllTen.
    QTest::newRow("earliest special folder first, whatever the source order")
        << QStringList{"PREFS/b", "/etc"} << 0 << QStringList{"/etc", "PREFS"} << "";
    QTest::newRow("earliest special folder first, move")
        << QStringList{"PREFS/b", "/etc"} << 1 << QStringList{} << "MOVE:/etc";
}

void tst_CheckerSafety::unsplitGuard()
{
    QFETCH(QStringList, sources);
    QFETCH(int, copyRow);
    QFETCH(QStringList, asked);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    QList<FolderItem> folders;
    for (QString source : sources) {
        // e.g. "SANDBOX/plain" becomes "<sandbox root>/plain"; "PREFS/b" resolves to a folder
        // inside the sandbox preferences folder, so both are made below.
        source = resolvePath(source, sandbox).replace("SANDBOX", sandbox.path({}));
        if (source.startsWith(sandbox.path({})))
            QDir().mkpath(source);
        if (copyRow == 1 && !FolderItem(source).isWritable())
            QSKIP(qPrintable(source + " is read-only here, so a move falls back to a copy."));
        folders << FolderItem(source);
    }
    CheckerRun run;
    run.form.fillUnsplit(folders, sandbox.folder("dest"));
    run.form.rows["uCopyBehaveMenu"] = copyRow;
    // One yes answer for each expected question.
    run.answerQuestions(QList<bool>(asked.size(), true));

    if (failure.startsWith("MOVE:"))
        failure = moveFailure(shown(failure.mid(5), sandbox));
    QCOMPARE(run.check(1), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QStringList expectedQuestions;
    for (const QString& folder : asked)
        expectedQuestions << copyQuestion(shown(folder, sandbox));
    QStringList questions;
    for (const CheckerRun::Message& question : run.questions())
        questions << question.message;
    QCOMPARE(questions, expectedQuestions);
}

void tst_CheckerSafety::moveThatFellBackToCopyGetsTheCopyQuestion()
{
    CheckerSandbox sandbox;
    // The helper returns a null item when the immutable flag cannot be set; without that flag,
    // root could write the folder.
    const FolderItem readOnly = sandbox.unwritableFolder("config/readonly");
    if (readOnly.isNull())
        QSKIP("The immutable flag (chattr +i) cannot be set here, so no folder is unwritable for root.");
    CheckerRun run;
    run.form.fillSplit(readOnly, sandbox.folder("dest"));
    // Menu row 1 asks for a move.
    run.form.rows["sCopyBehaveMenu"] = 1;
    run.answerQuestions({true, true});
    QVERIFY(run.check(0));
    // The record ends with CopyBehave 1, the value the copy-stage tests use for a copy (2 there is
    // a move), so the unwritable source turned the move into a copy.
    QCOMPARE(run.record()->CopyBehave, 1);
    QCOMPARE(run.questions().size(), 2);
    // The second of the two questions names the preferences folder that holds the read-only
    // folder.
    QCOMPARE(run.questions().at(1).message, copyQuestion(sandbox.preferencesFolder() + "/"));
}

// Homes under /var (/var/home/<user>): the user's own home and everything in it never hit the guard, where the home
// lies strictly below a protected folder; the Preferences folder inside it stays guarded. Paths: BASE is a folder
// made under /var/tmp, HOME the home given to the guard ("-" the account's own, with $HOME pointed at BASE/home).
void tst_CheckerSafety::homeBelowAProtectedFolder_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("preferencesInHome");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("copyRow");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("failure");

    QTest::newRow("the home itself, move") << "BASE/home" << false << "BASE/home" << 1 << QStringList{} << "";
    QTest::newRow("inside the home, copy: no question")
        << "BASE/home" << false << "BASE/home/Photos" << 0 << QStringList{} << "";
    // BASE/link points at BASE/home, so a source reached through it still counts as inside the
    // home.
    QTest::newRow("the home reached through a link, move")
        << "BASE/home" << false << "BASE/link/Photos" << 1 << QStringList{} << "";
    QTest::newRow("the Preferences folder inside the home stays guarded, move")
        << "BASE/home" << true << "BASE/home/.config/app" << 1 << QStringList{} << "MOVE:PREFS";
    QTest::newRow("the Preferences folder inside the home stays guarded, copy")
        << "BASE/home" << true << "BASE/home/.config/app" << 0 << QStringList{"PREFS"} << "";
    // BASE/other lies below /var but not below the home, so the move fails naming /var.
    QTest::newRow("beside the home, move") << "BASE/home" << false << "BASE/other" << 1 << QStringList{} << "MOVE:/var";
    // Where the home is itself the protected folder, its contents are not exempt.
    QTest::newRow("a home that is a protected folder itself, move")
        << "/var" << false << "BASE/home/Photos" << 1 << QStringList{} << "MOVE:/var";
    QTest::newRow("a home at the root, move")
        << "/" << false << "BASE/home/Photos" << 1 << QStringList{} << "MOVE:/var";
    // The guard does not take $HOME as the home; a home pointed elsewhere leaves the source
    // guarded.
    QTest::newRow("$HOME is not the account's home, move")
        << "-" << false << "BASE/home/Photos" << 1 << QStringList{} << "MOVE:/var";
}

void tst_CheckerSafety::homeBelowAProtectedFolder()
{
    QFETCH(QString, home);
    QFETCH(bool, preferencesInHome);
    QFETCH(QString, source);
    QFETCH(int, copyRow);
    QFETCH(QStringList, asked);
    QFETCH(QString, failure);

    // Made under /var/tmp, so that every BASE path lies strictly below /var.
    QTemporaryDir base(QStringLiteral("/var/tmp/quillet-home-XXXXXX"));
    if (!base.isValid())
        QSKIP("No folder can be made under /var/tmp here.");
    // The lambda takes its argument by value, so replace works on a copy; e.g. "BASE/home" becomes
    // "<temporary folder>/home".
    const auto at = [&](QString path) { return path.replace(QStringLiteral("BASE"), base.path()); };
    QDir().mkpath(at("BASE/home/Photos"));
    QDir().mkpath(at("BASE/home/.config/app"));
    QDir().mkpath(at("BASE/other"));
    // The link used by the row that reaches the home through BASE/link.
    QVERIFY(QFile::link(at("BASE/home"), at("BASE/link")));

    CheckerSandbox sandbox;
    const QByteArray savedHome = qgetenv("HOME");
    // Set after the sandbox is made, so that these rows' Preferences folder is BASE/home/.config
    // instead.
    if (preferencesInHome)
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(at("BASE/home/.config")));
    if (home == QLatin1String("-")) {
        // If this account's real home already lies under /var, the exemption could apply anyway
        // and the row's expected failure would not hold, so the row is skipped.
        if (PathBytes::liesWithin(SystemFolderGuard::accountHome().pathBytes(), "/var"))
            QSKIP("This account's own home lies under /var.");
        qputenv("HOME", QFile::encodeName(at("BASE/home")));
    } else {
        SystemFolderGuard::overrideAccountHomeForTests(FolderItem(at(home)));
    }
    // Clears the override with an empty FolderItem and puts HOME back, even when a comparison
    // below returns early.
    const auto restore = qScopeGuard([&] {
        SystemFolderGuard::overrideAccountHomeForTests(FolderItem());
        qputenv("HOME", savedHome);
    });

    CheckerRun run;
    run.form.fillSplit(FolderItem(at(source)), sandbox.folder("dest"));
    run.form.rows["sCopyBehaveMenu"] = copyRow;
    run.answerQuestions(QList<bool>(asked.size(), true));
    // The folder as shown, used both in the move failure and in the expected question for "PREFS"
    // rows.
    const QString preferences = FolderItem(at("BASE/home/.config")).path();
    if (failure == QLatin1String("MOVE:PREFS"))
        failure = moveFailure(preferences);
    else if (failure.startsWith("MOVE:"))
        failure = moveFailure(FolderItem(failure.mid(5)).path());
    QCOMPARE(run.check(0), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    QStringList questions;
    for (const CheckerRun::Message& question : run.questions())
        questions << question.message;
    QStringList expected;
    for (const QString& folder : std::as_const(asked))
        expected << copyQuestion(folder == QLatin1String("PREFS") ? preferences : folder);
    QCOMPARE(questions, expected);
}

void tst_CheckerSafety::finalPaths_data()
{
    // Folders made first ("name/" a folder, "name->target" a link), then the job's folders.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("failure");

    QTest::newRow("split: empty source as its own location")
        << 0 << QStringList{"src/"} << QStringList{"src"} << "src" << kSame;
    // The destination's folders do not exist yet, yet it still counts as inside the source.
    QTest::newRow("split: location deep inside the source")
        << 0 << QStringList{"src/"} << QStringList{"src"} << "src/not yet/here" << kInsideSource;
    // "srcdest" begins with the text "src" but lies beside the source; the row expects a pass, so
    // containment is judged per path component, not by string prefix.
    QTest::newRow("split: location beside the source")
        << 0 << QStringList{"src/", "srcdest/"} << QStringList{"src"} << "srcdest"
        << "";
    // The link resolves to src/sub, so the destination is inside the source even though its own
    // path does not start with src.
    QTest::newRow("split: location reached through a link into the source")
        << 0 << QStringList{"src/sub/", "into->src/sub"} << QStringList{"src"} << "into" << kInsideSource;
    QTest::newRow("unsplit: destination is the second source")
        << 1 << QStringList{"a/", "b/"} << QStringList{"a", "b"} << "b" << kSame;
    QTest::newRow("unsplit: destination inside the first source")
        << 1 << QStringList{"a/", "b/"} << QStringList{"a", "b"} << "a/out" << kInsideOneOf;
    // Only a destination inside a source fails; a source inside the destination passes.
    QTest::newRow("unsplit: a source inside the destination passes")
        << 1 << QStringList{"dest/a/", "b/"} << QStringList{"dest/a", "b"} << "dest"
        << "";
    QTest::newRow("unsplit: destination is a link to a source")
        << 1 << QStringList{"a/", "b/", "toB->b"} << QStringList{"a", "b"} << "toB" << kSame;
    QTest::newRow("unsplit: destination below a link to a source")
        << 1 << QStringList{"a/", "b/", "toA->a"} << QStringList{"a", "b"} << "toA/out" << kInsideOneOf;
}

void tst_CheckerSafety::finalPaths()
{
    QFETCH(int, type);
    QFETCH(QStringList, made);
    QFETCH(QStringList, sources);
    QFETCH(QString, destination);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    for (const QString& entry : made) {
        // "src/" makes a folder; "into->src/sub" makes the link "into" with target
        // "<sandbox>/src/sub", split on the first "->".
        if (entry.endsWith('/'))
            sandbox.folder(entry.chopped(1));
        else
            sandbox.link(entry.section("->", 0, 0), sandbox.path(entry.section("->", 1)));
    }
    QList<FolderItem> folders;
    for (const QString& source : sources)
        folders << sandbox.item(source);
    CheckerRun run;
    if (type == 0)
        run.form.fillSplit(folders.first(), sandbox.item(destination));
    else
        run.form.fillUnsplit(folders, sandbox.item(destination));

    QCOMPARE(run.check(type), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
    // The host gets "CheckDone" once when the check passes and never when it fails.
    QCOMPARE(run.host.count("CheckDone"), failure.isEmpty() ? 1 : 0);
}

// A source reached by a second path that no link shows: a bind mount of it. The destination is told from the
// source by device and inode, so a move cannot put its folders inside what it moves.
void tst_CheckerSafety::secondPathThroughABindMount_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("failure");

    // "bind" is src mounted a second time.
    QTest::newRow("split: location inside the source through the mount")
        << 0 << QStringList{"src"} << "bind/out" << kInsideSource;
    // bind/new does not exist, yet the destination still counts as inside the source.
    QTest::newRow("split: location deeper inside, its folder not made yet")
        << 0 << QStringList{"src"} << "bind/new/out" << kInsideSource;
    QTest::newRow("split: the source itself through the mount") << 0 << QStringList{"src"} << "bind" << kSame;
    // The source is given through the mount and the destination through the original path; the row
    // still fails.
    QTest::newRow("split: source through the mount, location inside the folder itself")
        << 0 << QStringList{"bind"} << "src/out" << kInsideSource;
    QTest::newRow("unsplit: destination inside a source through the mount")
        << 1 << QStringList{"other", "src"} << "bind/out" << kInsideOneOf;
    QTest::newRow("split: beside the source") << 0 << QStringList{"src"} << "other/out"
                                              << "";
}

void tst_CheckerSafety::secondPathThroughABindMount()
{
    QFETCH(int, type);
    QFETCH(QStringList, sources);
    QFETCH(QString, destination);
    QFETCH(QString, failure);

    CheckerSandbox sandbox;
    sandbox.folder("src");
    sandbox.folder("other");
    sandbox.folder("bind");
    const QByteArray bind = QFile::encodeName(sandbox.path("bind"));
    // The bind mount makes bind a second path to src with the same device and inode; without the
    // privilege to mount, the row is skipped.
    if (::mount(QFile::encodeName(sandbox.path("src")).constData(), bind.constData(), nullptr, MS_BIND, nullptr) != 0)
        QSKIP("mounting (mount --bind) is not allowed here");
    // A detached unmount at scope exit, which runs even when a comparison returns early.
    const auto unmount = qScopeGuard([&] { ::umount2(bind.constData(), MNT_DETACH); });

    QList<FolderItem> folders;
    for (const QString& source : sources)
        folders << sandbox.item(source);
    CheckerRun run;
    if (type == 0) {
        run.form.fillSplit(folders.first(), sandbox.item(destination));
        // Every row of this table is a move.
        run.form.rows["sCopyBehaveMenu"] = 1; // move
    } else {
        run.form.fillUnsplit(folders, sandbox.item(destination));
        run.form.rows["uCopyBehaveMenu"] = 1;
    }

    QCOMPARE(run.check(type), failure.isEmpty());
    QCOMPARE(run.failures(), failure.isEmpty() ? QStringList{} : QStringList{failure});
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(tst_CheckerSafety)
#include "tst_checker_safety.moc"
