// expression_builder.cpp: evaluates LP tokens into an expression. Open bracket levels live
// on an explicit stack (nesting depth comes from the input, so no recursion): a level that
// holds something when a bracket opens gets a frame of its own, an empty one lends the inner
// level its frame and keeps only its sign; their sums are `LevelSums`, which says how a
// group that nothing but its sign multiplies joins its level.
//
// A term is a list of factors, evaluated when the term ends. A product of numbers and of
// Binary, Integer and Real variables is a single monomial, evaluated here; any other term
// (a group that is a factor, a Spin or InvertedBinary variable, a number that is not
// finite) is replayed with the core's product operations, which know every rule, once it
// stops being a single monomial, each product counted by the budget (product_budget.hpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/lp/level_sums.hpp"
#include "model/lp/lp_internal.hpp"
#include "model/lp/product_budget.hpp"
#include "model/refusal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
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

// Positions are 32 bits: tokens, terms held at once or registrations past them (products
// of a text of hundreds of megabytes, or gigabytes of text).
ZelkModelError too_many_entries() {
  return translation("LP text too large: its sums need more entries than 32-bit positions number");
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
  std::size_t group = 0;  // index into Lists::groups
};

// The factors and groups of the terms of every open level, one above the other: a level
// appends at the ends while the levels around it wait, and what it appended goes when its
// term ends. The lists keep their capacity between terms.
struct Lists {
  std::vector<Factor> factors;
  std::vector<Expression> groups;

  void clear() {
    factors.clear();
    groups.clear();
  }
};

// The term being read: its factors are `Lists::factors` from `begin` on, and the groups they
// index sit in `Lists::groups` from `groups_begin` on.
struct Term {
  float sign = 1.0F;  // 1 or -1, exact in a float: every frame holds a term
  std::uint32_t begin;
  std::uint32_t groups_begin;
  bool received = false;

  // 32 bits suffice: a term holds fewer factors and groups than the text has tokens.
  explicit Term(const Lists& lists)
      : begin(static_cast<std::uint32_t>(lists.factors.size())),
        groups_begin(static_cast<std::uint32_t>(lists.groups.size())) {}
  [[nodiscard]] std::span<const Factor> factors(const Lists& lists) const {
    return std::span(lists.factors).subspan(begin);
  }
  void restart(Lists& lists, float s) {
    sign = s;
    lists.factors.resize(begin);
    lists.groups.erase(lists.groups.begin() + static_cast<std::ptrdiff_t>(groups_begin),
                       lists.groups.end());
    received = false;
  }
};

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
  std::unordered_set<VarId, core::internal::IdHash> binaries_;  // every id of ids_, once long
};

// The size of factor `f`, whose group (if it is one) sits in `groups`.
OperandSize size_of(const Factor& f, std::span<const Expression> groups) {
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
  return lp::internal::size_of(groups[f.group]);
}

bool is_monomial_vtype(Vtype t) {
  return t == Vtype::Binary || t == Vtype::Integer || t == Vtype::Real;
}

}  // namespace

class ExpressionBuilder::Impl {
 public:
  Impl(const ArcEnv& env, Resolver& resolver, double budget)
      : env_(env), resolver_(resolver), budget_(budget) {}
  [[nodiscard]] Result<Expression> run(std::span<const Token> tokens);
  [[nodiscard]] Result<Expression> run(std::span<const LinearTerm> terms, double constant);

 private:
  // What the levels around the innermost one hold: a level that had gathered nothing when
  // its bracket opened lends the innermost level its frame (its sum in `sums_`, its term in
  // `terms_`), whose lists start where its own did, and keeps only the sign of its term and
  // whether it joins the level around it (`kLends`, which makes the byte other than 0, and
  // `kJoins`, times the sign); any other level is 0, with a frame of its own. A nesting of
  // brackets alone thus takes a few bytes a level: this one, its byte read ahead, and 4
  // while reading ahead.
  using Suspended = std::int8_t;
  static constexpr Suspended kLends = 2;
  static constexpr Suspended kJoins = 4;

  Term& term() { return terms_.back(); }
  void read_ahead(std::span<const Token> tokens);
  void open_frame();
  void reset();

  [[nodiscard]] Status read_number(std::span<const Token> tokens, std::size_t& i);
  [[nodiscard]] Status read_name(std::span<const Token> tokens, std::size_t& i);
  [[nodiscard]] Status end_term();
  [[nodiscard]] Status close_frame();
  void push_group(Expression group);
  [[nodiscard]] bool add_monomial(std::span<const Factor> factors, double sign);
  [[nodiscard]] Status replay(const Term& term);
  struct MonomialStart;
  [[nodiscard]] Result<MonomialStart> multiply_monomial(const Term& term);
  [[nodiscard]] Expression monomial_value(double c, double offset) const;

