// Evaluates LP tokens into an expression. Each parenthesis level is a frame on an explicit
// stack (nesting depth comes from the input, so no recursion). A frame gathers its terms
// into flat lists that are sorted and merged once when the frame closes; this gives the
// floats that adding term after term with the core's operations would give.
//
// A term is a list of factors, evaluated when the term ends. A product of numbers and of
// Binary, Integer and Real variables is a single monomial, evaluated here; any other term
// (a group, a Spin or InvertedBinary variable, a number that is not finite) is replayed
// with the core's product operations, which know every rule.
//
// A product of groups grows with the product of their sizes (k two-term groups expand into
// 2^k terms), and a product of many factors with the length of its terms (a group times k
// variables rewrites every term k times, each longer). Before each product a replayed term
// makes, the entries it can write (see `product_budget`) are added up, and the product that
// takes the total past the builder's budget, which grows with the size of the input, is
// refused: one huge product, or many just below the limit, never reach memory, and an input
// does work in proportion to its size.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/lp/lp_internal.hpp"
#include "model/refusal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::lp::internal {
namespace {

using core::ArcEnv;
using core::Expression;
using core::HigherOrder;
using core::OneVarTerm;
using core::VarId;
using core::Vtype;
using translate::internal::translation;
using translate::internal::Whole;

constexpr const char* kCaretNeedsNumber = "expected a number after the caret (^) symbol";

ZelkModelError product_too_large(double budget) {
  return translation(
      "LP text too large: its products expand into more than {} term entries, the budget of "
      "its size ({} entries per byte, at least {})",
      {Whole{types::number_text(budget)}, Whole{types::number_text(kProductWorkPerByte)},
       Whole{types::number_text(kMinProductWork)}});
}

// Tokens made without text (the tokenizer refuses such text, quoting it).
ZelkModelError unreadable_tokens(std::string_view why) {
  return translation("LP tokens cannot be read: {}", {Whole{why}});
}

struct Factor {
  enum class Kind : std::uint8_t { Number, Var, Square, Group };
  Kind kind;
  Vtype vtype = Vtype::Real;  // of Var and Square
  double number = 0.0;
  VarId id = 0;
  std::size_t group = 0;  // index into Term::groups
};

struct Term {
  double sign = 1.0;
  std::vector<Factor> factors;
  std::vector<Expression> groups;
  bool received = false;

  void restart(double s) {
    sign = s;
    factors.clear();
    groups.clear();
    received = false;
  }
};

struct PairTerm {
  VarId row;
  VarId column;
  double bias;
};

// The terms of one level, gathered in order.
class TermSum {
 public:
  void add_offset(double c) { offset_ = c + offset_; }
  void add_monomial(std::span<const VarId> ids, double c) {
    if (ids.size() == 1) {
      linear_.push_back({ids[0], c});
    } else if (ids.size() == 2) {
      add_pair(std::min(ids[0], ids[1]), std::max(ids[0], ids[1]), c, !quadratic_present_);
      quadratic_present_ = true;
    } else {
      add_higher_order(ids, c, !higher_order_);
    }
  }
  // A term emptied by a zero factor still leaves the part it lived in present.
  void mark_present(std::size_t num_ids) {
    if (num_ids == 2) quadratic_present_ = true;
    if (num_ids > 2) higher_order();
  }
  void add_expression(const Expression& e);
  /// The sum gathered; the sum is empty afterwards, its lists keep their capacity.
  [[nodiscard]] Expression finish(const ArcEnv& env);

 private:
  HigherOrder& higher_order() {
    if (!higher_order_) higher_order_.emplace();
    return *higher_order_;
  }
  // The first term that brings a higher-order part is taken as it is (so a -0.0 stays);
  // later terms add every entry.
  void add_higher_order(std::span<const VarId> ids, double c, bool first) {
    if (first) {
      higher_order().index_mut(ids) = c;
    } else {
      higher_order().add(ids, c);
    }
  }
  // The first term that brings a quadratic part is taken whole, zeros included; later
  // terms add only what is not 0.0.
  void add_pair(VarId row, VarId column, double c, bool first) {
    if (c != 0.0 || first) pairs_.push_back({row, column, c});
  }

