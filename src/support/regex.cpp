/*
 * Offers the operations of Python's re on top of PCRE2. The constructor rewrites the pattern with
 * detail::translate_pattern, compiles it and copies out the group names. Matching goes through
 * Regex::exec, which copies the offsets into a Match; each_match repeats exec along a text and
 * carries finditer, the findall methods, sub and split. Replacement templates are parsed into
 * parts first and then filled in per match. Match data and the large JIT stack are kept per
 * thread, while the compiled code is only read after construction.
 */
#include "support/regex.hpp"

// Must come before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library, so
// lengths and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::support {

struct Regex::Code {
  pcre2_code* code = nullptr;
};

namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  // PCRE2 returns a negative length for a code it does not know.
  if (length < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Match data sized for at least `pairs` offset pairs, one block per thread and reused. Callers copy the
// offsets out before running any code that may match again.
pcre2_match_data* thread_match_data(std::uint32_t pairs) {
  struct Holder {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  // The block only grows. A first request for 3 pairs allocates 16, a later one for 20 replaces
  // the block, and smaller ones reuse it.
  if (holder.pairs < pairs) {
    pcre2_match_data_free(holder.data);
    holder.pairs = std::max<std::uint32_t>(pairs, 16);
    holder.data = pcre2_match_data_create(holder.pairs, nullptr);
    if (holder.data == nullptr) {
      // Keeps the next call from taking the missing block for one that is large enough.
      holder.pairs = 0;
      throw std::bad_alloc();
    }
  }
  return holder.data;
}

// A match context with a large JIT stack (reserved once per thread, on first need).
pcre2_match_context* thread_large_stack_context() {
  struct Holder {
    pcre2_jit_stack* stack = nullptr;
    pcre2_match_context* context = nullptr;
    // The context refers to the stack, so it goes first.
    ~Holder() {
      pcre2_match_context_free(context);
      pcre2_jit_stack_free(stack);
    }
  };
  thread_local Holder holder;
  // The context is made last, so its presence means that the stack exists too. If making it fails,
  // the stack is kept for the next try.
  if (holder.context == nullptr) {
    // Starts at 64 KiB and may grow to 64 MiB.
    if (holder.stack == nullptr) holder.stack = pcre2_jit_stack_create(64 * 1024, 64 * 1024 * 1024, nullptr);
    if (holder.stack == nullptr) throw std::bad_alloc();
    holder.context = pcre2_match_context_create(nullptr);
    if (holder.context == nullptr) throw std::bad_alloc();
    // With a null callback, PCRE2 takes the last argument as the stack itself.
    pcre2_jit_stack_assign(holder.context, nullptr, holder.stack);
  }
  return holder.context;
}

// One piece of a parsed replacement template: literal text, or a group reference.
struct TemplatePart {
  std::string literal;
  // When set, the part is a reference and `literal` is ignored.
  std::optional<std::size_t> group;
};

using ascii::is_digit;
bool is_octal(char ch) { return ch >= '0' && ch <= '7'; }

// Parses a replacement template the way Python's re does.
std::vector<TemplatePart> parse_template(const Regex& regex, std::string_view tmpl) {
  // The last part is always a literal that text can be appended to: the list starts with an empty
  // one, and add_group puts another after each reference. "a\1b" becomes "a", group 1, "b".
  std::vector<TemplatePart> parts(1);
  // Always throws, and the code after each call relies on that, for example when it dereferences
  // `index`.
  const auto fail = [&](const std::string& message, std::size_t at) -> void {
    throw RegexError(fmt::format("{} in replacement template {}", message, py::repr(tmpl)), regex.pattern(),
                     at);
  };
  const auto add_group = [&](std::size_t index, std::size_t at) {
    // Checked while parsing, so sub refuses a bad reference even if the pattern matches nowhere.
    if (index > regex.group_count()) fail(fmt::format("invalid group reference {}", index), at);
    parts.push_back({{}, index});
    parts.emplace_back();
  };
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char ch = tmpl[i];
    if (ch != '\\') {
      parts.back().literal.push_back(ch);
      ++i;
      continue;
    }
    if (i + 1 == tmpl.size()) fail("bad escape (end of template)", i);
    // The position of the backslash, kept for error messages while i moves past the escape.
    const std::size_t at = i;
    const char escape = tmpl[i + 1];
    i += 2;
    if (escape == 'g') {
      if (i >= tmpl.size() || tmpl[i] != '<') fail("missing <", i);
      const std::size_t close = tmpl.find('>', i + 1);
      if (close == std::string_view::npos) fail("missing >, unterminated name", i + 1);
      const std::string_view name = tmpl.substr(i + 1, close - i - 1);
      // An empty name has to stop here: the all_of test below would accept it, and stoul would
      // fail on it.
      if (name.empty()) fail("missing group name", i + 1);
      i = close + 1;
      if (py::isidentifier(name)) {
        const auto index = regex.group_index(name);
        if (!index) fail(fmt::format("unknown group name '{}'", name), at);
        add_group(*index, at);
      } else if (std::all_of(name.begin(), name.end(), is_digit) && name.size() <= 9) {
        // At most nine digits were allowed, so the value fits in an unsigned long even where that
        // has 32 bits.
        add_group(std::stoul(std::string(name)), at);
      } else {
        fail(fmt::format("bad character in group name '{}'", name), at);
      }
    } else if (escape == '0') {
      // \0 with up to two more octal digits: a character by its octal code.
      unsigned value = 0;
      // "\012" gives 1 * 8 + 2 = 10, a line feed. "\0" alone gives the character 0, and "\018"
      // gives the character 1 followed by a plain "8".
      for (int k = 0; k < 2 && i < tmpl.size() && is_octal(tmpl[i]); ++k)
        value = value * 8 + (tmpl[i++] - '0');
      py::append_utf8(parts.back().literal, value);
    } else if (is_digit(escape)) {
      // \N or \NN is a group; three octal digits are a character.
      if (i < tmpl.size() && is_digit(tmpl[i])) {
        if (is_octal(escape) && is_octal(tmpl[i]) && i + 1 < tmpl.size() && is_octal(tmpl[i + 1])) {
          // "\123" gives 64 + 16 + 3 = 83, the letter "S". "\400" would be 256, above the limit of
          // 255, and is refused.
          const unsigned value = (escape - '0') * 64 + (tmpl[i] - '0') * 8 + (tmpl[i + 1] - '0');
          if (value > 0377)
            fail(fmt::format("octal escape value {} outside of range 0-0o377", tmpl.substr(at, 4)), at);
          py::append_utf8(parts.back().literal, value);
          i += 2;
          continue;
        }
        // Two digits are one number: "\12" is group 12 even if the pattern has a single group, and
        // then fails. "\g<1>2" writes group 1 followed by a "2".
        add_group(static_cast<std::size_t>((escape - '0') * 10 + (tmpl[i] - '0')), at);
        ++i;
      } else {
        add_group(static_cast<std::size_t>(escape - '0'), at);
      }
    } else {
      static constexpr std::string_view kFrom = "abfnrtv\\";
      static constexpr std::string_view kTo = "\a\b\f\n\r\t\v\\";
      // The two strings are paired by position: "n" is at index 3 in the first and the line feed
      // at index 3 in the second.
      const std::size_t known = kFrom.find(escape);
      if (known != std::string_view::npos) {
        parts.back().literal.push_back(kTo[known]);
      } else if (ascii::is_letter(escape)) {
        // Unknown letters are errors, so "\q" is refused while "\." passes.
        fail(fmt::format("bad escape \\{}", escape), at);
      } else {
        // Any other escaped character stays as written, backslash included.
        parts.back().literal.push_back('\\');
        parts.back().literal.push_back(escape);
      }
    }
  }
  return parts;
}

void expand_into(std::string& out, const std::vector<TemplatePart>& parts, const Match& match) {
  for (const TemplatePart& part : parts) {
    if (part.group) {
      out += match[*part.group];
    } else {
      out += part.literal;
    }
  }
}

}  // namespace

