/*
 * Builds UUIDs from random bytes or a SHA-1 digest, and converts them to and from text. Both
 * generators fill the 16 bytes first and then stamp version and variant over them, so those bits
 * do not come from the source. Failures in OpenSSL or in parsing throw, so no partly filled value
 * is returned.
 */
#include "support/uuid.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vz::support {
namespace {

// Overwrites six bits and keeps the rest: with version 4, byte 6 of 0xab becomes 0x4b, and byte 8
// of 0xff becomes 0xbf.
void set_version(Uuid& u, std::uint8_t version) {
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | (version << 4));
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Uuid::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::string Uuid::str() const {
  std::string h = hex();
  return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) + '-' +
         h.substr(20);
}

Uuid parse_uuid(std::string_view text) {
  Uuid u;
  std::size_t n = 0;
  bool ok = text.size() == 36;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      ok = text[i] == '-';
      continue;
    }
    int hi = hex_value(text[i]);
    // Takes the pair's second digit by advancing `i` here; every group has an even number of
    // digits, so no pair straddles a hyphen.
    int lo = ++i < text.size() ? hex_value(text[i]) : -1;
    ok = hi >= 0 && lo >= 0;
    if (ok) u.bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (!ok || n != 16) throw std::invalid_argument(fmt::format("badly formed UUID: '{}'", text));
  return u;
}

const Uuid& namespace_url() {
  static const Uuid ns = parse_uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  return ns;
}

Uuid uuid4() {
  Uuid u;
  if (RAND_bytes(u.bytes.data(), static_cast<int>(u.bytes.size())) != 1)
    throw std::runtime_error("the random source failed");
  set_version(u, 4);
  return u;
}

// The namespace bytes are hashed before the name; SHA-1 gives 20 bytes, of which the first 16 are
// kept.
Uuid uuid5(const Uuid& ns, std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, ns.bytes.data(), ns.bytes.size()) == 1 &&
            EVP_DigestUpdate(ctx, name.data(), name.size()) == 1 &&
            EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || length < 16) throw std::runtime_error("SHA-1 digest failed");
  Uuid u;
  std::copy(digest, digest + 16, u.bytes.begin());
  set_version(u, 5);
  return u;
}

}  // namespace vz::support
