#include "inf/parser/expression_grammar.hpp"

namespace vz::inf::parser::detail {
namespace {

// States of the automaton for one segment. States with two variants carry a phase: 1 while the
// right side of a comparison is read (no second comparison may follow), 0 otherwise.
enum State : int {
  kOperand,         // an operand is expected (after a prefix or an infix operator) [+phase]
  kWord = 2,        // after a name where an operand was expected: "." or "(" may follow [+phase]
  kDot = 4,         // after "." in a dotted name: a name must follow [+phase]
  kDotted = 6,      // after a dotted name's later part: only "." may continue it [+phase]
  kColon = 8,       // ":" of an unconnected call, then NAME [+phase]
  kCallName = 10,   // ":NAME", then "." [+phase]
  kCallDot = 12,    // ":NAME.", then NAME [+phase]
  kCallArgs = 14,   // ":NAME.NAME", then "(...)" [+phase]
  kAfter = 16,      // after an operand, before any comparison [phase 0] or on its right side [phase 1]
  kAfterTest = 18,  // after IN (...) or IS [NOT] NULL: only IS, AND, OR may follow
  kIs,              // after IS: NOT or NULL
  kIsNot,           // after IS NOT: NULL
  kNotIn,           // after an operand's NOT: IN
  kInList,          // after IN: "(...)" with one or more expressions
  kStateCount,
};
static_assert(kStateCount <= 32);

constexpr std::uint32_t bit(int state) { return std::uint32_t{1} << state; }
constexpr std::uint32_t kAccepting = bit(kAfter) | bit(kAfter + 1) | bit(kAfterTest);

bool is_infix(Tk kind) {
  return kind == Tk::Concat || kind == Tk::Plus || kind == Tk::Minus || kind == Tk::Star ||
         kind == Tk::Slash || kind == Tk::Percent;
}

bool is_word(const Tok& tok, Kw kw) { return tok.kind == Tk::Word && tok.kw == kw; }

}  // namespace

CompletionOracle::CompletionOracle(const std::vector<Tok>& toks)
    : toks_(toks),
      completes_(toks.size(), 0),
      analysed_(toks.size(), false),
      groups_(toks.size(), Group::Unknown) {}

std::uint32_t CompletionOracle::moves(int state, const Tok& tok, Group g) const {
  const bool call_args = g == Group::Empty || g == Group::Single || g == Group::Multi;
  const int phase = state < kAfterTest ? state & 1 : 0;
  switch (state & ~1) {
    case kOperand:
      switch (tok.kind) {
        case Tk::Word:
          // A name; NOT may also be the prefix operator.
          return bit(kWord + phase) | bit(kAfter + phase) | (tok.kw == Kw::Not ? bit(kOperand + phase) : 0);
        case Tk::Number:
        case Tk::String:
        case Tk::Param:
        case Tk::SessionVar:
        case Tk::Star:
          return bit(kAfter + phase);
        case Tk::Minus:
        case Tk::Plus:
          return bit(kOperand + phase);
        case Tk::Colon:
          return bit(kColon + phase);
        case Tk::LParen:
          return g == Group::Single ? bit(kAfter + phase) : 0;
        default:
          return 0;
      }
    case kWord:
      if (tok.kind == Tk::Dot) return bit(kDot + phase);
      if (tok.kind == Tk::LParen && call_args) return bit(kAfter + phase);
      return 0;
    case kDot:
      return tok.kind == Tk::Word ? bit(kDotted + phase) | bit(kAfter + phase) : 0;
    case kDotted:
      return tok.kind == Tk::Dot ? bit(kDot + phase) : 0;
    case kColon:
      return tok.kind == Tk::Word ? bit(kCallName + phase) : 0;
    case kCallName:
      return tok.kind == Tk::Dot ? bit(kCallDot + phase) : 0;
    case kCallDot:
      return tok.kind == Tk::Word ? bit(kCallArgs + phase) : 0;
    case kCallArgs:
      return tok.kind == Tk::LParen && call_args ? bit(kAfter + phase) : 0;
    default:
      break;
  }
  switch (state) {
    case kAfter:
    case kAfter + 1:
      if (is_infix(tok.kind)) return bit(state - kAfter + kOperand);
      if (state == kAfter && tok.kind == Tk::Comp) return bit(kOperand + 1);
      if (state == kAfter && is_word(tok, Kw::Not)) return bit(kNotIn);
      if (state == kAfter && is_word(tok, Kw::In)) return bit(kInList);
      [[fallthrough]];
    case kAfterTest:
      if (is_word(tok, Kw::Is)) return bit(kIs);
      if (is_word(tok, Kw::And) || is_word(tok, Kw::Or)) return bit(kOperand);
      return 0;
    case kIs:
      if (is_word(tok, Kw::Null)) return bit(kAfterTest);
      return is_word(tok, Kw::Not) ? bit(kIsNot) : 0;
    case kIsNot:
      return is_word(tok, Kw::Null) ? bit(kAfterTest) : 0;
    case kNotIn:
      return is_word(tok, Kw::In) ? bit(kInList) : 0;
    case kInList:
      return tok.kind == Tk::LParen && (g == Group::Single || g == Group::Multi) ? bit(kAfterTest) : 0;
    default:
      return 0;
  }
}

std::uint32_t CompletionOracle::segment_end(std::uint32_t start) const {
  std::uint32_t i = start;
  while (toks_[i].kind != Tk::Comma && toks_[i].kind != Tk::RParen && toks_[i].kind != Tk::End)
    i = toks_[i].kind == Tk::LParen ? toks_[i].match + 1 : i + 1;
  return i;
}

void CompletionOracle::analyse(std::uint32_t start) {
  if (analysed_[start]) return;
  analysed_[start] = true;
  // The tokens of this segment, a parenthesised group counting as one.
  std::vector<std::uint32_t> level;
  const std::uint32_t end = segment_end(start);
  for (std::uint32_t i = start; i < end; i = toks_[i].kind == Tk::LParen ? toks_[i].match + 1 : i + 1)
    level.push_back(i);
  completes_[end] = kAccepting;
  std::uint32_t next = kAccepting;
  for (auto it = level.rbegin(); it != level.rend(); ++it) {
    const Tok& tok = toks_[*it];
    const Group g = tok.kind == Tk::LParen ? group(*it) : Group::Unknown;
    std::uint32_t here = 0;
    for (int state = 0; state < kStateCount; ++state)
      if (moves(state, tok, g) & next) here |= bit(state);
    completes_[*it] = here;
    next = here;
  }
}

CompletionOracle::Group CompletionOracle::group(std::uint32_t lparen) {
  Group& known = groups_[lparen];
  if (known != Group::Unknown) return known;
  const std::uint32_t close = toks_[lparen].match;
  if (close == lparen + 1) return known = Group::Empty;
  int count = 0;
  for (std::uint32_t start = lparen + 1;; ++count) {
    const std::uint32_t end = segment_end(start);
    analyse(start);
    if (end == start || !(completes_[start] & bit(kOperand))) return known = Group::Invalid;
    if (end == close) break;
    start = end + 1;
  }
  return known = count == 0 ? Group::Single : Group::Multi;
}

bool CompletionOracle::operand_completes(std::uint32_t segment_start, std::uint32_t at, bool in_comparison) {
  analyse(segment_start);
  return (completes_[at] & bit(kOperand + (in_comparison ? 1 : 0))) != 0;
}

bool CompletionOracle::accepts() {
  if (segment_end(0) != toks_.size() - 1) return false;
  analyse(0);
  return (completes_[0] & bit(kOperand)) != 0;
}

}  // namespace vz::inf::parser::detail
