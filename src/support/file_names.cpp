/*
 * Turns UTF-8 text into a single file name, and folds paths to lower case for comparison. Refused
 * characters become underscores first, then trailing dots and spaces; device names are altered
 * next, and the finished name goes to bounded_name last with the byte limit.
 */
#include "support/file_names.hpp"

#include <array>

#include "support/text.hpp"

namespace vz::support {

namespace {

// Names Windows keeps for devices, whatever extension follows them.
constexpr std::array<std::string_view, 30> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com0", "com1", "com2", "com3", "com4", "com5",
    "com6", "com7", "com8", "com9", "lpt0", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5",
    "lpt6", "lpt7", "lpt8", "lpt9", "com¹", "com²", "com³", "lpt¹", "lpt²", "lpt³"};

bool is_device_name(std::string_view base) {
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string lowered = py::lower(base);
  for (const auto name : kDeviceNames)
    if (lowered == name) return true;
  return false;
}

}  // namespace

std::string portable_file_name(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 control characters (U+0080 to U+009F) are two bytes in UTF-8: 0xC2 then 0x80 to 0x9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      out += '_';
      ++i;
      continue;
    }
    const bool refused = c < 0x20 || c == 0x7F ||
                         std::string_view("/\\<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
    out += refused ? '_' : static_cast<char>(c);
  }
  // Windows drops trailing dots and spaces from names, so each one is replaced: "a. ." becomes
  // "a___".
  for (auto it = out.rbegin(); it != out.rend() && (*it == '.' || *it == ' '); ++it) *it = '_';
  if (out.empty()) out = "_";
  // Only the part before the first dot decides whether a name is a device, so the underscore goes
  // there: "con.txt" becomes "con_.txt", and "nul" becomes "nul_".
  const std::size_t dot = out.find('.');
  if (is_device_name(std::string_view(out).substr(0, dot)))
    out.insert(dot == std::string::npos ? out.size() : dot, "_");
  return bounded_name(out, max_bytes);
}

std::string path_clash_key(std::string_view path) { return py::lower(path); }

}  // namespace vz::support
