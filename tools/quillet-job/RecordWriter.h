#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

// The runner's output: one record per line, fields separated by TAB, every field escaped as the window shows names
// (Names::shown): backslash \\, TAB \t, LF \n, CR \r, a byte that is not valid UTF-8 as \xNN, and every other
// control character (C0, DEL, C1, the line and paragraph separators, the bidirectional controls) as its UTF-8 bytes
// (U+009B as \xC2\x9B), so that no record holds a character that a terminal or a reader of lines acts on.
namespace RecordWriter {

// A field as UTF-8 with the escapes; raw name bytes (the lone surrogates U+DC80..U+DCFF) become \xNN. Unescaped,
// it gives back the bytes of the field (a name's own bytes).
QByteArray escapeField(const QString& field);

// One record as its line, with its line end.
QByteArray line(const QStringList& fields);

// One record, through the stream's buffer. 0, or the errno of a write that failed (EPIPE: nobody reads the records
// any more).
int write(std::FILE* out, const QStringList& fields);
// One record in one write to the stream's file, after what the stream holds: there even when the process ends at
// once right after (a stream with no file, as in memory, is written and flushed). 0 or the errno, as above.
int writeNow(std::FILE* out, const QStringList& fields);

} // namespace RecordWriter
