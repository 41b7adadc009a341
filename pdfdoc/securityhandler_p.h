// Hash and cipher primitives of the security handler (nettle underneath), shared by its source files.
#pragma once

#include <string>
#include <string_view>

namespace pdf {
class TPDFDocument;
}

namespace pdf::detail {

// The 32-byte password padding of the standard security handler.
extern const std::string_view kStandardPadding;

std::string Md5(std::string_view data);
std::string Sha256(std::string_view data);
std::string Sha384(std::string_view data);
std::string Sha512(std::string_view data);
// RC4 of `data`; an empty key leaves the data as they are (no key of that length exists).
std::string Rc4(std::string_view key, std::string_view data);
// A password as the document's handler hashes it: UTF-8 for AES-256, else Windows-1252.
std::string PasswordBytes(const TPDFDocument& doc, const std::u16string& password);
// `count` random bytes from RandomBytes.
std::string RandomString(size_t count);

}  // namespace pdf::detail
