// A route's path pattern, read once when the route is set and matched
// against the whole decoded path of every request. It is written as the
// regular expression it always was, but only this much of that language is
// read, with its usual meaning: literal characters; '.' (any character but
// a line end, '\n' or '\r'); a bracket class such as [A-Za-z0-9_.-] (single
// characters and ranges, no negation, no escapes); after either, one of the
// quantifiers {m}, {m,}, {m,n}, *, + or ?, all greedy; and capture groups
// "( ... )" around a run of those, not nested and not quantified. Anything
// else is refused when the pattern is read, so a route never means other
// than it says. A match gives what a regular expression's would: the whole
// path, then each group's text in the order the groups open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varkel::hub {

class RoutePattern {
 public:
  // Throws std::invalid_argument for what it does not read.
  explicit RoutePattern(std::string_view pattern);

  // True when the whole of `path` matches; then `matches` holds the path
  // and each group's text. Left as it was otherwise.
  bool Match(std::string_view path, std::vector<std::string>& matches) const;

 private:
  struct Piece {
    enum class Kind { kLiteral, kClass, kOpen, kClose } kind = Kind::kLiteral;
    std::string text;  // a literal's characters
    // A class: which bytes it admits, and how many of them in a row.
    std::vector<bool> admits;
    size_t min = 1;
    size_t max = 1;
    size_t group = 0;  // kOpen, kClose: the group's number, from 1
  };

  bool MatchFrom(size_t piece, std::string_view path, size_t at, std::vector<size_t>& bounds) const;

  std::vector<Piece> pieces_;
  size_t groups_ = 0;
};

}  // namespace varkel::hub