  const ArcEnv& env_;
  Resolver& resolver_;
  Lists lists_;
  LevelSums sums_;
  std::vector<Term> terms_;
  std::vector<Suspended> suspended_;
  // By bracket, in order: whether nothing but its sign multiplies it (1), and the brackets
  // open while `read_ahead` reads.
  std::vector<std::uint8_t> joins_;
  std::vector<std::uint32_t> open_;
  std::size_t brackets_ = 0;  // the brackets opened so far
  ProductBudget budget_;
  MonomialIds ids_;                // scratch for monomials
  std::vector<OneVarTerm> plain_;  // scratch for plain sums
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

// Whether the term ends at `i`: at a sign, a ")" or the end, after any "*", which multiplies
// by nothing on its own.
bool ends_term(std::span<const Token> tokens, std::size_t i) {
  while (i < tokens.size() && tokens[i].kind == LpTokenKind::Star) ++i;
  if (i == tokens.size()) return true;
  const LpTokenKind k = tokens[i].kind;
  return k == LpTokenKind::Plus || k == LpTokenKind::Minus || k == LpTokenKind::RParen;
}

// A term is replayed unless it is a product of finite numbers and of Binary, Integer and
// Real variables.
bool is_monomial(std::span<const Factor> factors) {
  for (const Factor& f : factors) {
    switch (f.kind) {
      case Factor::Kind::Group:
        return false;
      case Factor::Kind::Number:
        if (!std::isfinite(f.number)) return false;
        break;
      case Factor::Kind::Var:
      case Factor::Kind::Square:
        if (!is_monomial_vtype(f.vtype)) return false;
        break;
    }
  }
  return true;
}

// A group that is one linear term: its variable and coefficient.
std::optional<OneVarTerm> single_term(const Expression& g) {
  if (g.offset() != 0.0 || g.linear_part().size() != 1 || g.quadratic_part() ||
      g.higher_order_part()) {
    return std::nullopt;
  }
  return *g.linear_part().begin();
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
  lists_.factors.push_back({Factor::Kind::Number, Vtype::Real, value});
  term().received = true;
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
  lists_.factors.push_back(factor);
  term().received = true;
  ++i;
  return {};
}

// The factors in order, as the core's products would take them: numbers scale the
// coefficient; once a variable is in, a zero number empties the term but leaves its part
// present until the next variable builds a fresh product, and a product term whose
// coefficient is 0.0 is not stored. False, with the sum untouched, for a square met with a
// coefficient that is not finite: the core's product with x^2 then spreads NaN terms,
// which only a replay reproduces.
bool ExpressionBuilder::Impl::add_monomial(std::span<const Factor> factors, double sign) {
  ids_.clear();
  double c = sign;
  bool stored = true;       // whether the monomial is held (true before any variable)
  std::size_t emptied = 0;  // degree of the part an emptied monomial left present
  for (const Factor& f : factors) {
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
    sums_.add_offset(c);
  } else if (stored) {
    sums_.add_monomial(ids_.ids(), c);
  } else {
    sums_.mark_present(emptied);
  }
  return true;
}

// What the core's products leave of a monomial `c` times `ids_` (c finite and not 0.0):
// its offset is `offset` once a variable is in, and `c` before.
Expression ExpressionBuilder::Impl::monomial_value(double c, double offset) const {
  const std::span<const VarId> ids = ids_.ids();
  switch (ids.size()) {
    case 0:
      return Expression(env_, c);
    case 1: {
      core::Linear linear;
      linear.add(ids[0], c);
      return Expression(env_, offset, std::move(linear));
    }
    case 2: {
      core::Quadratic quadratic;
      quadratic.add(ids[0], ids[1], c);
      return Expression(env_, offset, {}, std::move(quadratic));
    }
    default: {
      HigherOrder higher_order;
      higher_order.add(ids, c);
      return Expression(env_, offset, {}, std::nullopt, std::move(higher_order));
    }
  }
}

// How far a term's factors stay one monomial (see `multiply_monomial`): the factors taken,
// and the coefficient and offset they leave, the monomial's ids in `ids_`.
struct ExpressionBuilder::Impl::MonomialStart {
  std::size_t factors;
  double c;
  double offset;
};

// While the term is one monomial of Binary, Integer and Real variables with a finite
// coefficient other than 0.0, a factor that keeps it so (a number, such a variable, a group
// of one such term) is multiplied in here in O(1), where the core's product rewrites the
// whole monomial, allocating, hashing and sorting each of its ids, so that a chain of
// bracketed factors would take some 40 times as long per byte as a plain sum before the
// budget stops it. The budget counts these products all the same. The core keeps the
// coefficient as the product of the factors' coefficients in order, and the offset at 0.0
// after a variable or a group and scaled by each number; `monomial_value` builds what it
// holds.
auto ExpressionBuilder::Impl::multiply_monomial(const Term& term) -> Result<MonomialStart> {
  const std::span<const Factor> factors = term.factors(lists_);
  const std::span<const Expression> groups = lists_.groups;
  ids_.clear();
  MonomialStart at{0, term.sign, 0.0};
  OperandSize size{1.0, 1.0};
  for (; at.factors < factors.size(); ++at.factors) {
    const Factor& f = factors[at.factors];
    double scale = 1.0;
    std::optional<OneVarTerm> var;
    Vtype vtype = f.vtype;
    switch (f.kind) {
      case Factor::Kind::Number:
        scale = f.number;
        break;
      case Factor::Kind::Var:
        var = OneVarTerm{f.id, 1.0};
        break;
      case Factor::Kind::Group:
        var = single_term(groups[f.group]);
        if (var) {
          scale = var->bias;
          const ArcEnv::ReadGuard guard(env_);
          vtype = (*guard)[var->idx].vtype;
        }
        break;
      case Factor::Kind::Square:
        break;
    }
    const double next = at.c * scale;
    const bool stays = f.kind == Factor::Kind::Number || (var && is_monomial_vtype(vtype));
    if (!stays || !std::isfinite(next) || next == 0.0) break;
    if (Status ok = budget_.count(size, size_of(f, groups)); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    if (var) {
      ids_.multiply(var->idx, vtype);
      at.offset = 0.0;
    } else if (!ids_.ids().empty()) {
      at.offset *= scale;
    }
    at.c = next;
    size = {1.0, 1.0 + static_cast<double>(ids_.ids().size())};
  }
  return at;
}

// The monomial the term's first factors make, then the core's products with the rest, each
// counted by the budget before it is made.
Status ExpressionBuilder::Impl::replay(const Term& term) {
  Result<MonomialStart> start = multiply_monomial(term);
  if (!start) return std::unexpected(std::move(start.error()));
  const std::span<const Factor> factors = term.factors(lists_);
  const std::span<const Expression> groups = lists_.groups;
  Expression t = monomial_value(start->c, start->offset);
  for (const Factor& f : factors.subspan(start->factors)) {
    if (Status ok = budget_.count(size_of(t), size_of(f, groups)); !ok) return ok;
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
        ok = t.mul_assign(groups[f.group]);
        break;
    }
    if (!ok) return ok;
  }
  sums_.add_expression(t);
  return {};
}

Status ExpressionBuilder::Impl::end_term() {
  const Term& t = term();
  if (!t.received) return {};
  const std::span<const Factor> factors = t.factors(lists_);
  if (is_monomial(factors) && add_monomial(factors, t.sign)) return {};
  return replay(t);
}

// Which brackets stand alone in their term, multiplied by nothing but their sign: none
// before, no factor after (`ends_term`). A bracket that closes none (or one never closed)
// is left for the reading itself to refuse where it is met.
// Also counts the frames the levels can take at once (only a bracket opened where its level
// has read a number, a name or a group can need one of its own), so that the frames are
// allocated once, not grown level by level.
void ExpressionBuilder::Impl::read_ahead(std::span<const Token> tokens) {
  constexpr std::uint8_t kJoinsBit = 1;
  constexpr std::uint8_t kFrameBit = 2;
  joins_.clear();
  open_.clear();
  bool received = false;  // whether the term read holds a factor
  bool gathered = false;  // whether the level read has read a number, a name or a group
  std::size_t frames = 1;
  std::size_t most_frames = 1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case LpTokenKind::LParen:
        open_.push_back(static_cast<std::uint32_t>(joins_.size()));
        joins_.push_back((received ? 0 : kJoinsBit) | (gathered ? kFrameBit : 0));
        frames += gathered ? 1 : 0;
        most_frames = std::max(most_frames, frames);
        received = false;
        gathered = false;
        break;
      case LpTokenKind::RParen: {
        if (open_.empty()) break;
        std::uint8_t& bracket = joins_[open_.back()];
        if ((bracket & kJoinsBit) != 0 && !ends_term(tokens, i + 1)) bracket &= ~kJoinsBit;
        frames -= (bracket & kFrameBit) != 0 ? 1 : 0;
        open_.pop_back();
        received = true;  // the group is a factor of the term around
        gathered = true;
        break;
      }
      case LpTokenKind::Plus:
      case LpTokenKind::Minus:
        received = false;
        break;
      case LpTokenKind::Number:
      case LpTokenKind::Name:
        received = true;
        gathered = true;
        break;
      case LpTokenKind::Star:
      case LpTokenKind::Caret:
        break;
    }
  }
  sums_.reserve(most_frames);
  terms_.reserve(most_frames);
}

