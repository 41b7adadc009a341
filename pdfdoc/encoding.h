// Conversions between the document layer's UTF-16 texts and the bytes PDF files hold:
// PDF text strings, UTF-8/UTF-16, PDF dates, real-number text and zero-padded integers.
// All are pure functions; none throws on bad input.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace pdf {

// PDFDocEncoding: byte -> UTF-16 unit.
extern const std::array<char16_t, 256> PDFDocEncoding;

// Byte whose PDFDocEncoding entry equals `unit` (the unit's own low byte first), or -1.
int PDFDocCode(char16_t unit);

// A text that starts with two units whose high bytes are 0xE7 and 0xF8 is a marked text: their low
// bytes give the length of the real text that follows. PDFTextEncode and WideToUTF8 unwrap it.

// PDFDocEncoding bytes when every unit has a code (and forceUnicode is off), else FE FF + UTF-16BE.
std::string PDFTextEncode(const std::u16string& text, bool forceUnicode = false);
// FF FE: UTF-16LE unchecked; FE FF: UTF-16BE, bad characters replaced; otherwise PDFDocEncoding.
std::u16string PDFTextDecode(const std::string& bytes);
// One byte per unit: its PDFDocCode, or '?'.
std::string ToPDFDocBytes(const std::u16string& text);
// Bytes below 0x7F as themselves, others U+FFFD.
std::u16string AsciiToWide(const std::string& bytes);
// Units up to 0xFF as one byte each; others are dropped.
std::string WideToLatin1(const std::u16string& text);

// Output form. Utf8 is the third converter's own; the UTF-16 converters treat it as Utf16.
enum class UtfTarget { Utf16, Utf16Swapped, Ucs2, Ucs2Swapped, Utf8 };
// How UTF-16 input units are read. UCS-2 input turns every surrogate unit into U+FFFD.
enum class UtfSource { Utf16, Utf16Swapped, Ucs2, Ucs2Swapped };
// Keep a leading U+FEFF of the input, drop it, or write a mark first (and keep input marks).
enum class BomMode { Keep = 0, Drop = 1, Write = 2 };
// Error modes for a bad character (malformed input, U+FFFD, a surrogate value, a non-character or a
// code point above the target's maximum): 0 fail (return only the mark, if any), 1 stop (return what
// was converted), 2 skip, 3 replace with U+FFFD, anything else copies the bad character unchanged.
struct UtfParams {
  UtfTarget target = UtfTarget::Utf16;
  BomMode bom = BomMode::Drop;
  int errorMode = 3;
};

// The three converters. `ok` (optional) reports whether no bad character was met.
std::u16string ConvertUTF16(const std::u16string& input, const UtfParams& params,
                            UtfSource source = UtfSource::Utf16, bool* ok = nullptr);
std::u16string ConvertUTF8ToUTF16(const std::string& input, const UtfParams& params, bool* ok = nullptr);
std::string ConvertUTF16ToUTF8(const std::u16string& input, const UtfParams& params,
                               UtfSource source = UtfSource::Utf16, bool* ok = nullptr);

// UTF-8 -> native UTF-16, leading mark dropped, bad characters replaced with U+FFFD.
std::u16string UTF8ToWide(const std::string& bytes);
// The same, bad characters skipped.
std::u16string UTF8ToWideSkip(const std::string& bytes);
// Whether the bytes convert without meeting a bad character (a literal U+FFFD counts as bad).
bool IsValidUTF8(const std::string& bytes);
// UTF-16 -> UTF-8 without a mark, bad characters replaced.
std::string WideToUTF8(const std::u16string& text);

// "D:yyyymmddhhmmss" + zone ("Z", or +hh'mm' / -hh'mm'), local zone from the C library (honours TZ).
std::string PDFDateNow();
// `dateTime` holds calendar fields (year, month, day, hour, minute, second; the rest is ignored):
// local wall time, or UTC when `isUTC` is set, which is turned into local time first. The zone
// offset is the one in force at that time.
std::string PDFDateOf(const std::tm& dateTime, bool isUTC);

// value * 10^decimals rounded half to even, printed with the point put back and trailing fraction
// zeros removed; decimals <= 0 gives the nearest integer. Past the 64-bit range the double's
// correctly rounded decimal text is used; NaN and infinities give "0".
std::string FormatReal(double value, int decimals);
// Appends FormatReal's text to `out`.
void AppendReal(std::string& out, double value, int decimals);
// AppendReal, telling whether the text is known to read back as `value` (false: not known either way).
bool AppendRealReadsBack(std::string& out, double value, int decimals);
// Decimal digits left-padded with zeros to `width`; a negative value gives `width` zeros.
std::string ZeroPad(int64_t value, int width);
// Fills the 20 bytes of a classic cross-reference entry: a 10-digit offset, a 5-digit generation, the kind,
// then `end` (two bytes: " \n" or "\r\n"). Digits are written in place, as a table has one entry per object;
// the offset must be below 10^10 and the generation below 10^5.
void FillTableEntry(char (&line)[20], uint64_t offset, uint32_t generation, char kind, std::string_view end);

}  // namespace pdf