// ---- RegexError ----

RegexError::RegexError(const std::string& message, std::string pattern, std::size_t offset)
    : std::runtime_error(message), pattern_(std::move(pattern)), offset_(offset) {}

// ---- Match ----

std::size_t Match::checked(std::size_t i) const {
  // Group 0 is the whole match, so group_count() itself is still a valid index.
  if (i > group_count()) throw std::out_of_range(fmt::format("no such group: {}", i));
  return i;
}

std::optional<std::string_view> Match::group(std::size_t i) const {
  const std::size_t k = checked(i);
  // A negative start marks a group that took no part, unlike one that matched empty text. For
  // "(a)|(b)" on "b", group 1 has no value and group 2 is "b".
  if (offsets_[2 * k] < 0) return std::nullopt;
  return text_.substr(static_cast<std::size_t>(offsets_[2 * k]),
                      static_cast<std::size_t>(offsets_[2 * k + 1] - offsets_[2 * k]));
}

std::optional<std::string_view> Match::group(std::string_view name) const {
  const auto index = regex_->group_index(name);
  if (!index) throw std::out_of_range(fmt::format("no such group: '{}'", name));
  return group(*index);
}

std::vector<std::optional<std::string_view>> Match::groups() const {
  std::vector<std::optional<std::string_view>> out;
  out.reserve(group_count());
  for (std::size_t i = 1; i <= group_count(); ++i) out.push_back(group(i));
  return out;
}