// A level that joins the one around it holds its entries as that level will
// (`LevelSums::push`), so that it joins as it is.
void ExpressionBuilder::Impl::open_frame() {
  Term& outer = term();
  const bool joins = (joins_[brackets_++] & 1) != 0;
  if (!outer.received && sums_.empty()) {
    const bool outer_joins = sums_.joins();
    suspended_.push_back(static_cast<Suspended>((outer.sign > 0.0 ? 1 : -1) *
                                                (kLends | (outer_joins ? kJoins : 0))));
    sums_.enter(outer.sign, joins);
    outer.sign = 1.0F;
    return;
  }
  suspended_.push_back(0);
  sums_.push(outer.received ? 1.0 : outer.sign * sums_.scale(), joins);
  terms_.emplace_back(lists_);
}

// Ends the innermost group. One that stands alone in its term, multiplied by nothing but
// its sign, joins the level around it, whatever it holds: nested sums read in time linear
// in the text, and the budget counts no product for them. Any other group is finished and
// multiplied into the enclosing term.
Status ExpressionBuilder::Impl::close_frame() {
  if (Status ok = end_term(); !ok) return ok;
  Term& inner = term();
  inner.restart(lists_, 1.0F);
  const Suspended outer = suspended_.back();
  suspended_.pop_back();
  const bool joins = sums_.joins();
  if (outer != 0) {
    const double sign = outer > 0 ? 1.0 : -1.0;
    const bool outer_joins = ((outer > 0 ? outer : -outer) & kJoins) != 0;
    inner.sign = static_cast<float>(sign);
    if (joins) {
      sums_.join_in_place(sign, outer_joins);
      return {};
    }
    Expression group = sums_.finish(env_);
    sums_.enter(sign, outer_joins);
    push_group(std::move(group));
    return {};
  }
  if (joins) {
    sums_.join(terms_[terms_.size() - 2].sign);
    terms_.pop_back();
    return {};
  }
  Expression group = sums_.finish(env_);
  sums_.pop();
  terms_.pop_back();
  push_group(std::move(group));
  return {};
}