  double offset_ = 0.0;
  std::vector<OneVarTerm> linear_;
  std::vector<PairTerm> pairs_;
  bool quadratic_present_ = false;
  std::optional<HigherOrder> higher_order_;
};

void TermSum::add_expression(const Expression& e) {
  add_offset(e.offset());
  for (const OneVarTerm& t : e.linear_part()) linear_.push_back(t);
  if (e.quadratic_part()) {
    const bool first = !quadratic_present_;
    quadratic_present_ = true;
    for (const core::TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const OneVarTerm& t : row.neighborhood) add_pair(row.idx, t.idx, t.bias, first);
    }
  }
  if (e.higher_order_part()) {
    const bool first = !higher_order_;
    higher_order();
    for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
      add_higher_order(h.ids, h.bias, first);
    }
  }
}

// Sorts by id, keeping the order of equal ids, without the buffer a general stable sort
// takes: a term's few linear entries are the common case.
void sort_small(std::vector<OneVarTerm>& terms) {
  for (std::size_t i = 1; i < terms.size(); ++i) {
    const OneVarTerm t = terms[i];
    std::size_t j = i;
    for (; j > 0 && terms[j - 1].idx > t.idx; --j) terms[j] = terms[j - 1];
    terms[j] = t;
  }
}

Expression TermSum::finish(const ArcEnv& env) {
  constexpr std::size_t kSmall = 32;
  core::Linear linear;
  if (linear_.size() <= kSmall) {
    // Sorted here, the terms need no second list: the entries `add_terms` would make (terms
    // of 0.0 left out, those of one id summed in order) go straight into the store.
    sort_small(linear_);
    std::size_t kept = 0;
    for (const OneVarTerm& t : linear_) {
      if (t.bias == 0.0) continue;
      if (kept != 0 && linear_[kept - 1].idx == t.idx) {
        linear_[kept - 1].bias += t.bias;
      } else {
        linear_[kept++] = t;
      }
    }
    linear.biases().reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
      linear.biases().push_back(linear_[k].idx, linear_[k].bias);
    }
  } else {
    linear.add_terms(linear_);
  }
  std::optional<core::Quadratic> quadratic;
  if (quadratic_present_) {
    // Stable, so the terms of one pair keep their order and sum as one-by-one adds would.
    std::ranges::stable_sort(pairs_, [](const PairTerm& a, const PairTerm& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    quadratic.emplace();
    for (const PairTerm& p : pairs_) {
      // A zero comes only from the first term, so it is the first entry of its pair.
      if (p.bias == 0.0) {
        quadratic->index_mut(p.row, p.column) = p.bias;
      } else {
        quadratic->add(p.row, p.column, p.bias);
      }
    }
  }
  Expression out(env, offset_, std::move(linear), std::move(quadratic), std::move(higher_order_));
  offset_ = 0.0;
  linear_.clear();
  pairs_.clear();
  quadratic_present_ = false;
  higher_order_.reset();
  return out;
}

// The variables of one monomial: a Binary variable occurs once, Integer and Real variables
// as often as they are multiplied in. Long products find repeats through a hash set, so a
// term of n factors costs O(n), not O(n^2).
class MonomialIds {
 public:
  void clear() {
    ids_.clear();
    binaries_.clear();
  }
  void multiply(VarId id, Vtype vtype) {
    if (vtype == Vtype::Binary) {
      if (ids_.size() < kScanLimit) {
        if (std::ranges::find(ids_, id) != ids_.end()) return;
      } else {
        if (binaries_.empty()) binaries_.insert(ids_.begin(), ids_.end());
        if (!binaries_.insert(id).second) return;
      }
    }
    ids_.push_back(id);
    if (!binaries_.empty()) binaries_.insert(id);
  }
  [[nodiscard]] const std::vector<VarId>& ids() const noexcept { return ids_; }

 private:
  static constexpr std::size_t kScanLimit = 32;
  std::vector<VarId> ids_;
  std::unordered_set<VarId> binaries_;  // every id of ids_, once the list is long
};

// The size of a product's operand: its terms, its offset counting as one when it is not
// 0.0, and their entries, a term of degree d counting d + 1.
struct OperandSize {
  double terms;
  double entries;
};

OperandSize size_of(const Expression& e) {
  const double offset = e.offset() != 0.0 ? 1.0 : 0.0;
  const auto linear = static_cast<double>(e.linear_part().size());
  double quadratic = 0.0;
  if (e.quadratic_part()) quadratic = static_cast<double>(e.quadratic_part()->num_terms());
  OperandSize out{offset + linear + quadratic, offset + 2.0 * linear + 3.0 * quadratic};
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
      out.terms += 1.0;
      out.entries += 1.0 + static_cast<double>(h.ids.size());
    }
  }
  return out;
}

