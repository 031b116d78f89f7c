/*
 * Makes the rows that dialect tables hold and translates date formats and date text between
 * Oracle, Teradata and strftime spellings. strftime is the common middle form: render_to_date
 * turns an Oracle format literal into it, derives a blank-separated or shortened variant where the
 * reading asks for one, and only then applies the writer's `spell`. The format translators scan
 * left to right and take the first table element that fits, so the order of their tables is part
 * of the behaviour. Helpers that cannot translate something say so with an empty or unchanged
 * result, and the caller then falls back to the plain form.
 */
#include "sql/dialect_helpers.hpp"

#include <array>
#include <utility>
#include <vector>

#include "sql/builders.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

// The handler captures the view, not a copy of the characters, so `name` must point to storage
// that outlives the handler, as a string literal does.
GenHandler rename_function(std::string_view name) {
  return [name](Generator& g, const Node& n) {
    const auto& c = n.as<Call>();
    g.flat([&] { render_call(g, name, c.args, c.distinct); });
  };
}

void render_generic(Generator& g, const Node& node) {
  // Indexes the generic table directly instead of the dialect's own, so an override can pass on
  // the very node it was given without ending up in itself again.
  generic_generators()[static_cast<std::size_t>(node.kind())](g, node);
}

FunctionRow typed(std::string_view name, Kind kind, int min_args, int max_args) {
  return FunctionRow{name, kind, min_args, max_args, nullptr};
}

FunctionRow custom(std::string_view name, FunctionBuilder build) {
  return FunctionRow{name, Kind::Func, 0, -1, build};
}

// Takes effect because build() in the registry stores a dialect's rows after the generic ones, so
// this row replaces the generic row of the same name.
FunctionRow anonymous(std::string_view name) { return FunctionRow{name, Kind::Func, 0, -1, nullptr}; }

TypeRow rename_type(std::string_view name, std::string_view to) { return TypeRow{name, to, nullptr}; }

// NUMBER gives DOUBLE, NUMBER(10) gives DECIMAL(10, 0), NUMBER(*) gives DECIMAL(38, 0) and
// NUMBER(*, 2) gives DECIMAL(38, 2). The star is replaced before the scale is added, and a scale
// already present is kept.
DataType respell_number(const DataType& t) {
  if (t.args.empty()) return DataType{"DOUBLE", {}};
  DataType d{"DECIMAL", t.args};
  if (d.args[0] == "*") d.args[0] = "38";
  if (d.args.size() == 1) d.args.push_back("0");
  return d;
}

void render_to_date(Generator& g, const Call& c, std::string_view function,
                    std::string (*spell)(std::string_view strftime_format),
                    void (*cuts)(Generator& g, const NodeP& text, const std::vector<std::string>& formats)) {
  g.flat([&] {
    if (c.args.size() == 1) {
      g.text("CAST(");
      g.node(c.args[0]);
      g.text(" AS DATE)");
      return;
    }
    const bool oracle_reading = c.args.size() == 3 && c.args[2] && c.args[2]->is<Boolean>();
    // Any other argument list is not a form handled here and is written back as a plain TO_DATE
    // call.
    if (c.args.size() != 2 && !oracle_reading) return render_call(g, "TO_DATE", c.args, c.distinct);
    // Both pointers stay null for anything but a string literal. A format that is an expression
    // cannot be translated here and is rendered as it stands further down.
    const auto* format = c.args[1] ? c.args[1]->try_as<String>() : nullptr;
    const auto* text = c.args[0] ? c.args[0]->try_as<String>() : nullptr;
    const std::string strftime_format = format ? oracle_format_to_strftime(format->value) : std::string();
    // Text known only at run time has to be normalised by the generated SQL. Literal text skips
    // this branch, because its punctuation can be rewritten right now.
    if (oracle_reading && format && !text) {
      NodeP read = c.args[0];
      std::string spelled_format = strftime_format;
      if (const auto spaced = spaced_oracle_format(format->value)) {
        // Text and format must change together: '01/02/2020' becomes '01 02 2020' while
        // 'DD-MM-YYYY' becomes '%d %m %Y'. TRIM drops the blank that punctuation at either end of
        // the text would leave.
        read = func("TRIM", {regexp_replace(read, string("[^0-9\\pL]+"), string(" "))});
        spelled_format = oracle_format_to_strftime(*spaced);
      }
      const auto formats = strftime_prefixes(spelled_format);
      // A single format needs no list, and a writer without `cuts` gets just the full format
      // through the plain call below.
      if (formats.size() > 1 && cuts) {
        std::vector<std::string> spelled;
        for (const auto& cut : formats) spelled.push_back(spell(cut));
        return cuts(g, read, spelled);
      }
      g.text(function);
      g.ch('(');
      g.node(read);
      g.text(", ");
      g.string_literal(spell(spelled_format));
      g.ch(')');
      return;
    }
    g.text(function);
    g.ch('(');
    if (text && format) {
      g.string_literal(oracle_date_text(text->value, strftime_format));
    } else {
      g.node(c.args[0]);
    }
    g.text(", ");
    if (format) {
      g.string_literal(spell(strftime_format));
    } else {
      g.node(c.args[1]);
    }
    g.ch(')');
  });
}

