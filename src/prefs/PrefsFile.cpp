#include "prefs/NRVPrefsManager.h"

#include "platform/ErrorCodes.h"
#include "platform/Names.h"
#include "platform/StandardFolders.h"
#include "platform/TrustedFolders.h"
#include "platform/UniqueFd.h"
#include "prefs/PrefsState.h"
#include "prefs/PrefsValues.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace NRVPrefsManager {
namespace {
using PrefsValues::same;

const QString kFileName = QStringLiteral("Quillet Preferences");
const QString kRoot = QStringLiteral("Quillet_Preferences");
const QString kVersionAttribute = QStringLiteral("version");
const QString kVersion = QString::number(2);
const QString kSet = QStringLiteral("Set");
const QString kName = QStringLiteral("Name");
const QString kType = QStringLiteral("Type");
const QString kValue = QStringLiteral("Value");
const QString kEol = QStringLiteral("\n");
const QString kLoadError = QStringLiteral("Error while loading the Preferences File") + kEol + kEol;
const QString kSaveError = QStringLiteral("Error while writing the Preferences File.") + kEol + kEol;

// The program's file error codes; an errno without one keeps its own number.
int fileErrorCode(int err)
{
    const int code = ErrorCodes::forErrno(err);
    return code >= ErrorCodes::kOtherBase ? err : code;
}

// The error code of a failed file call, with the reason the system gave.
QString failureText(int err, const QString& reason)
{
    QString text = QString::number(fileErrorCode(err ? err : EIO));
    if (!reason.isEmpty())
        text += kEol + reason;
    return text;
}

QString saveFailure(int err, const QString& reason)
{
    return kSaveError + QStringLiteral("TextOutputStream Error: ") + failureText(err, reason);
}

enum class Read { Used, Unusable };

const QByteArray kFileNameBytes = QByteArrayLiteral("Quillet Preferences");

QString loadFailure(int err, const QString& reason)
{
    return kLoadError + QStringLiteral("TextInputStream Error: ") + failureText(err, reason);
}

// What stands at the file's name in the held folder, judged through its descriptor.
struct Found {
    enum Kind {
        None,         // nothing that may be read: no file, or an entry that is not this user's regular file
        Ours,         // a regular file of this user (or root) that no other user may write
        OpenToOthers, // a regular file of this user (or root) that another user may write: never used
        Failed,       // this user's file, which could not be read
    };
    Kind kind = None;
    QByteArray bytes; // what was read (Ours, OpenToOthers)
    int err = 0;      // Failed
    QString reason;   // Failed
};

Found readFailure(int err)
{
    Found found;
    found.kind = Found::Failed;
    found.err = err;
    found.reason = ErrorCodes::errnoText(err);
    return found;
}

bool isOursToRead(const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

// Another user may put anything at the file's name in a folder it may add to (a sticky one, as /tmp): a link, its
// own file, a FIFO. Only a regular file of this user or root is ever opened, never through a link, and never
// waited on; anything else counts as no file.
Found lookIn(int folderFd)
{
    struct stat seen;
    if (::fstatat(folderFd, kFileNameBytes.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !isOursToRead(seen))
        return {};
    UniqueFd fd(
        ::openat(folderFd, kFileNameBytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        // Made a link or removed since it was looked at.
        if (err == ELOOP || err == ENOENT)
            return {};
        return readFailure(err);
    }
    // Judged by what was opened, whatever stood there when it was looked at.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return readFailure(errno);
    if (!isOursToRead(st))
        return {};
    Found found;
    found.kind = TrustedFolders::untrustedReason(fd.get(), st).isEmpty() ? Found::Ours : Found::OpenToOthers;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return readFailure(errno);
        if (n == 0)
            break;
        found.bytes.append(buffer, n);
    }
    return found;
}

// The file in the preferences folder; a folder that is missing or that other users could change holds none.
Found look(const QByteArray& folder)
{
    const TrustedFolders::Folder held = TrustedFolders::open(folder, false);
    return held ? lookIn(held.fd.get()) : Found{};
}

// What loading needs of the XML document: its root and the attributes of the root's Set elements.
struct Document {
    bool rootFound = false;
    bool rootIsOurs = false;
    QXmlStreamAttributes rootAttributes;
    QList<QXmlStreamAttributes> sets;
};

// The document read to its end, so that anything after the root is an error too; a message and nothing on an
// XML error.
std::optional<Document> parseDocument(const QString& text)
{
    QXmlStreamReader reader(text);
    Document document;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1) {
                document.rootFound = true;
                document.rootIsOurs = same(reader.qualifiedName().toString(), kRoot);
                document.rootAttributes = reader.attributes();
            } else if (depth == 2 && document.rootIsOurs && same(reader.qualifiedName().toString(), kSet)) {
                document.sets.append(reader.attributes());
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    if (reader.hasError()) {
        State::show(kLoadError + QStringLiteral("XML Exception") + kEol + reader.errorString() + kEol +
                    QString::number(int(reader.error())));
        return std::nullopt;
    }
    return document;
}

// Each Set with a name, a type and a value becomes an entry; where an attribute is repeated, the last counts.
void readSets(const QList<QXmlStreamAttributes>& sets, PrefsDictionary& fileTypes, PrefsDictionary& fileValues)
{
    for (const QXmlStreamAttributes& attributes : sets) {
        std::optional<QString> name, type, value;
        for (const QXmlStreamAttribute& attribute : attributes) {
            const QString attributeName = attribute.qualifiedName().toString();
            if (same(attributeName, kName))
                name = attribute.value().toString().trimmed();
            else if (same(attributeName, kType))
                type = attribute.value().toString().trimmed();
            else if (same(attributeName, kValue))
                value = attribute.value().toString().trimmed();
        }
        if (name && type && value) {
            fileTypes.insert(*name, *type);
            fileValues.insert(*name, *value);
        }
    }
}

// Steps 3 to 8 of loading: the file's entries into the two dictionaries, or a message.
Read readFile(const QByteArray& bytes, PrefsDictionary& fileTypes, PrefsDictionary& fileValues)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const std::optional<Document> document = parseDocument(decoder(bytes));
    if (!document)
        return Read::Unusable;

    const QString notOurs = kLoadError + QStringLiteral("Not a Valid ") + QStringLiteral("Quillet") +
                            QStringLiteral(" Preferences Document.") + kEol;
    if (!document->rootFound || !document->rootIsOurs) {
        State::show(notOurs + QStringLiteral("Root not found."));
        return Read::Unusable;
    }
    std::optional<QString> version;
    for (const QXmlStreamAttribute& attribute : document->rootAttributes) {
        if (same(attribute.qualifiedName().toString(), kVersionAttribute)) {
            version = attribute.value().toString();
            break;
        }
    }
    if (!version) {
        State::show(notOurs + QStringLiteral("Version not found."));
        return Read::Unusable;
    }
    if (!same(*version, kVersion))
        return Read::Unusable; // another version: nothing of it is used, and no message

    readSets(document->sets, fileTypes, fileValues);
    return Read::Used;
}

// Characters that XML 1.0 cannot carry would make the whole file unreadable at the next start.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        const bool allowed =
            u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        if (allowed)
            out += c;
    }
    return out;
}