// A byte offset into the subject, or -1 for a group that took no part.
std::ptrdiff_t Match::start(std::size_t i) const { return offsets_[2 * checked(i)]; }

std::ptrdiff_t Match::end(std::size_t i) const { return offsets_[2 * checked(i) + 1]; }

std::string Match::expand(std::string_view repl_template) const {
  std::string out;
  // The template is parsed on each call, whereas sub parses it once for all its matches.
  expand_into(out, parse_template(*regex_, repl_template), *this);
  return out;
}

// ---- Regex ----

Regex::Regex(std::string_view pattern, Flags flags) : pattern_(pattern), code_(new Code) {
  std::vector<std::pair<std::size_t, std::size_t>> offsets;
  const std::string translated = detail::translate_pattern(pattern, (flags & kVerbose) != 0, &offsets);

  // PCRE2_UCP makes classes such as \w follow Unicode. PCRE2_MATCH_INVALID_UTF lets a subject with
  // broken UTF-8 be searched around the bad bytes instead of failing as a whole.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  if (flags & kMultiline) options |= PCRE2_MULTILINE;
  if (flags & kVerbose) options |= PCRE2_EXTENDED;

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) throw std::bad_alloc();
  // Fixes the line break to \n, whatever default the PCRE2 library was built with; ".", "^" and
  // "$" depend on it.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_set_bsr(context, PCRE2_BSR_UNICODE);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                              &error, &error_offset, context);
  pcre2_compile_context_free(context);
  if (code_->code == nullptr) {
    // A constructor that throws never gets its destructor run, so the holder is freed here.
    delete code_;
    code_ = nullptr;
    // Report the offset in the caller's pattern, not in the rewritten one.
    std::size_t original = error_offset;
    // The last pair at or before the error is the anchor, and the distance from it is carried
    // over. With pairs (0, 0) and (10, 7), an error at 12 is reported at 9. The early break needs
    // the pairs in ascending order.
    for (const auto& [out_offset, in_offset] : offsets) {
      if (out_offset > error_offset) break;
      original = in_offset + (error_offset - out_offset);
    }
    original = std::min(original, pattern_.size());
    throw RegexError(fmt::format("invalid regular expression {}: {} at offset {}", py::repr(pattern_),
                                 pcre2_message(error), original),
                     pattern_, original);
  }
  // JIT is an optimisation only: without it (or when it fails) the interpreter runs.
  pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);

  std::uint32_t captures = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  group_count_ = captures;
  std::uint32_t name_count = 0;
  std::uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code_->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code_->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code_->code, PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t k = 0; k < name_count; ++k) {
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entry_size;
    // Each table entry starts with the group number in two bytes, high byte first, followed by the
    // name with a closing zero. Bytes 1 and 44 mean group 300.
    const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    names_.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
}

