// Stream codecs: Flate (with PNG and TIFF predictors), RunLength, ASCII85, ASCIIHex and LZW.
// Every decoder is tolerant: damaged input yields what could be decoded before the damage,
// never an exception. Encoders give empty bytes when they fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdf {

// No decoder produces more than this: decoding stops there and keeps what it has, so a small
// decompression bomb cannot exhaust memory. Far above any stream the document layer decodes.
constexpr size_t kMaxDecodedBytes = size_t{256} << 20;

// Values of "Predictor", "Colors", "BitsPerComponent" and "Columns" of a DecodeParms dictionary.
struct TPDFFlateParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
};
// LZW reads the same keys (it applies only the TIFF predictor).
using TPDFLZWParms = TPDFFlateParms;

// zlib stream of `data` at the default level; empty input or a failure gives empty bytes.
std::string FlateCompress(std::string_view data);
// Inflated bytes, at most `limit` of them. Corrupt or truncated data keeps what was inflated before
// the damage; data without a zlib header, an internal zlib failure or exhausted memory give empty bytes.
std::string FlateExpand(std::string_view data, size_t limit = kMaxDecodedBytes);
// FlateExpand, then the predictor of `parms` (PNG for Predictor >= 10, TIFF for 2).
std::string FlateExpandPredicted(std::string_view data, const TPDFFlateParms& parms);
// zlib stream that holds `data` uncompressed (one stored block up to 65535 bytes, level 0 beyond).
std::string FlateStore(std::string_view data);

std::string RunLengthDecode(std::string_view data);

// Data must end with "~>" (after dropping everything outside '!'..'u', '~'); otherwise empty.
std::string ASCII85Decode(std::string_view data);
// Base-85 text ending in "~>", lines broken with CR LF after 70 characters; no "<~" lead.
std::string ASCII85Encode(std::string_view data);

// Bytes of a hexadecimal string text "<...>"; text not enclosed in '<' '>' gives empty bytes.
std::string ASCIIHexText(std::string_view text);

// LZW with MSB-first codes starting at 9 bits. `earlyChange` widens codes one entry early.
std::string LZWDecode(std::string_view data, bool earlyChange = true);
// The same, then the TIFF predictor when parms.Predictor is 2 (bytewise; PNG is not applied).
std::string LZWDecode(std::string_view data, bool earlyChange, const TPDFLZWParms& parms);

// One LZW decoding run over a fixed input.
class TPDFLZWDecompressor {
 public:
  static constexpr int kInitialWidth = 9;
  static constexpr int kMaxWidth = 12;
  static constexpr int kTableSize = 4096;
  static constexpr int kClearCode = 256;
  static constexpr int kEndCode = 257;
  // Entries past this length are never stored: a stream that keeps overwriting the last slot
  // would otherwise grow that entry, and the output, quadratically. Real tables stay below it.
  static constexpr size_t kMaxEntryLength = kTableSize;

  TPDFLZWDecompressor(std::string_view data, bool earlyChange, bool msbFirst = true);
  std::string Decompress();

 private:
  int ReadCode();
  void AddEntry(std::string entry);

  bool MsbFirst;
  bool EarlyChange;
  int InitialWidth = kInitialWidth;
  int Width = kInitialWidth;
  std::string Input;  // the data plus three zero bytes, so a code window never leaves it
  size_t InputLength;  // bytes of real data
  size_t BytePos = 0;
  int BitOffset = 0;
  uint32_t CodeMask = (1u << kInitialWidth) - 1;
  int ClearCode = kClearCode;
  int EndCode = kEndCode;
  int NextCode = kEndCode + 1;
  std::string Output;
  std::array<std::string, kTableSize> Table;
};

}  // namespace pdf
