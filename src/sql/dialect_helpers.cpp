#include "sql/dialect_helpers.hpp"

#include <array>
#include <utility>

#include "support/ascii.hpp"

namespace vz::sql::detail {

GenHandler rename_function(std::string_view name) {
  return [name](Generator& g, const Node& n) {
    const auto& c = n.as<Call>();
    g.flat([&] { render_call(g, name, c.args, c.distinct); });
  };
}

void render_generic(Generator& g, const Node& node) {
  generic_generators()[static_cast<std::size_t>(node.kind())](g, node);
}

FunctionRow typed(std::string_view name, Kind kind, int min_args, int max_args) {
  return FunctionRow{name, kind, min_args, max_args, nullptr};
}

FunctionRow custom(std::string_view name, FunctionBuilder build) {
  return FunctionRow{name, Kind::Func, 0, -1, build};
}

FunctionRow anonymous(std::string_view name) { return FunctionRow{name, Kind::Func, 0, -1, nullptr}; }

TypeRow rename_type(std::string_view name, std::string_view to) { return TypeRow{name, to, nullptr}; }

std::string arity_problem(const FunctionCall& call, std::string_view expected) {
  return std::string(call.name) + " expects " + std::string(expected) + ", got " +
         std::to_string(call.args.size());
}

NodeP unit_keyword(std::string_view word) {
  auto k = std::make_shared<Keyword>();
  k->word = support::ascii::upper(word);
  return k;
}

std::string oracle_format_to_strftime(std::string_view format) {
  // Longest elements first, so that HH24 wins over HH and MONTH over MON and MM.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kElements = {{
      {"SYYYY", "%Y"}, {"YYYY", "%Y"}, {"RRRR", "%Y"}, {"HH24", "%H"}, {"HH12", "%I"}, {"MONTH", "%B"},
      {"A.M.", "%p"},  {"P.M.", "%p"}, {"FF3", "%g"},  {"FF6", "%f"},  {"FF9", "%n"},  {"DDD", "%j"},
      {"MON", "%b"},   {"DAY", "%A"},  {"YY", "%y"},   {"RR", "%y"},   {"MM", "%m"},   {"DD", "%d"},
      {"DY", "%a"},    {"HH", "%I"},   {"MI", "%M"},   {"SS", "%S"},   {"AM", "%p"},   {"PM", "%p"},
      {"FF", "%f"},    {"FX", ""},     {"FM", ""},     {"TZH", "%z"},
  }};
  std::string out;
  out.reserve(format.size() * 2);
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c == '"') {
      // Quoted text is copied literally.
      std::size_t close = format.find('"', i + 1);
      std::string_view literal =
          format.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      for (char l : literal) {
        if (l == '%') out += '%';
        out += l;
      }
      i = close == std::string_view::npos ? format.size() : close + 1;
      continue;
    }
    bool matched = false;
    for (const auto& [element, code] : kElements) {
      if (element.size() > format.size() - i) continue;
      bool same = true;
      for (std::size_t k = 0; k < element.size() && same; ++k) {
        same = support::ascii::to_upper(format[i + k]) == element[k];
      }
      if (same) {
        out += code;
        i += element.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (c == '%') out += '%';
    out += c;
    ++i;
  }
  return out;
}

bool strftime_has_time(std::string_view format) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    char field = format[++i];
    if (field == '-' && i + 1 < format.size()) field = format[++i];
    if (std::string_view("HIMSpfgnzZ").find(field) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace vz::sql::detail
