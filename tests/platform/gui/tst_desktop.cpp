// The platform's GUI helpers: dropped addresses read as bytes, the desktop's programs asked through one
// seam, messages answered through the message layer.
#include "platform/gui/Desktop.h"
#include "platform/gui/Drops.h"
#include "platform/gui/MessageLayer.h"

#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QtTest>

namespace {
// A drop from another program: the address list comes as the bytes that program sent (Qt's own QMimeData would
// re-encode a list set on it).
class ForeignDrop : public QMimeData {
public:
    // The bytes are kept exactly as given; formats() offers only the uri-list type.
    explicit ForeignDrop(QByteArray list) : m_list(std::move(list)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }

protected:
    // The uri-list type gets the stored bytes unchanged and any other type an empty QVariant, so
    // Drops reads exactly what the test row holds.
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        return type == QLatin1String("text/uri-list") ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};
} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs uri-list bytes with the raw byte paths expected, and an empty list means
    // nothing is taken. The rows show these rules. Only file URLs whose host is empty or localhost
    // give paths. Escapes are decoded byte for byte, with no check for UTF-8. A bad escape, or one
    // that decodes to NUL, drops its line. Lines that start with "#" are skipped. A fragment is
    // cut off, but an encoded hash stays in the name.
    void dropsAreReadAsBytes_data()
    {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QList<QByteArray>>("paths");
        QTest::newRow("a folder") << QByteArray("file:///home/a/Photos\r\n") << QList<QByteArray>{"/home/a/Photos"};
        QTest::newRow("localhost") << QByteArray("file://localhost/srv/x\r\n") << QList<QByteArray>{"/srv/x"};
        QTest::newRow("percent-encoded UTF-8")
            << QByteArray("file:///tmp/caf%C3%A9\r\n") << QList<QByteArray>{"/tmp/caf\xc3\xa9"};
        QTest::newRow("not UTF-8, byte for byte")
            << QByteArray("file:///tmp/caf%E9\r\n") << QList<QByteArray>{"/tmp/caf\xe9"};
        // A missing final line end still counts, so the last line is read.
        QTest::newRow("several, in order, without a final line end")
            << QByteArray("file:///b\r\nfile:///a\r\nfile:///c") << QList<QByteArray>{"/b", "/a", "/c"};
        QTest::newRow("another machine") << QByteArray("file://server/share/x\r\n") << QList<QByteArray>{};
        QTest::newRow("the web") << QByteArray("https://example.org/x\r\n") << QList<QByteArray>{};
        QTest::newRow("a comment line") << QByteArray("# from a file manager\r\nfile:///x\r\n")
                                        << QList<QByteArray>{"/x"};
        QTest::newRow("a NUL byte") << QByteArray("file:///a%00b\r\n") << QList<QByteArray>{};
        QTest::newRow("a fragment") << QByteArray("file:///a/b#c\r\n") << QList<QByteArray>{"/a/b"};
        QTest::newRow("an encoded hash is a name") << QByteArray("file:///a/b%23c\r\n") << QList<QByteArray>{"/a/b#c"};
        // A "%" that does not begin two hexadecimal digits makes the line no address; the other lines count.
        QTest::newRow("not hexadecimal") << QByteArray("file:///x%zz\r\nfile:///y\r\n") << QList<QByteArray>{"/y"};
        QTest::newRow("one hexadecimal digit") << QByteArray("file:///x%G1\r\n") << QList<QByteArray>{};
        QTest::newRow("a control character for a digit") << QByteArray("file:///x%\x02"
                                                                       "f..\r\n")
                                                         << QList<QByteArray>{};
        QTest::newRow("a percent at the end") << QByteArray("file:///x%\r\n") << QList<QByteArray>{};
        // Without a line end, a percent followed by one digit at the very end of the data is still
        // a broken escape.
        QTest::newRow("a percent and one digit at the end") << QByteArray("file:///x%2") << QList<QByteArray>{};
        QTest::newRow("an encoded percent")
            << QByteArray("file:///100%25%20sure\r\n") << QList<QByteArray>{"/100% sure"};
        QTest::newRow("lower-case digits") << QByteArray("file:///caf%c3%a9") << QList<QByteArray>{"/caf\xc3\xa9"};
    }

    // The same rows go through both overloads. holdsFileUrl is true exactly when at least one path
    // comes out.
    void dropsAreReadAsBytes()
    {
        QFETCH(QByteArray, uriList);
        QFETCH(QList<QByteArray>, paths);
        QCOMPARE(Drops::localPaths(uriList), paths);
        const ForeignDrop data(uriList);
        QCOMPARE(Drops::localPaths(&data), paths);
        QCOMPARE(Drops::holdsFileUrl(&data), !paths.isEmpty());
    }

    // setHook replaces the call to the desktop with the lambda. The lambda records the kind and
    // the encoded URL and answers true. It is cleared before the check, so it does not outlive the
    // captured list.
    void theDesktopIsAskedThroughTheSeam()
    {
        QStringList asked;
        Desktop::setHook([&](const QString& kind, const QUrl& url) {
            asked << kind + QLatin1Char(' ') + QString::fromLatin1(url.toEncoded());
            return true;
        });
        // A name with a non-UTF-8 byte and a blank reaches the hook percent-encoded byte for byte
        // (%E9, %20).
        QVERIFY(Desktop::revealItem(FolderItem::fromPathBytes("/tmp/caf\xe9 x/file")));
        QVERIFY(Desktop::openFolder(FolderItem::fromPathBytes("/var/log")));
        QVERIFY(Desktop::openAddress(QUrl(QStringLiteral("https://example.org/quillet.php"))));
        // The hook records only three calls. So openAddress refuses a file: URL before the seam,
        // and an empty FolderItem never reaches it either.
        QVERIFY(!Desktop::openAddress(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!Desktop::revealItem(FolderItem()));
        Desktop::setHook(nullptr);
        QCOMPARE(asked, (QStringList{"reveal file:///tmp/caf%E9%20x/file", "folder file:///var/log",
                                     "address https://example.org/quillet.php"}));
    }

    void aMessageIsAnsweredOnceThroughTheLayer()
    {
        QWidget window;
        window.show();
        MessageLayer::Message message;
        // The text looks like markup and uses a bare "\r". The box must show it as plain text,
        // with "\r" turned into "\n".
        message.text = QStringLiteral("<b>not bold</b>\rsecond line");
        message.buttons = {{QStringLiteral("No"), QMessageBox::RejectRole, false, true},
                           {QStringLiteral("Yes"), QMessageBox::AcceptRole, true, false}};
        QList<int> answers;
        QMessageBox* box = MessageLayer::open(&window, message, [&](int b) { answers << b; });
        QCOMPARE(MessageLayer::showing(&window), QList<QMessageBox*>{box});
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QStringLiteral("<b>not bold</b>\nsecond line"));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // answer succeeds only the first time, so the callback gets index 1 exactly once.
        QVERIFY(MessageLayer::answer(box, 1));
        QVERIFY(!MessageLayer::answer(box, 1)); // answered already
        // Deferred deletions are run before the checks that follow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(answers, QList<int>{1});
        QVERIFY(MessageLayer::showing(&window).isEmpty());
    }

    // The window is destroyed while its message is still open. The callback then gets -1, once.
    void aMessageOfAClosedWindowEndsUnanswered()
    {
        QList<int> answers;
        {
            QWidget window;
            window.show();
            // An empty Message is enough here; only the ending of the window matters.
            MessageLayer::open(&window, {}, [&](int b) { answers << b; });
        }
        QCOMPARE(answers, QList<int>{-1});
    }

    void escapeAnswersTheEscapeButton()
    {
        QWidget window;
        window.show();
        MessageLayer::Message message;
        message.buttons = {{QStringLiteral("Yes, Abort."), QMessageBox::AcceptRole, false, false},
                           {QStringLiteral("No, Don't Abort."), QMessageBox::RejectRole, true, true}};
        QList<int> answers;
        QMessageBox* box = MessageLayer::open(&window, message, [&](int b) { answers << b; });
        // keyClick delivers the key at once, so the answer is recorded without running the event
        // loop. Escape answers index 1, the button with the reject role.
        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(answers, QList<int>{1});
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