// The size of factor `f` of `term`.
OperandSize size_of(const Factor& f, const Term& term) {
  switch (f.kind) {
    case Factor::Kind::Number:
      return {1.0, 1.0};
    case Factor::Kind::Var:
      return {1.0, 2.0};
    case Factor::Kind::Square:
      return {1.0, 3.0};
    case Factor::Kind::Group:
      break;
  }
  return size_of(term.groups[f.group]);
}

// The most entries the product of operands of sizes `a` and `b` writes: each pair of terms
// makes one term with both lists of variables and one coefficient.
double product_entries(OperandSize a, OperandSize b) {
  return a.terms * b.entries + b.terms * a.entries - a.terms * b.terms;
}

}  // namespace

class ExpressionBuilder::Impl {
 public:
  Impl(const ArcEnv& env, Resolver& resolver, double budget)
      : env_(env), resolver_(resolver), budget_(budget) {}
  [[nodiscard]] Result<Expression> run(std::span<const Token> tokens);
  [[nodiscard]] Result<Expression> run(std::span<const LinearTerm> terms, double constant);

 private:
  struct Frame {
    TermSum sum;
    Term term;
  };

  // The innermost open level. Frames beyond `depth_` are kept for their lists' capacity.
  Frame& top() { return frames_[depth_ - 1]; }
  void open_frame();
  void reset();

  [[nodiscard]] Status read_number(std::span<const Token> tokens, std::size_t& i);
  [[nodiscard]] Status read_name(std::span<const Token> tokens, std::size_t& i);
  [[nodiscard]] Status end_term(Frame& frame);
  [[nodiscard]] Status close_frame();
  [[nodiscard]] bool add_monomial(const Term& term, TermSum& sum);
  [[nodiscard]] Status replay(const Term& term, TermSum& sum);

  const ArcEnv& env_;
  Resolver& resolver_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  double budget_;          // the most term entries the products may write
  double expanded_ = 0.0;  // the entries the products made so far could write
  MonomialIds ids_;        // scratch for monomials
};

namespace {

// The exponent after a caret at `i`, or the caret error.
Result<double> exponent_at(std::span<const Token> tokens, std::size_t i) {
  if (i >= tokens.size() || tokens[i].kind != LpTokenKind::Number) {
    return std::unexpected(translation(kCaretNeedsNumber));
  }
  return tokens[i].number;
}

bool caret_at(std::span<const Token> tokens, std::size_t i) {
  return i < tokens.size() && tokens[i].kind == LpTokenKind::Caret;
}

// A term is replayed unless it is a product of finite numbers and of Binary, Integer and
// Real variables.
bool is_monomial(const Term& term) {
  for (const Factor& f : term.factors) {
    switch (f.kind) {
      case Factor::Kind::Group:
        return false;
      case Factor::Kind::Number:
        if (!std::isfinite(f.number)) return false;
        break;
      case Factor::Kind::Var:
      case Factor::Kind::Square:
        if (f.vtype != Vtype::Binary && f.vtype != Vtype::Integer && f.vtype != Vtype::Real) {
          return false;
        }
        break;
    }
  }
  return true;
}

}  // namespace

Status ExpressionBuilder::Impl::read_number(std::span<const Token> tokens, std::size_t& i) {
  double value = tokens[i].number;
  if (caret_at(tokens, i + 1)) {
    Result<double> e = exponent_at(tokens, i + 2);
    if (!e) return std::unexpected(std::move(e.error()));
    value = std::pow(value, *e);
    i += 2;
  }
  Term& term = top().term;
  term.factors.push_back({Factor::Kind::Number, Vtype::Real, value});
  term.received = true;
  ++i;
  return {};
}

Status ExpressionBuilder::Impl::read_name(std::span<const Token> tokens, std::size_t& i) {
  Result<Binding> var = resolver_.resolve(tokens[i].name);
  if (!var) return std::unexpected(std::move(var.error()));
  Factor factor{Factor::Kind::Var, var->vtype, 0.0, var->id};
  if (caret_at(tokens, i + 1)) {
    Result<double> e = exponent_at(tokens, i + 2);
    if (!e) return std::unexpected(std::move(e.error()));
    if (*e != 2.0) {
      return std::unexpected(
          translation("LP files do not support powering a variable with a power != 2.0, is "
                      "'{}' a number after the caret (^) symbol",
                      {Whole{types::number_text(*e)}}));
    }
    factor.kind = Factor::Kind::Square;
    i += 2;
  }
  Term& term = top().term;
  term.factors.push_back(factor);
  term.received = true;
  ++i;
  return {};
}