const String* literal_text(const NodeP& node) { return node ? node->try_as<String>() : nullptr; }

const Number* literal_number(const NodeP& node) { return node ? node->try_as<Number>() : nullptr; }

// Compares the spelling and not the value, so a literal written 1.0 does not match "1".
bool is_number_literal(const NodeP& node, std::string_view text) {
  const Number* n = literal_number(node);
  return n && n->text == text;
}

std::optional<std::string> spaced_oracle_format(std::string_view format) {
  const std::string upper = support::ascii::upper(format);
  // The upper-case copy serves these tests only; the result is built from the format as given.
  // ".M." covers both A.M. and P.M.
  if (upper.starts_with("FX") || upper.find('"') != std::string::npos ||
      upper.find(".M.") != std::string::npos || upper.find("TZ") != std::string::npos) {
    return std::nullopt;
  }
  std::string spaced;
  bool punctuation = false;
  for (char ch : format) {
    const bool part = support::ascii::is_letter(ch) || support::ascii::is_digit(ch);
    if (part) {
      if (punctuation && spaced.empty()) return std::nullopt;  // punctuation before the first field
      if (punctuation) spaced += ' ';
      spaced += ch;
    }
    punctuation = !part;
  }
  // Trailing punctuation is refused, and so is a format without any separator, such as 'YYYYMMDD',
  // where there is nothing to normalise.
  if (punctuation || spaced.find(' ') == std::string::npos) return std::nullopt;
  return spaced;
}

std::string arity_problem(const FunctionCall& call, std::string_view expected) {
  return std::string(call.name) + " expects " + std::string(expected) + ", got " +
         std::to_string(call.args.size());
}

// `amount` must not be null. The test looks at the literal's characters, so 7 becomes INTERVAL 7
// DAY, while 0.5 has a point and becomes 0.5 * 86400 = 43200 seconds. Columns and other
// expressions also go through seconds.
NodeP days_interval(const NodeP& amount) {
  const auto* n = amount->try_as<Number>();
  if (n && n->text.find_first_not_of("0123456789") == std::string::npos) return interval(amount, "DAY");
  return func("TO_SECONDS", {mul(amount, integer(86400))});
}

NodeP unit_keyword(std::string_view word) {
  auto k = std::make_shared<Keyword>();
  k->word = support::ascii::upper(word);
  return k;
}

std::string teradata_format_to_oracle(std::string_view format) {
  // Longest elements first; B is a blank, HH counts the hours of the whole day.
  static constexpr std::pair<std::string_view, std::string_view> kElements[] = {
      {"YYYY", "YYYY"}, {"Y4", "YYYY"}, {"YY", "YY"},   {"MMMM", "MONTH"}, {"M4", "MONTH"}, {"MMM", "MON"},
      {"M3", "MON"},    {"MM", "MM"},   {"DDD", "DDD"}, {"D3", "DDD"},     {"DD", "DD"},    {"E4", "DAY"},
      {"E3", "DY"},     {"HH", "HH24"}, {"MI", "MI"},   {"SS", "SS"},      {"T", "AM"},
  };
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    bool matched = false;
    for (const auto& [element, oracle] : kElements) {
      // This check must precede the character comparison, which would otherwise read past the end
      // of the format.
      if (element.size() > format.size() - i) continue;
      bool same = true;
      for (std::size_t k = 0; k < element.size() && same; ++k)
        same = support::ascii::to_upper(format[i + k]) == element[k];
      if (!same) continue;
      out += oracle;
      i += element.size();
      matched = true;
      break;
    }
    if (matched) continue;
    // Reached only when no element fits. 'MMMBDD,BYYYY' runs through as MON, blank, DD, comma,
    // blank, YYYY and gives 'MON DD, YYYY'.
    const char c = format[i++];
    if (c == 'B' || c == 'b') {
      out += ' ';
    } else if (support::ascii::is_letter(c) || support::ascii::is_digit(c) || c == '"') {
      // One unknown element discards the whole result, since a partly translated format would read
      // different text.
      return {};
    } else {
      out += c;
    }
  }
  return out;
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
    // Quoted text is taken before the element table is tried, so letters in it such as DD are not
    // mistaken for fields. Without a closing quote the rest of the format counts as quoted.
    if (c == '"') {
      // Quoted text is copied literally.
      std::size_t close = format.find('"', i + 1);
      std::string_view literal =
          format.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      for (char l : literal) {
        // A percent sign is doubled so that strftime reads it as a character and not as the start
        // of a field.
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
        // FX and FM map to an empty code, so they are consumed without output: 'FMDD MONTH' gives
        // '%d %B'.
        out += code;
        i += element.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // What no element matches is copied, which is how separators reach the strftime format.
    if (c == '%') out += '%';
    out += c;
    ++i;
  }
  return out;
}

