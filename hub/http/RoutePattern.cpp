#include "http/RoutePattern.h"

#include <limits>
#include <stdexcept>

namespace varkel::hub {
namespace {

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

[[noreturn]] void Refuse(std::string_view pattern, const std::string& why) {
  throw std::invalid_argument("route pattern \"" + std::string(pattern) + "\": " + why);
}

bool IsQuantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

size_t Number(std::string_view pattern, size_t& at) {
  const size_t first = at;
  size_t value = 0;
  while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') {
    value = value * 10 + static_cast<size_t>(pattern[at] - '0');
    if (value > 65535) Refuse(pattern, "a count above 65535");
    ++at;
  }
  if (at == first) Refuse(pattern, "a count without digits");
  return value;
}

}  // namespace

RoutePattern::RoutePattern(std::string_view pattern) {
  bool in_group = false;
  size_t at = 0;
  // Reads the quantifier (if any) of the class just pushed.
  const auto quantify = [&] {
    if (at >= pattern.size() || !IsQuantifier(pattern[at])) return;
    Piece& piece = pieces_.back();
    const char q = pattern[at++];
    if (q == '*') {
      piece.min = 0, piece.max = kUnbounded;
    } else if (q == '+') {
      piece.min = 1, piece.max = kUnbounded;
    } else if (q == '?') {
      piece.min = 0, piece.max = 1;
    } else {
      piece.min = Number(pattern, at);
      piece.max = piece.min;
      if (at < pattern.size() && pattern[at] == ',') {
        ++at;
        piece.max = at < pattern.size() && pattern[at] == '}' ? kUnbounded : Number(pattern, at);
      }
      if (at >= pattern.size() || pattern[at] != '}') Refuse(pattern, "an unclosed count");
      ++at;
      if (piece.max < piece.min) Refuse(pattern, "a count whose bounds are reversed");
    }
    if (at < pattern.size() && IsQuantifier(pattern[at])) Refuse(pattern, "a lazy or repeated quantifier");
  };
  while (at < pattern.size()) {
    const char c = pattern[at++];
    if (c == '(') {
      if (in_group) Refuse(pattern, "a nested group");
      if (at < pattern.size() && pattern[at] == '?') Refuse(pattern, "a group that is not a plain capture");
      in_group = true;
      Piece open;
      open.kind = Piece::Kind::kOpen;
      open.group = ++groups_;
      pieces_.push_back(std::move(open));
    } else if (c == ')') {
      if (!in_group) Refuse(pattern, "a ')' without its '('");
      in_group = false;
      Piece close;
      close.kind = Piece::Kind::kClose;
      close.group = groups_;
      pieces_.push_back(std::move(close));
      if (at < pattern.size() && IsQuantifier(pattern[at])) Refuse(pattern, "a quantified group");
    } else if (c == '.') {
      Piece any;
      any.kind = Piece::Kind::kClass;
      any.admits.assign(256, true);
      any.admits['\n'] = false;
      any.admits['\r'] = false;
      pieces_.push_back(std::move(any));
      quantify();
    } else if (c == '[') {
      Piece set;
      set.kind = Piece::Kind::kClass;
      set.admits.assign(256, false);
      bool empty = true;
      while (at < pattern.size() && pattern[at] != ']') {
        const auto first = static_cast<unsigned char>(pattern[at++]);
        if (first == '^' && empty) Refuse(pattern, "a negated class");
        if (first == '\\' || first == '[' || first >= 0x80) Refuse(pattern, "an escape or a non-ASCII byte in a class");
        unsigned char last = first;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
          last = static_cast<unsigned char>(pattern[at + 1]);
          if (last == '\\' || last == '[' || last >= 0x80 || last < first) Refuse(pattern, "a range it cannot read");
          at += 2;
        }
        for (unsigned b = first; b <= last; ++b) set.admits[b] = true;
        empty = false;
      }
      if (at >= pattern.size()) Refuse(pattern, "an unclosed class");
      if (empty) Refuse(pattern, "an empty class");
      ++at;
      pieces_.push_back(std::move(set));
      quantify();
    } else if (c == '^' || c == '$' || c == '\\' || c == '|' || c == ']' || c == '}' || IsQuantifier(c)) {
      Refuse(pattern, std::string("'") + c + "', which it does not read");
    } else {
      if (at < pattern.size() && IsQuantifier(pattern[at])) Refuse(pattern, "a quantified literal");
      if (pieces_.empty() || pieces_.back().kind != Piece::Kind::kLiteral) pieces_.emplace_back();
      pieces_.back().text += c;
    }
  }
  if (in_group) Refuse(pattern, "an unclosed group");
}

bool RoutePattern::Match(std::string_view path, std::vector<std::string>& matches) const {
  std::vector<size_t> bounds(2 * groups_, 0);
  if (!MatchFrom(0, path, 0, bounds)) return false;
  matches.clear();
  matches.reserve(groups_ + 1);
  matches.emplace_back(path);
  for (size_t g = 0; g < groups_; ++g) {
    matches.emplace_back(path.substr(bounds[2 * g], bounds[2 * g + 1] - bounds[2 * g]));
  }
  return true;
}

// Depth first, each class taking as many characters as it may before it
// gives any back: the order in which a regular expression tries, so that
// the groups hold what its would.
bool RoutePattern::MatchFrom(size_t piece, std::string_view path, size_t at, std::vector<size_t>& bounds) const {
  if (piece == pieces_.size()) return at == path.size();
  const Piece& p = pieces_[piece];
  switch (p.kind) {
    case Piece::Kind::kLiteral:
      return path.substr(at, p.text.size()) == p.text && MatchFrom(piece + 1, path, at + p.text.size(), bounds);
    case Piece::Kind::kOpen: bounds[2 * (p.group - 1)] = at; return MatchFrom(piece + 1, path, at, bounds);
    case Piece::Kind::kClose: bounds[2 * (p.group - 1) + 1] = at; return MatchFrom(piece + 1, path, at, bounds);
    case Piece::Kind::kClass: {
      size_t run = 0;
      while (run < p.max && at + run < path.size() && p.admits[static_cast<unsigned char>(path[at + run])]) ++run;
      for (size_t take = run + 1; take-- > p.min;) {
        if (MatchFrom(piece + 1, path, at + take, bounds)) return true;
      }
      return false;
    }
  }
  return false;
}

}  // namespace varkel::hub
