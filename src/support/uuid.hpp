// RFC 4122 UUIDs: random (version 4) and name-based with SHA-1 (version 5).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::support {

/// A UUID as its 16 bytes in network order.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  /// The canonical text: 32 lower-case hexadecimal digits in groups 8-4-4-4-12.
  std::string str() const;
  /// The 32 lower-case hexadecimal digits without hyphens.
  std::string hex() const;

  bool operator==(const Uuid&) const = default;
};

/// Reads the canonical hyphenated text; throws std::invalid_argument for anything else.
Uuid parse_uuid(std::string_view text);

/// The standard namespace for URLs (6ba7b811-9dad-11d1-80b4-00c04fd430c8).
const Uuid& namespace_url();

/// A random UUID from the operating system's random source (OpenSSL RAND_bytes).
Uuid uuid4();

/// The name-based UUID of `name` (its bytes as given, normally UTF-8) in `ns`.
Uuid uuid5(const Uuid& ns, std::string_view name);

}  // namespace vz::support
