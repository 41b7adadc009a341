// Primitives of the security handler: MD5, SHA-2, RC4 and AES-CBC from nettle, random bytes from the
// operating system, and the Windows-1252 form of passwords.
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "pdfdoc/securityhandler.h"
#include "pdfdoc/securityhandler_p.h"

namespace pdf {

namespace {

// AES works on 16-byte blocks for both key sizes, so one constant serves CBC chaining, the IV
// length and the padding.
constexpr size_t kBlock = AES_BLOCK_SIZE;

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// Hashes the whole input in one pass; the digest functions are passed in so that the same code
// serves MD5 and the SHA-2 family.
template <class Ctx, size_t DigestSize>
std::string Digest(std::string_view data, void (*init)(Ctx*), void (*update)(Ctx*, size_t, const uint8_t*),
                   void (*digest)(Ctx*, size_t, uint8_t*)) {
  Ctx ctx;
  init(&ctx);
  update(&ctx, data.size(), Bytes(data));
  std::string out(DigestSize, '\0');
  digest(&ctx, out.size(), Bytes(out));
  return out;
}

// Guards only the test source below; the operating system path in RandomBytes runs without the
// lock.
std::mutex g_randomMutex;
std::function<void(uint8_t*, size_t)> g_randomSource;

// One AES context for either key size, so that CBC can be run on both alike.
struct AesContext {
  // Tells Cbc which of the two contexts SetKey keyed; the other stays zeroed.
  bool wide = false;
  aes128_ctx narrow128{};
  aes256_ctx wide256{};
};

// nettle's CBC takes block functions of one generic type.
void Encrypt128(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
  aes128_encrypt(static_cast<const aes128_ctx*>(ctx), n, dst, src);
}
void Decrypt128(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
  aes128_decrypt(static_cast<const aes128_ctx*>(ctx), n, dst, src);
}
void Encrypt256(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
  aes256_encrypt(static_cast<const aes256_ctx*>(ctx), n, dst, src);
}
void Decrypt256(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
  aes256_decrypt(static_cast<const aes256_ctx*>(ctx), n, dst, src);
}

// Only 16- and 32-byte keys are accepted; any other length returns false, and Cbc then returns an
// empty string.
bool SetKey(AesContext& ctx, std::string_view key, bool decrypt) {
  if (key.size() == AES128_KEY_SIZE) {
    (decrypt ? aes128_set_decrypt_key : aes128_set_encrypt_key)(&ctx.narrow128, Bytes(key));
    ctx.wide = false;
    return true;
  }
  if (key.size() == AES256_KEY_SIZE) {
    (decrypt ? aes256_set_decrypt_key : aes256_set_encrypt_key)(&ctx.wide256, Bytes(key));
    ctx.wide = true;
    return true;
  }
  return false;
}

std::string Cbc(std::string_view key, std::string_view iv, std::string_view data, bool decrypt) {
  AesContext ctx;
  if (iv.size() != kBlock || !SetKey(ctx, key, decrypt)) return {};
  // A trailing partial block is dropped, not padded: 20 bytes of data give 16 bytes of output.
  const size_t length = data.size() - data.size() % kBlock;
  std::string out(length, '\0');
  // Data shorter than one block gives an empty result without touching the cipher.
  if (length == 0) return out;
  uint8_t chain[kBlock];
  // nettle's CBC overwrites the IV buffer with the last block, so a local copy is used and the
  // caller's IV is left alone.
  std::memcpy(chain, iv.data(), kBlock);
  nettle_cipher_func* cipher;
  const void* context;
  if (ctx.wide) {
    cipher = decrypt ? Decrypt256 : Encrypt256;
    context = &ctx.wide256;
  } else {
    cipher = decrypt ? Decrypt128 : Encrypt128;
    context = &ctx.narrow128;
  }
  if (decrypt) {
    cbc_decrypt(context, cipher, kBlock, chain, length, Bytes(out), Bytes(data));
  } else {
    cbc_encrypt(context, cipher, kBlock, chain, length, Bytes(out), Bytes(data));
  }
  return out;
}

}  // namespace

namespace detail {

const std::string_view kStandardPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

std::string Md5(std::string_view data) {
  return Digest<md5_ctx, MD5_DIGEST_SIZE>(data, md5_init, md5_update, md5_digest);
}
std::string Sha256(std::string_view data) {
  return Digest<sha256_ctx, SHA256_DIGEST_SIZE>(data, sha256_init, sha256_update, sha256_digest);
}
std::string Sha384(std::string_view data) {
  // nettle's SHA-384 context is the SHA-512 one, so it takes SHA-512's update step.
  return Digest<sha384_ctx, SHA384_DIGEST_SIZE>(data, sha384_init, sha512_update, sha384_digest);
}
std::string Sha512(std::string_view data) {
  return Digest<sha512_ctx, SHA512_DIGEST_SIZE>(data, sha512_init, sha512_update, sha512_digest);
}

std::string Rc4(std::string_view key, std::string_view data) {
  std::string out(data);
  // An empty key returns the data unchanged rather than keying RC4 with nothing.
  if (key.empty() || data.empty()) return out;
  arcfour_ctx ctx;
  // RC4 keys longer than 256 bytes do not exist; only an MD5-derived key (at most 16) reaches here.
  arcfour_set_key(&ctx, std::min<size_t>(key.size(), ARCFOUR_MAX_KEY_SIZE), Bytes(key));
  arcfour_crypt(&ctx, out.size(), Bytes(out), Bytes(data));
  return out;
}

std::string RandomString(size_t count) {
  std::string out(count, '\0');
  RandomBytes(Bytes(out), count);
  return out;
}

}  // namespace detail

// An installed test source replaces the operating system entirely, so runs that use it are
// repeatable.
void RandomBytes(uint8_t* out, size_t count) {
  {
    std::lock_guard<std::mutex> lock(g_randomMutex);
    if (g_randomSource) {
      g_randomSource(out, count);
      return;
    }
  }
  size_t done = 0;
  while (done < count) {
    // getrandom may return fewer bytes than asked, so the loop goes on until `count` bytes are
    // filled.
    const ssize_t n = getrandom(out + done, count - done, 0);
    if (n < 0) {
      // A call broken off by a signal is simply retried.
      if (errno == EINTR) continue;
      // Without a generator no key or IV can be made safely: the operation fails rather than weakens.
      throw std::runtime_error("no random bytes from the operating system");
    }
    done += static_cast<size_t>(n);
  }
}

// Passing an empty function brings back the operating system generator.
void SetRandomSourceForTesting(std::function<void(uint8_t*, size_t)> source) {
  std::lock_guard<std::mutex> lock(g_randomMutex);
  g_randomSource = std::move(source);
}

std::string AESCBCEncrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return Cbc(key, iv, data, false);
}