Regex::~Regex() {
  // code_ is null once the object has been moved from.
  if (code_ != nullptr) pcre2_code_free(code_->code);
  delete code_;
}

Regex::Regex(Regex&& other) noexcept
    : pattern_(std::move(other.pattern_)),
      code_(std::exchange(other.code_, nullptr)),
      group_count_(other.group_count_),
      names_(std::move(other.names_)) {}

Regex& Regex::operator=(Regex&& other) noexcept {
  // Without this test, a self-assignment would free the compiled code it is about to take over.
  if (this != &other) {
    if (code_ != nullptr) pcre2_code_free(code_->code);
    delete code_;
    pattern_ = std::move(other.pattern_);
    code_ = std::exchange(other.code_, nullptr);
    group_count_ = other.group_count_;
    names_ = std::move(other.names_);
  }
  return *this;
}

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  for (const auto& [group_name, number] : names_) {
    if (group_name == name) return number;
  }
  return std::nullopt;
}

std::optional<Match> Regex::exec(std::string_view text, std::size_t pos, std::uint32_t options) const {
  // pos may equal the size, since an empty match at the very end is possible.
  if (pos > text.size()) return std::nullopt;
  // One pair more than there are groups, for the whole match at index 0.
  const auto pairs = static_cast<std::uint32_t>(group_count_ + 1);
  pcre2_match_data* data = thread_match_data(pairs);
  // An empty view may have no storage; PCRE2 wants a real pointer.
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
  // The whole text is passed with a start offset, not a shortened view, so that lookbehinds and \b
  // still see what stands before pos.
  int rc = pcre2_match(code_->code, subject, text.size(), pos, options, data, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    // Deep backtracking overflowed the small default JIT stack: retry on a large one, then in the
    // interpreter, which keeps its state on the heap.
    rc = pcre2_match(code_->code, subject, text.size(), pos, options, data, thread_large_stack_context());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      rc = pcre2_match(code_->code, subject, text.size(), pos, options | PCRE2_NO_JIT, data, nullptr);
    }
  }
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  // Other negative codes are real failures, such as an exceeded match limit, and must not pass for
  // "no match".
  if (rc < 0) {
    throw RegexError(fmt::format("matching {} failed: {}", py::repr(pattern_), pcre2_message(rc)), pattern_,
                     pos);
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  // Copied because the next match on this thread overwrites the block, and a replacement function
  // given to sub may well run one.
  std::vector<std::ptrdiff_t> offsets(2 * pairs);
  for (std::size_t k = 0; k < 2 * pairs; ++k) {
    offsets[k] = ovector[k] == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(ovector[k]);
  }
  // A group can report an unset start with a set end (or the reverse) only when unset as a whole.
  for (std::size_t k = 0; k < pairs; ++k) {
    if (offsets[2 * k] < 0 || offsets[2 * k + 1] < 0) offsets[2 * k] = offsets[2 * k + 1] = -1;
  }
  return Match(*this, text, std::move(offsets));
}

// Calls fn(match) for each match, left to right, at most `limit` times (0 = all). After an empty match
// the next one may not be empty at the same place; after a non-empty one it may.
template <typename Fn>
void Regex::each_match(std::string_view text, std::size_t limit, Fn&& fn) const {
  std::size_t pos = 0;
  bool previous_empty = false;
  for (std::size_t found = 0; limit == 0 || found < limit; ++found) {
    // "x*" on "axb" matches empty at 0, "x" at 1, empty at 2 and empty at 3. After an empty match
    // the flag bars another one at the same place, so the search moves on and ends at the end of
    // the text.
    auto match = exec(text, pos, previous_empty ? PCRE2_NOTEMPTY_ATSTART : 0);
    if (!match) return;
    const auto start = static_cast<std::size_t>(match->start());
    const auto end = static_cast<std::size_t>(match->end());
    previous_empty = start == end;
    pos = end;
    fn(*match);
  }
}

