// Conversions between the document layer's UTF-16 texts and the bytes PDF files hold:
// PDF text strings, UTF-8/UTF-16, PDF dates, real-number text and zero-padded integers.
// All are pure functions; none throws on bad input.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace pdf {

// PDFDocEncoding: byte -> UTF-16 unit.
extern const std::array<char16_t, 256> PDFDocEncoding;

// Byte whose PDFDocEncoding entry equals `unit`, or -1.
int PDFDocCode(char16_t unit);

std::string PDFTextEncode(const std::u16string& text, bool forceUnicode = false);
std::u16string PDFTextDecode(const std::string& bytes);
std::string ToPDFDocBytes(const std::u16string& text);
std::u16string AsciiToWide(const std::string& bytes);
std::string WideToLatin1(const std::u16string& text);

enum class UtfTarget { Utf16, Utf16Swapped, Ucs2, Ucs2Swapped, Utf8 };
enum class BomMode { Keep = 0, Drop = 1, Write = 2 };
// Error modes: 0 fail (only the mark, if any), 1 stop, 2 skip, 3 replace with U+FFFD,
// anything else copies the bad character unchanged.
struct UtfParams {
  UtfTarget target = UtfTarget::Utf16;
  BomMode bom = BomMode::Drop;
  int errorMode = 3;
};

// The three converters. `ok` (optional) reports whether no bad character was met.
std::u16string ConvertUTF16(const std::u16string& input, const UtfParams& params, bool swappedInput = false,
                            bool* ok = nullptr);
std::u16string ConvertUTF8ToUTF16(const std::string& input, const UtfParams& params, bool* ok = nullptr);
std::string ConvertUTF16ToUTF8(const std::u16string& input, const UtfParams& params, bool* ok = nullptr);

std::u16string UTF8ToWide(const std::string& bytes);
std::u16string UTF8ToWideSkip(const std::string& bytes);
bool IsValidUTF8(const std::string& bytes);
std::string WideToUTF8(const std::u16string& text);

// "D:yyyymmddhhmmss" + zone ("Z", or +hh'mm' / -hh'mm'), local zone from the C library.
std::string PDFDateNow();
std::string PDFDateOf(std::time_t when, bool isUTC);

std::string FormatReal(double value, int decimals);
std::string ZeroPad(int64_t value, int width);

}  // namespace pdf