QByteArray serialise(const PrefsDictionary& types, const PrefsDictionary& values)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.writeStartDocument();
    writer.writeStartElement(kRoot);
    writer.writeAttribute(kVersionAttribute, kVersion);
    for (int i = 0; i < types.count(); ++i) {
        const QString key = types.keyAt(i);
        writer.writeEmptyElement(kSet);
        writer.writeAttribute(kName, xmlSafe(key));
        writer.writeAttribute(kType, xmlSafe(PrefsValues::valueText(types.value(key))));
        writer.writeAttribute(kValue, xmlSafe(PrefsValues::valueText(values.value(key))));
    }
    writer.writeEndElement(); // not writeEndDocument(): it would add a line feed at the end
    // Every tag ends a line (">" never occurs unescaped in an attribute, nor inside a UTF-8 sequence).
    bytes.replace('>', QByteArrayLiteral(">\r"));
    return bytes;
}

// Removes an entry this save made, once it is certain to be that entry.
void removeMade(int folderFd, const QByteArray& name, const struct stat& made)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == made.st_dev &&
        st.st_ino == made.st_ino)
        ::unlinkat(folderFd, name.constData(), 0);
}

// The bytes as a new file of this user alone under name in the folder, on disk once this returns 0; never an entry
// that stood there. The errno of a failure, after which nothing made is left.
int writeNew(int folderFd, const QByteArray& name, const QByteArray& bytes, struct stat& made)
{
    UniqueFd fd(::openat(folderFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return errno;
    if (::fstat(fd.get(), &made) != 0)
        return errno; // not known as made: left rather than removed unseen
    int err = 0;
    // A umask that took the owner's own bits would leave a file that cannot be read back.
    if ((made.st_mode & 0600) != 0600 && ::fchmod(fd.get(), 0600) != 0)
        err = errno;
    for (qsizetype done = 0; !err && done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            done += n;
    }
    if (!err && ::fsync(fd.get()) != 0)
        err = errno;
    if (err)
        removeMade(folderFd, name, made);
    return err;
}

// Copies the file that could not be used beside it, never over an earlier copy.
std::optional<QString> keepUnusable(int folderFd, std::optional<QByteArray> bytes)
{
    if (!bytes) {
        // It could not be read at the start: it is kept only if it can be now.
        const Found found = lookIn(folderFd);
        if (found.kind == Found::Failed)
            return saveFailure(found.err, found.reason);
        if (found.kind == Found::None)
            return std::nullopt;
        bytes = found.bytes;
    }
    const QByteArray base = kFileNameBytes + QByteArrayLiteral(".unusable-") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    QByteArray name = base;
    for (int n = 1;; ++n) {
        struct stat made;
        const int err = writeNew(folderFd, name, *bytes, made);
        if (err == 0)
            return std::nullopt;
        if (err != EEXIST || n > 10000)
            return saveFailure(err, ErrorCodes::errnoText(err));
        name = base + ' ' + QByteArray::number(n);
    }
}

// The file written under a name of its own beside it, then renamed over whatever stands at its name (a link or
// another user's file is replaced, never followed): a failed save leaves the previous file intact.
std::optional<QString> replaceFile(int folderFd, const QByteArray& bytes)
{
    QByteArray temporary;
    struct stat made;
    int err = EEXIST;
    for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
        temporary = kFileNameBytes + QByteArrayLiteral(".saving-") +
                    QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        err = writeNew(folderFd, temporary, bytes, made);
    }
    if (err)
        return saveFailure(err, ErrorCodes::errnoText(err));
    if (::renameat(folderFd, temporary.constData(), folderFd, kFileNameBytes.constData()) != 0) {
        err = errno;
        removeMade(folderFd, temporary, made);
        return saveFailure(err, ErrorCodes::errnoText(err));
    }
    struct stat st;
    if (::fstatat(folderFd, kFileNameBytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno;
        return saveFailure(err, ErrorCodes::errnoText(err));
    }
    if (st.st_dev != made.st_dev || st.st_ino != made.st_ino)
        return saveFailure(ESTALE, QStringLiteral("The file was replaced while it was saved."));
    // The new name on disk too; a file system that cannot sync a folder says EINVAL.
    if (::fsync(folderFd) != 0 && errno != EINVAL) {
        err = errno;
        return saveFailure(err, ErrorCodes::errnoText(err));
    }
    return std::nullopt;
}
} // namespace

namespace {
struct StoreFlags {
    bool schemaBroken = false;
    bool keepUnusableFile = false;
    std::optional<QByteArray> unusableBytes;
};

void installStore(const QString& path, const QByteArray& folder, const PrefsDictionary& types,
                  const PrefsDictionary& values, StoreFlags flags)
{
    QMutexLocker locker(&State::mutex());
    State::Store& s = State::store();
    s = State::Store();
    s.prefsFile = path;
    s.prefsFolder = folder;
    s.unusableBytes = flags.unusableBytes;
    s.loaded = true;
    s.schemaBroken = flags.schemaBroken;
    s.keepUnusableFile = flags.keepUnusableFile;
    s.types = types;
    s.values = values;
}
} // namespace

void LoadPrefs(bool defaultsOnly)
{
    const QString folderText = StandardFolders::preferences();
    const QString path = folderText + kFileName;
    const QByteArray folder = Names::toBytes(folderText);
    PrefsDictionary fileTypes;
    PrefsDictionary fileValues;
    // A file that is not used (left unread, not readable, not accepted, or open to other users' writes) is kept
    // beside it at the next save, so that no save destroys it unseen.
    StoreFlags flags;
    const Found found = look(folder);
    switch (found.kind) {
    case Found::None:
        break;
    case Found::Failed:
        flags.keepUnusableFile = true;
        if (!defaultsOnly)
            State::show(loadFailure(found.err, found.reason));
        break;
    case Found::OpenToOthers:
        flags.keepUnusableFile = true;
        flags.unusableBytes = found.bytes;
        break;
    case Found::Ours:
        if (defaultsOnly || readFile(found.bytes, fileTypes, fileValues) == Read::Unusable) {
            flags.keepUnusableFile = true;
            flags.unusableBytes = found.bytes;
            fileTypes.clear();
            fileValues.clear();
        }
        break;
    }

    PrefsDictionary types;
    PrefsDictionary values;
    State::defaults(types, values);

    std::optional<QString> schemaError;
    if (types.count() != values.count()) {
        schemaError = QStringLiteral("PrefsType.Count <> PrefsValue.Count");
    } else {
        for (const QString& key : types.keys())
            if (!values.contains(key)) {
                schemaError = QStringLiteral("PrefsType.Keys <> PrefsValue.Keys");
                break;
            }
    }
    if (schemaError) {
        StoreFlags broken;
        broken.schemaBroken = true;
        installStore(path, folder, types, values, std::move(broken));
        State::show(QStringLiteral("AppPrefsManager.Defaults Error") + kEol + kEol + *schemaError);
        State::quit(kSchemaErrorExitCode);
        return;
    }

    CheckIntegrity(fileTypes, fileValues);
    for (const QString& key : fileTypes.keys()) {
        if (!types.contains(key))
            continue; // a key the schema does not have
        if (same(types.value(key).toString(), fileTypes.value(key).toString()))
            values.insert(key, fileValues.value(key));
    }

    installStore(path, folder, types, values, std::move(flags));
}

namespace {
// Writes the store; the message to show when that fails.
std::optional<QString> save()
{
    QString path;
    QByteArray folder;
    PrefsDictionary types;
    PrefsDictionary values;
    bool keep = false;
    std::optional<QByteArray> unusable;
    {
        QMutexLocker locker(&State::mutex());
        const State::Store& s = State::store();
        if (!s.loaded || s.prefsFile.isEmpty() || s.schemaBroken)
            return std::nullopt;
        path = s.prefsFile;
        folder = s.prefsFolder;
        types = s.types;
        values = s.values;
        keep = s.keepUnusableFile;
        unusable = s.unusableBytes;
    }
    const QByteArray bytes = serialise(types, values);

    // Made one name at a time by descriptor; every folder on the way must be this user's or root's and closed to
    // other users (or sticky), so that nobody else can put the file somewhere else by swapping a folder or link.
    const TrustedFolders::Folder held = TrustedFolders::open(folder, true);
    if (!held) {
        const int err = held.err ? held.err : EPERM;
        return saveFailure(
            err,
            QStringLiteral("The folder %1 could not be made (%2).").arg(Names::shownBytes(held.failedAt), held.reason));
    }
    if (keep) {
        if (auto message = keepUnusable(held.fd.get(), unusable))
            return message; // without its copy the user's file is not replaced
        QMutexLocker locker(&State::mutex());
        if (State::store().prefsFile == path) {
            State::store().keepUnusableFile = false;
            State::store().unusableBytes.reset();
        }
    }
    return replaceFile(held.fd.get(), bytes);
}
} // namespace

void SavePrefs()
{
    std::optional<QString> message;
    {
        static QMutex saving; // one save at a time
        QMutexLocker savingLocker(&saving);
        message = save();
    }
    // The box runs an event loop in which a quit may save again: no lock is held while it shows.
    if (message)
        State::show(*message);
}
} // namespace NRVPrefsManager
