// Builds each dialect's derived tables once and finds dialects by name.
#include <algorithm>
#include <memory>

#include "sql/dialect.hpp"
#include "sql/errors.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// Words no reader takes as a bare identifier.
constexpr Kw kCoreReserved[] = {
    Kw::ALL,       Kw::AND,    Kw::AS,       Kw::ASC,  Kw::BETWEEN, Kw::BY,     Kw::CASE,    Kw::CAST,
    Kw::CROSS,     Kw::DESC,   Kw::DISTINCT, Kw::ELSE, Kw::END,     Kw::EXCEPT, Kw::EXISTS,  Kw::FALSE,
    Kw::FETCH,     Kw::FOR,    Kw::FROM,     Kw::FULL, Kw::GROUP,   Kw::HAVING, Kw::IN,      Kw::INNER,
    Kw::INTERSECT, Kw::INTO,   Kw::IS,       Kw::JOIN, Kw::LEFT,    Kw::LIKE,   Kw::NATURAL, Kw::NOT,
    Kw::NULL_,     Kw::OFFSET, Kw::ON,       Kw::OR,   Kw::ORDER,   Kw::OUTER,  Kw::RIGHT,   Kw::SELECT,
    Kw::SET,       Kw::TABLE,  Kw::THEN,     Kw::TRUE, Kw::UNION,   Kw::USING,  Kw::VALUES,  Kw::WHEN,
    Kw::WHERE,     Kw::WITH,
};

using support::ascii::upper;

// Flattens a spec into lookup tables. The Dialect keeps a pointer to `spec`, which must therefore
// outlive it; the specs are function-local statics in their own dialect sources.
std::unique_ptr<Dialect> build(const DialectSpec& spec) {
  const DialectSpec& generic = generic_spec();
  auto d = std::make_unique<Dialect>();
  d->spec = &spec;
  d->name = std::string(spec.name);

  for (int c = 0; c < 256; ++c) {
    std::uint8_t cls = 0;
    // Bytes from 0x80 up count as letters, so UTF-8 identifiers stay whole. Digits further down
    // get kWordPart without kWordStart: a word may contain one but not begin with one.
    bool letter = support::ascii::is_identifier_start(static_cast<char>(c)) || c >= 0x80;
    if (letter) cls |= kWordStart | kWordPart;
    if (c >= '0' && c <= '9') cls |= kDigit | kWordPart;
    if ((c == '$' || c == '#') && spec.tokens.dollar_hash_in_words) cls |= kWordPart;
    if (c == '@' && spec.tokens.at_variables) cls |= kWordPart;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') cls |= kSpace;
    d->char_class[static_cast<std::size_t>(c)] = cls;
  }

  for (Kw kw : kCoreReserved) d->reserved.set(static_cast<std::size_t>(kw));
  // Adds to the core words only what this spec reserves; unlike the tables below, the generic
  // spec's list is not inherited.
  for (Kw kw : spec.reserved) d->reserved.set(static_cast<std::size_t>(kw));

  // The generic rows go in first so that a dialect's row of the same name overwrites them.
  for (const auto* s : {&generic, &spec}) {
    for (const auto& row : s->functions) d->functions[std::string(row.name)] = row;
    for (const auto& row : s->read_types) d->read_types[std::string(row.name)] = row;
    for (const auto& row : s->write_types) d->write_types[std::string(row.name)] = row;
  }

  d->generators = generic_generators();
  for (const auto& row : spec.generators) d->generators[static_cast<std::size_t>(row.kind)] = row.handler;

  // A word the reader reserves could not be read back as a bare name, so it is quoted too. This
  // relies on the reserved set being complete by now.
  for (std::size_t k = 1; k < kKwCount; ++k) {
    if (d->reserved.test(k)) d->quote_words.insert(keyword_text(static_cast<Kw>(k)));
  }
  for (auto w : spec.quote_words) d->quote_words.insert(w);
  return d;
}

// Levenshtein distance kept in a single row: before row[j] is overwritten its old value is saved
// in `above`, and it becomes the diagonal of the next column. "DB" against "DB2" gives 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The generic dialect comes first, and get_dialect starts from that entry as its fallback. Holding
// each Dialect by pointer keeps its address fixed while the vector grows.
struct Registry {
  std::vector<std::unique_ptr<Dialect>> dialects;
  Registry() {
    for (const auto* spec : {&generic_spec(), &duckdb_spec(), &oracle_spec(), &tsql_spec(), &teradata_spec(),
                             &db2_spec(), &spark_spec()}) {
      dialects.push_back(build(*spec));
    }
  }
};

const Registry& registry() {
  // Built on the first call and kept until the program ends, so the references handed out by
  // get_dialect stay valid.
  static const Registry r;
  return r;
}

}  // namespace

bool Dialect::must_quote_word(std::string_view word) const { return quote_words.find(word) != 0; }

// The lookup is exact and case-sensitive, while the suggestion ignores case: "DuckDB" is refused,
// but at distance 0 it suggests 'duckdb'.
const Dialect& get_dialect(std::string_view name) {
  const auto& r = registry();
  for (const auto& d : r.dialects) {
    if (d->name == name) return *d;
  }
  const Dialect* closest = r.dialects.front().get();
  std::size_t best = std::string::npos;
  for (const auto& d : r.dialects) {
    // A dialect without a name would make a useless suggestion, yet could be the nearest to a very
    // short input.
    if (d->name.empty()) continue;
    std::size_t distance = edit_distance(upper(name), upper(d->name));
    // The strict comparison lets the earlier registered dialect win a tie.
    if (distance < best) {
      best = distance;
      closest = d.get();
    }
  }
  throw UnknownDialect("Unknown SQL dialect '" + std::string(name) + "'; did you mean '" + closest->name +
                       "'?");
}

const Dialect& get_writer(std::string_view name) {
  const Dialect& d = get_dialect(name);
  // An unknown name has already thrown in get_dialect. The list of writers in the message is fixed
  // text and must be kept in step with the specs that set `writes`.
  if (!d.spec->writes) {
    throw UnknownDialect("SQL dialect '" + std::string(name) +
                         "' can be read but not written; writers: '', 'duckdb', 'spark'");
  }
  return d;
}

}  // namespace vz::sql::detail