std::optional<Match> Regex::search(std::string_view text, std::size_t pos) const {
  return exec(text, pos, 0);
}

std::optional<Match> Regex::match(std::string_view text, std::size_t pos) const {
  return exec(text, pos, PCRE2_ANCHORED);
}

std::optional<Match> Regex::fullmatch(std::string_view text) const {
  // The end condition takes part in the matching: "a|ab" on "ab" goes on to the second branch,
  // whereas checking the end of a plain match would see only "a".
  return exec(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Match> Regex::finditer(std::string_view text) const {
  std::vector<Match> out;
  each_match(text, 0, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::vector<std::string> Regex::findall(std::string_view text) const {
  if (group_count_ > 1) {
    throw std::logic_error(
        fmt::format("findall on {} with {} groups: use findall_groups", py::repr(pattern_), group_count_));
  }
  std::vector<std::string> out;
  // group_count_ is 0 or 1 here, so this picks the whole match of a pattern without groups and
  // otherwise its only group.
  each_match(text, 0, [&](const Match& m) { out.emplace_back(m[group_count_]); });
  return out;
}

std::vector<std::vector<std::string>> Regex::findall_groups(std::string_view text) const {
  std::vector<std::vector<std::string>> out;
  each_match(text, 0, [&](const Match& m) {
    std::vector<std::string> row;
    row.reserve(group_count_);
    for (std::size_t i = 1; i <= group_count_; ++i) row.emplace_back(m[i]);
    out.push_back(std::move(row));
  });
  return out;
}

std::string Regex::sub(std::string_view text, std::string_view repl_template, std::size_t count) const {
  // Parsed before the first match, so a faulty template throws even when nothing would be
  // replaced.
  const std::vector<TemplatePart> parts = parse_template(*this, repl_template);
  std::string out;
  std::size_t last = 0;
  each_match(text, count, [&](const Match& m) {
    // `last` is the end of the previous match, so this copies the untouched text between the two.
    // Replacing "b" by "X" in "abc" appends "a", then "X", and the tail "c" after the loop.
    out += text.substr(last, static_cast<std::size_t>(m.start()) - last);
    expand_into(out, parts, m);
    last = static_cast<std::size_t>(m.end());
  });
  out += text.substr(last);
  return out;
}

std::string Regex::sub(std::string_view text, const std::function<std::string(const Match&)>& repl,
                       std::size_t count) const {
  std::string out;
  std::size_t last = 0;
  each_match(text, count, [&](const Match& m) {
    out += text.substr(last, static_cast<std::size_t>(m.start()) - last);
    // The returned text goes in as it is: backslashes in it are not read as a template.
    out += repl(m);
    last = static_cast<std::size_t>(m.end());
  });
  out += text.substr(last);
  return out;
}

std::vector<std::string> Regex::split(std::string_view text, std::size_t maxsplit) const {
  std::vector<std::string> out;
  std::size_t last = 0;
  each_match(text, maxsplit, [&](const Match& m) {
    out.emplace_back(text.substr(last, static_cast<std::size_t>(m.start()) - last));
    // Groups of the separator appear between the pieces: "(,)" on "a,b" gives "a", ",", "b".
    for (std::size_t i = 1; i <= group_count_; ++i) out.emplace_back(m[i]);
    last = static_cast<std::size_t>(m.end());
  });
  // The tail is added even when empty, so a text without a match comes back as a single piece.
  out.emplace_back(text.substr(last));
  return out;
}

std::string Regex::escape(std::string_view text) {
  // White space and "#" are included because a verbose pattern would otherwise skip them or start
  // a comment there. Bytes of multi-byte UTF-8 characters are not in the list and pass unchanged.
  static constexpr std::string_view kSpecial = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    if (kSpecial.find(ch) != std::string_view::npos) out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

}  // namespace vz::support
