#pragma once
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

#include <utility>

// A path as text, kept as the text of its folder and a name: the items of one folder share the folder's text, and
// the whole path is made only when it is asked for. Reads like a QString (it converts to one); a whole path given
// as text is kept as it is.
class JoinedPath {
public:
    // A folder's text, made once and shared by every path below it.
    class Folder : public QSharedData {
    public:
        explicit Folder(QString text) : m_text(std::move(text)) {}
        const QString& text() const { return m_text; }

    private:
        QString m_text;
    };
    using FolderRef = QExplicitlySharedDataPointer<const Folder>;

    JoinedPath() = default;
    JoinedPath(const QString& whole) : m_name(whole) {} // NOLINT: stands in for a QString
    JoinedPath& operator=(const QString& whole)
    {
        m_folder.reset();
        m_name = whole;
        return *this;
    }
    // name inside folder ("/" + name for the root); the caller has checked that the name can be joined.
    JoinedPath(FolderRef folder, const QString& name) : m_folder(std::move(folder)), m_name(name) {}

    QString text() const
    {
        if (!m_folder)
            return m_name;
        const QString& folder = m_folder->text();
        const bool root = folder == QLatin1String("/");
        QString path;
        path.reserve(folder.size() + (root ? 0 : 1) + m_name.size());
        path += folder;
        if (!root)
            path += QLatin1Char('/');
        path += m_name;
        return path;
    }
    operator QString() const { return text(); } // NOLINT: reads like the QString it stands for

    bool isNull() const { return !m_folder && m_name.isNull(); }
    bool isEmpty() const { return !m_folder && m_name.isEmpty(); }
    template <class... Args> bool startsWith(Args&&... args) const
    {
        return text().startsWith(std::forward<Args>(args)...);
    }
    template <class... Args> bool endsWith(Args&&... args) const
    {
        return text().endsWith(std::forward<Args>(args)...);
    }
    template <class... Args> bool contains(Args&&... args) const
    {
        return text().contains(std::forward<Args>(args)...);
    }

    friend bool operator==(const JoinedPath& a, const JoinedPath& b) { return a.text() == b.text(); }
    friend bool operator==(const JoinedPath& a, const QString& b) { return a.text() == b; }

private:
    FolderRef m_folder;
    QString m_name; // the whole path where there is no folder
};