// A finished group becomes a factor of the innermost term.
void ExpressionBuilder::Impl::push_group(Expression group) {
  lists_.factors.push_back({Factor::Kind::Group, Vtype::Real, 0.0, 0, lists_.groups.size()});
  lists_.groups.push_back(std::move(group));
  term().received = true;
}

void ExpressionBuilder::Impl::reset() {
  // A failed run may have left levels open and partial sums behind.
  sums_.start();
  lists_.clear();
  terms_.clear();
  terms_.emplace_back(lists_);
  suspended_.clear();
  brackets_ = 0;
}

Result<Expression> ExpressionBuilder::Impl::run(std::span<const Token> tokens) {
  reset();
  if (tokens.size() >= UINT32_MAX) return std::unexpected(too_many_entries());
  read_ahead(tokens);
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
        ok = end_term();
        term().restart(lists_, tokens[i].kind == LpTokenKind::Plus ? 1.0F : -1.0F);
        ++i;
        break;
      case LpTokenKind::LParen:
        open_frame();
        ++i;
        break;
      case LpTokenKind::RParen:
        if (suspended_.empty()) return std::unexpected(unreadable_tokens("a ')' closes no group"));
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
    if (sums_.overflowed()) return std::unexpected(too_many_entries());
  }
  if (!suspended_.empty()) return std::unexpected(unreadable_tokens("a '(' is never closed"));
  if (Status ok = end_term(); !ok) return std::unexpected(std::move(ok.error()));
  if (sums_.overflowed()) return std::unexpected(too_many_entries());
  Expression out = sums_.finish(env_);
  reset();
  return out;
}

// A plain sum's terms go in as the monomial path would add them: one variable each, the
// constant as the sum of the terms without variables.
Result<Expression> ExpressionBuilder::Impl::run(std::span<const LinearTerm> terms,
                                                double constant) {
  plain_.clear();
  core::CancelPoll poll;
  // The check is asked a block of terms at a time, which keeps the loop tight.
  constexpr std::size_t kBlock = 1024;
  for (std::size_t at = 0; at < terms.size(); at += kBlock) {
    const std::span<const LinearTerm> block =
        terms.subspan(at, std::min(kBlock, terms.size() - at));
    if (poll.cancelled(block.size())) return core::interrupted();
    for (const LinearTerm& t : block) {
      plain_.push_back({resolver_.bound(t.name).id, t.coefficient});
    }
  }
  Expression out(env_, constant + 0.0, LevelSums::gathered_linear(plain_));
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
  return internal::ExpressionBuilder(env, resolver, internal::product_budget(compact.size()))
      .build(compact);
}

}  // namespace zelkmodel::translate::lp::reader
