/*
 * Tests that preference-store errors reach the user as a modal message box installed by
 * PrefsMessageBox::install. A bad key read on the GUI thread blocks until the box is closed. A
 * type mismatch raised from another thread still shows its box on the GUI thread and does not hold
 * up the worker. A BoxCloser polls for the box and accepts it, noting its text and thread. init
 * points the config folder at a temporary directory before loading, and cleanup clears the hook
 * and resets the store so each test starts afresh.
 */
#include "prefs/NRVPrefsManager.h"
#include "prefs/PrefsTesting.h"
#include "prefs/window/PrefsMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

// Closes every message box of the store that shows, noting its text and the thread it lives on.
class BoxCloser : public QObject {
public:
    BoxCloser()
    {
        // Every 10 ms the timer looks at the active modal widget; anything that is not a
        // QMessageBox named PrefsMessageBox is left open.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != "PrefsMessageBox")
                return;
            texts << box->text();
            // Recorded before accept, while the box still exists, by comparing its thread with the
            // application's thread.
            onGuiThread << (box->thread() == qApp->thread());
            box->accept();
        });
        m_timer.start(10);
    }
    QStringList texts;
    QList<bool> onGuiThread;

private:
    QTimer m_timer;
};

class TestMessageBox : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    void init()
    {
        // Set before LoadPrefs so the store looks under the temporary folder rather than the
        // user's real configuration.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        PrefsMessageBox::install();
        NRVPrefsManager::LoadPrefs(false);
    }

    void cleanup()
    {
        // The hook is cleared first, then the store is reset, so neither leaks into the next test.
        NRVPrefsManager::setMessageHook(nullptr);
        NRVPrefsManager::Testing::reset();
    }

    void messageOnTheGuiThreadWaitsForTheUser()
    {
        // The closer must exist before GetPref, because GetPref blocks until the box is accepted;
        // the closer's timer keeps firing inside the box's own event loop.
        BoxCloser closer;
        QVERIFY(!NRVPrefsManager::GetPref("NoSuchKey").isValid());
        // GetPref returned only after the box was closed.
        QCOMPARE(closer.texts, QStringList{"Bug in the Preferences Dictionary.\n\nNoSuchKey - not a Valid key."});
    }

    void messageFromAWorkerIsShownOnTheGuiThread()
    {
        BoxCloser closer;
        // An integer written to a Boolean key raises the type message from outside the GUI thread.
        QThread* worker = QThread::create([] {
            NRVPrefsManager::SetPref("sPreview_Last", 3); // the update thread's kind of caller
        });
        worker->start();
        // The box is handled only afterwards, when QTRY_COMPARE spins the GUI event loop.
        QVERIFY(worker->wait(10000)); // the worker does not wait for the box
        delete worker;
        QTRY_COMPARE(closer.texts.size(), 1);
        QCOMPARE(closer.texts.first(),
                 QString("Bug in the Preferences Dictionary.\n\nsPreview_Last has been called as an Integer, but it "
                         "is a Boolean"));
        QCOMPARE(closer.onGuiThread, QList<bool>{true});
        // The mismatched integer was not stored: the key still reads as the Boolean false.
        QCOMPARE(NRVPrefsManager::GetPref("sPreview_Last"), QVariant(false));
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
