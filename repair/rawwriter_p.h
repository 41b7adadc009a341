// Pieces the raw scan, the raw rebuild writer and the object-stream expansion share.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

#include "repair/pdfrepair.h"

namespace rawlayout {

// Fixed texts of the raw layout, as hexadecimal pairs.
inline constexpr char kObjectHeaderTail[] = "2030206F626A0D";  // " 0 obj" CR
inline constexpr char kObjectEnd[] = "0D656E646F626A0D";       // CR "endobj" CR
inline constexpr char kReferenceTail[] = "2030205220";         // " 0 R "

inline constexpr qsizetype kParentKeyLength = 7;  // "/Parent"

// The bytes a fixed text stands for.
inline QByteArray bytesOf(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

// The bytes after an object's number in every header the writer makes, made once.
inline const QByteArray& objectHeaderTail() {
  static const QByteArray bytes = bytesOf(kObjectHeaderTail);
  return bytes;
}

// `text` with the value after the key at keyPos (keyLength bytes) replaced by `number`: the text up to
// and including the byte after the key, then the number, then the text from the blank that ends the
// old value (blanks after that separator are skipped, then the value runs to the next blank).
QByteArray withValueReplaced(QByteArrayView text, qsizetype keyPos, qsizetype keyLength,
                             QByteArrayView number);

// The top-level entries of the first dictionary in text; `body` gets the offset just past its "<<"
// (-1 when the text holds none). A dictionary cut short gives the entries read before the cut.
QList<DictEntry> topLevelEntries(QByteArrayView text, qsizetype* body = nullptr);

// The object number a reference value ("N G R") names; 0 for any other value.
std::uint64_t referencedNumber(QByteArrayView value);

// The input's bytes from start to end, both included, zero-filled outside the file. Shares the input's
// memory when the range lies inside it, so the result must not outlive the loaded input.
QByteArray inputRange(std::int64_t start, std::int64_t end);

// The text a PackedNumber holds, as PdfRepair::unpackNumber gives it, into out; returns its length.
int unpackInto(PackedNumber v, char (&out)[kMaxPackedLength]);

// The object number a packed number's text stands for, as readers take it (0 when none).
std::uint64_t objectNumberValue(PackedNumber n);

// A stream dictionary's text names a font program: the lengths of a Type 1 or TrueType font file's
// parts, or the subtype of a compact or OpenType one.
bool namesFontProgram(QByteArrayView dictionary);

// Deletes the output file the writer holds, if any, which flushes and closes it.
void closeOutput();

// Marks a repaired file hidden. Linux keeps no hidden attribute; the work folder is the
// application's own anyway.
inline void markHidden(const QString&) {}

}  // namespace rawlayout