namespace {

bool is_alnum(char c) { return support::ascii::is_letter(c) || support::ascii::is_digit(c); }

// The runs of punctuation of date text, as offsets and lengths.
std::vector<std::pair<std::size_t, std::size_t>> punctuation_runs(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < text.size();) {
    // Bytes from 0x80 up belong to UTF-8 letters such as those in month names, so they must not
    // split a field. The cast matters because plain char may be signed, and the comparison would
    // then never hold.
    if (is_alnum(text[i]) || static_cast<unsigned char>(text[i]) >= 0x80) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_alnum(text[end]) && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    runs.emplace_back(i, end - i);
    i = end;
  }
  return runs;
}

}  // namespace

std::string oracle_date_text(std::string_view text, std::string_view strftime_format) {
  // The format's separators: its text between fields, where no field's own text is punctuation.
  std::vector<std::string> separators;
  std::string current;
  bool between_fields = false;
  for (std::size_t i = 0; i < strftime_format.size(); ++i) {
    const char c = strftime_format[i];
    if (c == '%' && i + 1 < strftime_format.size()) {
      const char field = strftime_format[++i];
      if (field == 'p' || field == 'z' || field == 'Z' || field == '%') return std::string(text);
      // Adjacent fields, as in '%Y%m', add no separator, just as the text between them shows no
      // run of punctuation.
      if (between_fields && !current.empty()) separators.push_back(current);
      current.clear();
      between_fields = true;
    } else if (is_alnum(c)) {
      return std::string(text);  // literal text in the format must be matched as written
    } else if (between_fields) {
      current += c;
    } else {
      return std::string(text);  // punctuation before the first field
    }
  }
  // What is left in `current` here is punctuation after the last field, which has no field to its
  // right to separate.
  if (!current.empty()) return std::string(text);
  const auto runs = punctuation_runs(text);
  // Runs and separators are paired by position, so their counts must agree and the text must not
  // open with punctuation.
  if (runs.size() != separators.size() || (!runs.empty() && runs.front().first == 0))
    return std::string(text);
  std::string out;
  std::size_t at = 0;
  // For '1.2.2020' and '%d-%m-%Y' the runs lie at offsets 1 and 3, and the pieces '1', '2' and
  // '2020' are joined to '1-2-2020'.
  for (std::size_t k = 0; k < runs.size(); ++k) {
    out.append(text.substr(at, runs[k].first - at));
    out += separators[k];
    at = runs[k].first + runs[k].second;
  }
  if (at == text.size()) return std::string(text);  // punctuation after the last field
  out.append(text.substr(at));
  return out;
}

// Counts the starts of fields, so '2020-01-31' and '%Y-%m-%d' both give 3 and the two kinds of
// text can be compared.
std::size_t date_fields(std::string_view text) {
  std::size_t count = 0;
  bool in_field = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A strftime field counts as one, whatever its text.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] != '%') {
      if (!in_field) ++count;
      in_field = true;
      // Moves to the field's letter, stepping over the flag in '%-d'; the loop's own increment
      // then passes the letter.
      i += text[i + 1] == '-' ? 2 : 1;
      continue;
    }
    const bool part = is_alnum(text[i]) || static_cast<unsigned char>(text[i]) >= 0x80;
    if (part && !in_field) ++count;
    in_field = part;
  }
  return count;
}

std::vector<std::string> strftime_prefixes(std::string_view format) {
  // Where each field ends, and whether it is a time of day.
  std::vector<std::pair<std::size_t, bool>> ends;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t at = i + 1;
    if (format[at] == '-' && at + 1 < format.size()) ++at;
    const char field = format[at];
    if (field == '%') {
      i = at;
      continue;
    }
    // These fields rule out any cut, wherever they stand, so the whole format is the sole result.
    if (field == 'p' || field == 'z' || field == 'Z') return {std::string(format)};
    // A time field that punctuation parts from the one before: the text may stop before it.
    const bool parted = !ends.empty() && ends.back().first < i && !is_alnum(format[i - 1]);
    ends.push_back({at + 1, parted && std::string_view("HIMSfgn").find(field) != std::string_view::npos});
    i = at;
  }
  std::vector<std::string> out{std::string(format)};
  // Literal text after the last field means the format does not end in a field, so nothing is cut.
  if (ends.empty() || ends.back().first != format.size()) return out;
  // Walks back until a field that may not be dropped, and never drops the first. In '%d-%m-%Y
  // %H:%M' the fields end at 2, 5, 8, 11 and 14, so the cuts keep 11 and then 8 characters; each
  // loses the separator along with the field.
  for (std::size_t k = ends.size() - 1; k > 0 && ends[k].second; --k)
    out.emplace_back(format.substr(0, ends[k - 1].first));
  return out;
}

bool strftime_has_time(std::string_view format) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    // Stepping onto the field character consumes '%%' as a pair, so the H in '%%H' is not taken
    // for an hour.
    char field = format[++i];
    if (field == '-' && i + 1 < format.size()) field = format[++i];
    if (std::string_view("HIMSpfgnzZ").find(field) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace vz::sql::detail
