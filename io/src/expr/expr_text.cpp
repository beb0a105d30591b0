/*
 * Turns an expression into one line such as "x^2 + 2 x y + z - 3". Terms are sorted by their
 * number of factors into three groups, in which they keep the order they came in, and the constant
 * is kept apart. Only when all terms are in are the groups joined, highest degree first. Signs are
 * first written tight against their terms, and the clean-up afterwards spaces them out.
 */
#include "zelkmodel/io/expr_text.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "expr/text_cleanup.hpp"
#include "zelkmodel/types/number_text.hpp"
#include "zelkmodel/types/replace_all.hpp"

namespace zelkmodel::io {
namespace {

using core::VarId;

// The read lock covers this one lookup and is taken anew for each name.
void append_name(std::string& out, const core::ArcEnv& env, VarId id) {
  const core::ArcEnv::ReadGuard guard = env.read();
  const core::Variable* v = guard->find(id);
  out += v != nullptr ? v->name.view() : std::string_view("<deleted>");
}

// Leaves out a factor of 1 and shortens -1 to its sign. A coefficient of 0 is not skipped: it is
// written like any other number.
void append_prefix(std::string& out, double c) {
  if (c == 1.0) return;
  if (c == -1.0) {
    out += '-';
    return;
  }
  types::append_number(out, c);
  out += ' ';
}

// Three or more factors: each distinct id once, at its first occurrence, with its power.
void append_product(std::string& out, const core::ArcEnv& env, std::span<const VarId> ids) {
  bool first = true;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    bool seen = false;
    std::uint64_t occurrences = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (ids[k] != ids[i]) continue;
      // An earlier match means this id is already written. For ids {a, b, a}, i = 0 counts two and
      // writes "a^2", i = 1 writes "b", and i = 2 is dropped.
      if (k < i) seen = true;
      ++occurrences;
    }
    if (seen) continue;
    if (!first) out += ' ';
    first = false;
    append_name(out, env, ids[i]);
    if (occurrences > 1) {
      out += '^';
      types::append_integer(out, occurrences);
    }
  }
}

void append_body(std::string& out, const core::ArcEnv& env, std::span<const VarId> ids) {
  if (ids.size() == 1) {
    append_name(out, env, ids[0]);
  } else if (ids.size() == 2 && ids[0] == ids[1]) {
    append_name(out, env, ids[0]);
    out += "^2";
  } else if (ids.size() == 2) {
    append_name(out, env, ids[0]);
    out += ' ';
    append_name(out, env, ids[1]);
  } else {
    append_product(out, env, ids);
  }
}

// The pieces of one degree class, already joined by blanks, and whether there is any.
struct Group {
  std::string text;
  bool empty = true;
};

class Pieces {
 public:
  explicit Pieces(const core::ArcEnv& env) : env_(env) {}

  void add(std::span<const VarId> ids, double c) {
    if (ids.empty()) {
      add_constant(c);
      return;
    }
    // Repeated factors count, so x * x belongs to the quadratic group.
    Group& g = ids.size() == 1 ? linear_ : ids.size() == 2 ? quadratic_ : higher_;
    piece_.clear();
    // The first piece of a group has no plus, since `append_group` puts one between groups.
    if (!g.empty) piece_ += '+';
    append_prefix(piece_, c);
    append_body(piece_, env_, ids);
    if (!g.empty) {
      g.text += ' ';
      // A coefficient of -2 has given "+-2 x", which becomes "-2 x". The blank just added before
      // it is what lets `tidy_signs` find the sign and widen it to " - 2 x".
      types::replace_all(piece_, "+-", "-");
    }
    g.text += piece_;
    g.empty = false;
  }

  [[nodiscard]] std::string assemble() && {
    // A lone constant has no term before it, so its plus is dropped: "+3" gives "3", while "-3"
    // stays.
    if (higher_.empty && quadratic_.empty && linear_.empty && !constant_.empty()) {
      std::string out;
      for (const char ch : constant_) {
        if (ch != '+') out += ch;
      }
      return out;
    }
    std::string joined = std::move(higher_.text);
    append_group(joined, !higher_.empty, quadratic_);
    append_group(joined, !higher_.empty || !quadratic_.empty, linear_);
    if (!constant_.empty()) {
      if (!joined.empty()) joined += ' ';
      joined += constant_;
    }
    return tidy_signs(std::move(joined));
  }

 private:
  void add_constant(double c) {
    // A zero constant leaves no trace here; if there are no terms either, `append_expression_text`
    // writes "0".
    if (c == 0.0) return;
    piece_.clear();
    piece_ += '+';
    types::append_number(piece_, c);
    types::replace_all(piece_, "+-", "-");
    constant_ += piece_;
  }

  // A separate "+" item stands between groups; the clean-up turns "+ -" into "-".
  static void append_group(std::string& joined, bool after_other, const Group& g) {
    if (g.empty) return;
    if (after_other) joined += " + ";
    joined += g.text;
  }

  // Held by reference, so the environment must outlive this object.
  const core::ArcEnv& env_;
  Group higher_;
  Group quadratic_;
  Group linear_;
  // The constant with its sign, such as "+3" or "-3"; empty when there is none to show.
  std::string constant_;
  std::string piece_;
};

}  // namespace

void append_expression_text(std::string& out, const core::Expression& expr, const FormatOpt& opt) {
  Pieces pieces(expr.env());
  for (const core::ExprTerm& term : expr.items()) {
    // Nothing has been appended yet, so a stop here leaves `out` as it was.
    if (opt.cancelled()) return;
    pieces.add(term.ids(), term.bias());
  }
  std::string text = std::move(pieces).assemble();
  out += text.empty() ? std::string_view("0") : std::string_view(text);
}

std::string expression_text(const core::Expression& expr) {
  std::string out;
  append_expression_text(out, expr);
  return out;
}

void fmt(std::string& out, const core::Expression& expr, const FormatOpt& opt) {
  append_expression_text(out, expr, opt);
}

void dbg(std::string& out, const core::Expression& expr, const FormatOpt&) { out += expr.debug(); }

}  // namespace zelkmodel::io
