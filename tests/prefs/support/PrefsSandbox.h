#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh preference store over a temporary $XDG_CONFIG_HOME; the store's messages are recorded. $HOME is
// restored at the end.
class PrefsSandbox {
public:
    PrefsSandbox();
    ~PrefsSandbox();
    PrefsSandbox(const PrefsSandbox&) = delete;
    PrefsSandbox& operator=(const PrefsSandbox&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString folder() const; // ends in "/"
    QString prefsPath() const;
    void useConfigFolder(const QString& path); // another $XDG_CONFIG_HOME for this test
    void useHome(const QByteArray& path);      // $HOME for this test, restored at the end
    void writePrefs(const QByteArray& bytes) const;
    QByteArray readPrefs() const;

    QStringList messages() const;
    void clearMessages();

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
    QByteArray m_oldHome;
    bool m_hadHome = false;
};

// A preferences document of version 2 holding the given "Set" lines.
QByteArray prefsDocument(const QByteArray& sets);
QByteArray setElement(const QString& name, const QString& type, const QString& value);
