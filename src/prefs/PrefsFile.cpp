#include "prefs/NRVPrefsManager.h"

#include "platform/ErrorCodes.h"
#include "platform/FolderItem.h"
#include "platform/StandardFolders.h"
#include "platform/TrustedFolders.h"
#include "platform/UniqueFd.h"
#include "prefs/PrefsState.h"
#include "prefs/PrefsValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cstring>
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

// The file's bytes; a message and nothing when it cannot be read.
std::optional<QByteArray> readBytes(const QString& path)
{
    // A FIFO or a device would block the start-up or never end: only a regular file is read.
    const QFileInfo info(path);
    if (!info.isFile() && !info.isDir()) {
        State::show(kLoadError + QStringLiteral("TextInputStream Error: ") +
                    failureText(EINVAL, QStringLiteral("The preferences file is not a regular file.")));
        return std::nullopt;
    }
    // Never blocking, and only what is a regular file once open: a FIFO put in its place since is not waited on.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    int openError = !fd ? errno : ::fstat(fd.get(), &st) != 0 ? errno : 0;
    if (!openError && !S_ISREG(st.st_mode))
        openError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    QFile file;
    if (!openError && !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        openError = EIO;
    if (openError) {
        State::show(kLoadError + QStringLiteral("TextInputStream Error: ") +
                    failureText(openError, QString::fromLocal8Bit(std::strerror(openError))));
        return std::nullopt;
    }
    fd.release(); // the file closes it
    errno = 0;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        State::show(kLoadError + QStringLiteral("TextInputStream Error: ") + failureText(errno, file.errorString()));
        return std::nullopt;
    }
    return bytes;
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
Read readFile(const QString& path, PrefsDictionary& fileTypes, PrefsDictionary& fileValues)
{
    const std::optional<QByteArray> bytes = readBytes(path);
    if (!bytes)
        return Read::Unusable;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const std::optional<Document> document = parseDocument(decoder(*bytes));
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

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Copies the file that could not be used beside it, never over an earlier copy.
std::optional<QString> keepUnusable(const QString& path)
{
    const QString base =
        path + QStringLiteral(".unusable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 1; entryExists(target); ++n)
        target = base + QLatin1Char(' ') + QString::number(n);
    QFile file(path);
    errno = 0;
    const QFileInfo info(path);
    if (!info.isFile() && !info.isDir()) {
        // A special file cannot be copied without reading it: it is moved aside as it is.
        // link() never replaces an existing name, unlike rename().
        const QByteArray from = QFile::encodeName(path);
        if (::link(from.constData(), QFile::encodeName(target).constData()) != 0 || ::unlink(from.constData()) != 0) {
            const int err = errno;
            return saveFailure(err, QString::fromLocal8Bit(std::strerror(err)));
        }
        return std::nullopt;
    }
    if (!file.copy(target)) {
        const int err = errno;
        return saveFailure(err, file.errorString());
    }
    return std::nullopt;
}
} // namespace

namespace {
struct StoreFlags {
    bool schemaBroken = false;
    bool keepUnusableFile = false;
};

void installStore(const QString& path, const PrefsDictionary& types, const PrefsDictionary& values, StoreFlags flags)
{
    QMutexLocker locker(&State::mutex());
    State::Store& s = State::store();
    s = State::Store();
    s.prefsFile = path;
    s.loaded = true;
    s.schemaBroken = flags.schemaBroken;
    s.keepUnusableFile = flags.keepUnusableFile;
    s.types = types;
    s.values = values;
}
} // namespace

void LoadPrefs(bool defaultsOnly)
{
    const QString path = StandardFolders::preferences() + kFileName;
    PrefsDictionary fileTypes;
    PrefsDictionary fileValues;
    bool unusable = false;
    if (QFileInfo::exists(path)) {
        // A file left unread is kept like one that could not be read, so no save destroys it unseen.
        unusable = defaultsOnly || readFile(path, fileTypes, fileValues) == Read::Unusable;
        if (unusable) {
            fileTypes.clear();
            fileValues.clear();
        }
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
        installStore(path, types, values, {.schemaBroken = true});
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

    installStore(path, types, values, {.keepUnusableFile = unusable});
}

namespace {
// Writes the store; the message to show when that fails.
std::optional<QString> save()
{
    QString path;
    PrefsDictionary types;
    PrefsDictionary values;
    bool keep = false;
    {
        QMutexLocker locker(&State::mutex());
        const State::Store& s = State::store();
        if (!s.loaded || s.prefsFile.isEmpty() || s.schemaBroken)
            return std::nullopt;
        path = s.prefsFile;
        types = s.types;
        values = s.values;
        keep = s.keepUnusableFile;
    }
    const QByteArray bytes = serialise(types, values);

    if (keep && entryExists(path)) {
        if (auto message = keepUnusable(path))
            return message; // without its copy the user's file is not replaced
    }
    if (keep) {
        QMutexLocker locker(&State::mutex());
        if (State::store().prefsFile == path)
            State::store().keepUnusableFile = false;
    }

    // Made one name at a time by descriptor; every folder on the way must be this user's or root's and closed to
    // other users, so that nobody else can put the file somewhere else by swapping a folder or link.
    const QString folder = QFileInfo(path).absolutePath();
    const TrustedFolders::Folder held = TrustedFolders::open(QFile::encodeName(folder), true);
    if (!held) {
        const int err = held.err ? held.err : EPERM;
        return saveFailure(err, QStringLiteral("The folder %1 cannot be made.").arg(held.problem()));
    }
    // Written beside the file and renamed over it: a failed save leaves the previous file intact.
    // Unbuffered: a buffered write that fails only at commit (a full disk) is not reported by QSaveFile,
    // which would then put an empty file in place of the old one.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return saveFailure(errno, file.errorString());
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int err = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        return saveFailure(err, reason);
    }
    errno = 0;
    if (!file.commit())
        return saveFailure(errno, file.errorString());
    return std::nullopt;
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