std::string AESCBCDecrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return Cbc(key, iv, data, true);
}

// The IV comes first in the output. With a key of neither AES size, only those 16 IV bytes come
// back.
std::string AESEncryptString(std::string_view key, std::string_view data) {
  const std::string iv = detail::RandomString(kBlock);
  std::string padded(data);
  // The pad value k is always between 1 and 16: 20 bytes get 12 bytes of value 12, and 32 bytes
  // get a whole extra block of value 16.
  const size_t k = kBlock - data.size() % kBlock;
  padded.append(k, static_cast<char>(k));
  return iv + AESCBCEncrypt(key, iv, padded);
}

std::string AESDecryptString(std::string_view key, std::string_view data) {
  // The input needs the IV plus at least one block, so 16 bytes or fewer are rejected.
  if (data.size() <= kBlock) return {};
  const std::string_view cipher = data.substr(kBlock);
  if (cipher.size() % kBlock != 0) return {};
  std::string plain = AESCBCDecrypt(key, data.substr(0, kBlock), cipher);
  // An empty result means a wrong key size.
  if (plain.empty()) return {};
  const auto k = static_cast<uint8_t>(plain.back());
  // Since plain holds at least one block and k is at most 16, the loop below stays inside the
  // string.
  if (k < 1 || k > kBlock) return {};
  for (size_t i = plain.size() - k; i < plain.size(); ++i) {
    if (static_cast<uint8_t>(plain[i]) != k) return {};
  }
  plain.resize(plain.size() - k);
  return plain;
}

// Each UTF-16 unit becomes one byte. For example, U+20AC is found at index 0 of kHigh and gives
// 0x80, and U+00E9 passes through as 0xE9.
std::string WideToAnsi(const std::u16string& text) {
  // Windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined carry U+0081, U+008D,
  // U+008F, U+0090 and U+009D through unchanged.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // U+0000 to U+007F and U+00A0 to U+00FF have the same values in Windows-1252, so they are
    // copied without a lookup.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      out += static_cast<char>(unit);
      continue;
    }
    // Anything missing from kHigh becomes '?', including C1 controls such as U+0085 and all text
    // beyond the code page.
    char byte = '?';
    for (int b = 0; b < 32; ++b) {
      if (kHigh[b] == unit) {
        byte = static_cast<char>(0x80 + b);
        break;
      }
    }
    // A surrogate pair is one character: one '?'.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Skips the low half of the pair, so the character yields one '?' and not two.
      ++i;
    }
    out += byte;
  }
  return out;
}

}  // namespace pdf