// The factors in order, as the core's products would take them: numbers scale the
// coefficient; once a variable is in, a zero number empties the term but leaves its part
// present until the next variable builds a fresh product, and a product term whose
// coefficient is 0.0 is not stored. False, with `sum` untouched, for a square met with a
// coefficient that is not finite: the core's product with x^2 then spreads NaN terms,
// which only a replay reproduces.
bool ExpressionBuilder::Impl::add_monomial(const Term& term, TermSum& sum) {
  ids_.clear();
  double c = term.sign;
  bool stored = true;       // whether the monomial is held (true before any variable)
  std::size_t emptied = 0;  // degree of the part an emptied monomial left present
  for (const Factor& f : term.factors) {
    if (f.kind == Factor::Kind::Number) {
      if (!ids_.ids().empty() && stored && f.number == 0.0) {
        stored = false;
        emptied = ids_.ids().size();
      }
      c *= f.number;
      continue;
    }
    if (f.kind == Factor::Kind::Square && !std::isfinite(c)) return false;
    const Vtype t = f.vtype;
    const int times = f.kind == Factor::Kind::Square ? 2 : 1;
    for (int k = 0; k < times; ++k) {
      emptied = 0;
      if (!stored) continue;
      ids_.multiply(f.id, t);
      stored = c != 0.0;
    }
  }
  if (ids_.ids().empty()) {
    sum.add_offset(c);
  } else if (stored) {
    sum.add_monomial(ids_.ids(), c);
  } else {
    sum.mark_present(emptied);
  }
  return true;
}

Status ExpressionBuilder::Impl::replay(const Term& term, TermSum& sum) {
  Expression t(env_, term.sign);
  OperandSize size = size_of(t);
  for (const Factor& f : term.factors) {
    // Counted from the sizes as they are, so that products that collapse (binary variables
    // squared) count what they really write.
    expanded_ += product_entries(size, size_of(f, term));
    if (expanded_ > budget_) return std::unexpected(product_too_large(budget_));
    Status ok;
    switch (f.kind) {
      case Factor::Kind::Number:
        t.mul_assign(f.number);
        break;
      case Factor::Kind::Var:
        ok = t.mul_assign(core::VarRef(env_, f.id));
        break;
      case Factor::Kind::Square: {
        Result<Expression> square = core::ops::vref::pow(core::VarRef(env_, f.id), 2);
        if (!square) return std::unexpected(std::move(square.error()));
        ok = t.mul_assign(*square);
        break;
      }
      case Factor::Kind::Group:
        ok = t.mul_assign(term.groups[f.group]);
        break;
    }
    if (!ok) return ok;
    size = size_of(t);
  }
  sum.add_expression(t);
  return {};
}

Status ExpressionBuilder::Impl::end_term(Frame& frame) {
  if (!frame.term.received) return {};
  if (is_monomial(frame.term) && add_monomial(frame.term, frame.sum)) return {};
  return replay(frame.term, frame.sum);
}

void ExpressionBuilder::Impl::open_frame() {
  if (depth_ == frames_.size()) frames_.emplace_back();
  frames_[depth_].term.restart(1.0);
  ++depth_;
}

// Ends the innermost group and multiplies its expression into the enclosing term.
Status ExpressionBuilder::Impl::close_frame() {
  if (Status ok = end_term(top()); !ok) return ok;
  Expression group = top().sum.finish(env_);
  --depth_;
  Term& term = top().term;
  term.factors.push_back({Factor::Kind::Group, Vtype::Real, 0.0, 0, term.groups.size()});
  term.groups.push_back(std::move(group));
  term.received = true;
  return {};
}

void ExpressionBuilder::Impl::reset() {
  // A failed run may have left levels open and partial sums behind.
  for (std::size_t k = 0; k < depth_; ++k) (void)frames_[k].sum.finish(env_);
  depth_ = 0;
}

Result<Expression> ExpressionBuilder::Impl::run(std::span<const Token> tokens) {
  reset();
  open_frame();
  core::CancelPoll poll;
  for (std::size_t i = 0; i < tokens.size();) {
    if (poll.cancelled()) return core::interrupted();
    Status ok;
    switch (tokens[i].kind) {
      case LpTokenKind::Number:
        ok = read_number(tokens, i);
        break;
      case LpTokenKind::Name:
        ok = read_name(tokens, i);
        break;
      case LpTokenKind::Plus:
      case LpTokenKind::Minus:
        ok = end_term(top());
        top().term.restart(tokens[i].kind == LpTokenKind::Plus ? 1.0 : -1.0);
        ++i;
        break;
      case LpTokenKind::LParen:
        open_frame();
        ++i;
        break;
      case LpTokenKind::RParen:
        if (depth_ == 1) return std::unexpected(unreadable_tokens("a ')' closes no group"));
        ok = close_frame();
        ++i;
        break;
      case LpTokenKind::Star:
        ++i;
        break;
      case LpTokenKind::Caret:  // one that a number or a name did not use up
        return std::unexpected(unreadable_tokens(kUnusableCaret));
    }
    if (!ok) return std::unexpected(std::move(ok.error()));
  }
  if (depth_ > 1) return std::unexpected(unreadable_tokens("a '(' is never closed"));
  if (Status ok = end_term(top()); !ok) return std::unexpected(std::move(ok.error()));
  Expression out = top().sum.finish(env_);
  depth_ = 0;
  return out;
}

// A plain sum's terms go in as the monomial path would add them: one variable each, the
// constant as the sum of the terms without variables.
Result<Expression> ExpressionBuilder::Impl::run(std::span<const LinearTerm> terms,
                                                double constant) {
  reset();
  TermSum& sum = frames_.empty() ? frames_.emplace_back().sum : frames_.front().sum;
  sum.add_offset(constant);
  core::CancelPoll poll;
  // The check is asked a block of terms at a time, which keeps the loop tight.
  constexpr std::size_t kBlock = 1024;
  for (std::size_t at = 0; at < terms.size(); at += kBlock) {
    const std::span<const LinearTerm> block =
        terms.subspan(at, std::min(kBlock, terms.size() - at));
    if (poll.cancelled(block.size())) {
      (void)sum.finish(env_);  // leaves the lists empty for the next run
      return core::interrupted();
    }
    for (const LinearTerm& t : block) {
      const VarId id = resolver_.bound(t.name).id;
      sum.add_monomial(std::span(&id, 1), t.coefficient);
    }
  }
  Expression out = sum.finish(env_);
  // Sorting a long sum takes a while: a stop asked meanwhile is honoured here.
  if (poll.cancelled(1 + terms.size() / 64)) return core::interrupted();
  return out;
}

ExpressionBuilder::ExpressionBuilder(const ArcEnv& env, Resolver& resolver, double budget)
    : impl_(std::make_unique<Impl>(env, resolver, budget)) {}

ExpressionBuilder::~ExpressionBuilder() = default;

Result<Expression> ExpressionBuilder::build(std::span<const Token> tokens) {
  return impl_->run(tokens);
}

Result<Expression> ExpressionBuilder::build(std::span<const LinearTerm> terms, double constant) {
  return impl_->run(terms, constant);
}

Resolver::Resolver(const core::ArcEnv& env, const NameTable& names, std::vector<Binding> bound)
    : env_(env), names_(names), bindings_(std::move(bound)), num_bound_(bindings_.size()) {
  if (names.size() > num_bound_) {
    bindings_.resize(names.size());
    looked_up_.resize(names.size() - num_bound_);
  }
}

Result<Binding> Resolver::resolve(std::uint32_t name) {
  if (name < num_bound_ || looked_up_[name - num_bound_]) return bindings_[name];
  const core::ArcEnv::ReadGuard guard(env_);
  Result<core::VarId> id = guard->lookup(names_.name(name));
  if (!id) return std::unexpected(std::move(id.error()));
  bindings_[name] = Binding{*id, (*guard)[*id].vtype};
  looked_up_[name - num_bound_] = true;
  return bindings_[name];
}

void from_lp_tokens(std::span<const LpToken> tokens, std::vector<Token>& out, NameTable& names) {
  for (const LpToken& t : tokens) {
    const std::uint32_t name = t.kind == LpTokenKind::Name ? names.intern(t.name).first : 0;
    out.push_back({t.kind, name, t.number});
  }
}

}  // namespace zelkmodel::translate::lp::internal

namespace zelkmodel::translate::lp::reader {

Result<core::Expression> build_expression(std::vector<LpToken> tokens, const core::ArcEnv& env) {
  internal::NameTable names;
  std::vector<internal::Token> compact;
  internal::from_lp_tokens(tokens, compact, names);
  internal::Resolver resolver(env, names, {});
  return translate::internal::bounded(
      internal::ExpressionBuilder(env, resolver, internal::product_budget(compact.size()))
          .build(compact));
}

}  // namespace zelkmodel::translate::lp::reader
