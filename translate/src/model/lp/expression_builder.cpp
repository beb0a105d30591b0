// Evaluates LP tokens into an expression. Open parenthesis levels live on an explicit stack
// (nesting depth comes from the input, so no recursion): a level that holds something when a
// bracket opens keeps a small frame, an empty one only its sign, and all of them share one
// set of flat lists. A level gathers its terms there, sorted and merged once when it closes;
// this gives the floats that adding term after term with the core's operations would give.
//
// A term is a list of factors, evaluated when the term ends. A product of numbers and of
// Binary, Integer and Real variables is a single monomial, evaluated here; any other term
// (a group, a Spin or InvertedBinary variable, a number that is not finite) is replayed
// with the core's product operations, which know every rule, once it stops being a single
// monomial.
//
// A group that nothing but its sign multiplies, holding linear terms and a constant with
// each variable once, is not finished and multiplied: its entries, held from the start with
// the sign they will take in the levels around it (`TermSum` scale), stay where they lie and
// join the level around, which sums them in the order its finished form would bring them.
// Sums nested in brackets, however deep, thus read in time linear in the text and cost the
// budget nothing.
//
// A product of groups grows with the product of their sizes (k two-term groups expand into
// 2^k terms), and a product of many factors with the length of its terms (a group times k
// variables rewrites every term k times, each longer). Before each product a replayed term
// makes, the entries it can write (see `product_budget`) are added up, and the product that
// takes the total past the builder's budget, which grows with the size of the input, is
// refused: one huge product, or many just below the limit, never reach memory, and an input
// does work in proportion to its size.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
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
  std::size_t group = 0;  // index into Lists::groups
};

struct PairTerm {
  VarId row;
  VarId column;
  double bias;
};

// The lists of every open level, one above the other: a level appends at the ends while the
// levels around it wait, and what it appended goes when it ends. An open level then costs a
// few words however deep the nesting, and the lists keep their capacity between levels.
struct Lists {
  std::vector<OneVarTerm> linear;
  std::vector<PairTerm> pairs;
  std::vector<Factor> factors;
  std::vector<Expression> groups;

  void clear() {
    linear.clear();
    pairs.clear();
    factors.clear();
    groups.clear();
  }
};

// The term being read: its factors are `Lists::factors` from `begin` on, and the groups they
// index sit in `Lists::groups` from `groups_begin` on.
struct Term {
  double sign = 1.0;
  std::size_t begin;
  std::size_t groups_begin;
  bool received = false;

  explicit Term(const Lists& lists)
      : begin(lists.factors.size()), groups_begin(lists.groups.size()) {}
  [[nodiscard]] std::span<const Factor> factors(const Lists& lists) const {
    return std::span(lists.factors).subspan(begin);
  }
  void restart(Lists& lists, double s) {
    sign = s;
    lists.factors.resize(begin);
    lists.groups.erase(lists.groups.begin() + static_cast<std::ptrdiff_t>(groups_begin),
                       lists.groups.end());
    received = false;
  }
};

// Where each variable's latest entry sits in `Lists::linear`, so that a level can tell
// whether a variable repeats within it without reading its entries: as each entry is
// appended, the position of the same variable's entry before it (if that is still in the
// lists) is returned, and a level whose entries all name it from before its start holds
// each variable once.
class RepeatIndex {
 public:
  /// Records the entry of `id` appended at `at`; one past the position of the entry of `id`
  /// before it, 0 when there is none. Past `kMostEntries` entries, positions are not
  /// recorded and every entry is said to repeat (SIZE_MAX).
  std::size_t append(VarId id, std::size_t at) {
    if (at >= kMostEntries) return SIZE_MAX;
    const std::uint32_t before = last(id);
    if (before_.size() <= at) before_.resize(at + 1);
    before_[at] = before;
    set_last(id, static_cast<std::uint32_t>(at + 1), at);
    return before;
  }
  /// Forgets `entries`, which sit from `begin` on and are about to leave the lists, latest
  /// first, so that each of their variables is found where it was before them.
  void forget(std::span<const OneVarTerm> entries, std::size_t begin) {
    // Entries past `kMostEntries` were never recorded.
    const std::size_t recorded =
        before_.size() > begin ? std::min(entries.size(), before_.size() - begin) : 0;
    for (std::size_t k = recorded; k-- > 0;) set_last(entries[k].idx, before_[begin + k], 0);
  }

 private:
  static constexpr std::size_t kMostEntries = UINT32_MAX - 1;

  [[nodiscard]] std::uint32_t last(VarId id) const {
    if (id < dense_.size()) return dense_[id];
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? 0 : it->second;
  }
  // Ids within a few times the entries recorded so far sit in a table, any other in a hash
  // map: a variable of a high id in a sparse environment costs no table of its size.
  void set_last(VarId id, std::uint32_t value, std::size_t at) {
    if (id >= dense_.size() && id < 4 * at + 1024) grow(id);
    if (id < dense_.size()) {
      dense_[id] = value;
    } else if (value == 0) {
      sparse_.erase(id);
    } else {
      sparse_[id] = value;
    }
  }
  void grow(VarId id) {
    dense_.resize(std::max(std::size_t{id} + 1, 2 * dense_.size()), 0);
    std::erase_if(sparse_, [&](const auto& entry) {
      if (entry.first >= dense_.size()) return false;
      dense_[entry.first] = entry.second;
      return true;
    });
  }

  std::vector<std::uint32_t> dense_;                 // by id: one past its latest entry
  std::unordered_map<VarId, std::uint32_t> sparse_;  // the same, for the ids past it
  std::vector<std::uint32_t> before_;  // by position: the entry of its id before it, as `dense_`
};

// The terms of one level, gathered in order at the ends of `Lists::linear` and `pairs`.
// Linear entries are held multiplied by `scale`: 1 for a group that follows a factor of its
// term, else the scale of the level around it times the sign of the group's term there, so
// that a level joining the one around it needs no change to its entries (see
// `ExpressionBuilder::Impl::close_frame`). `repeats`, when given, records them so that the
// level knows whether a variable repeats in it.
class TermSum {
 public:
  explicit TermSum(const Lists& lists, RepeatIndex* repeats = nullptr, double scale = 1.0)
      : linear_begin_(lists.linear.size()),
        pairs_begin_(lists.pairs.size()),
        repeats_(repeats),
        scale_(scale) {}
  void add_offset(double c) { offset_ = c + offset_; }
  void add_monomial(Lists& lists, std::span<const VarId> ids, double c) {
    if (ids.size() == 1) {
      add_linear(lists, ids[0], c);
    } else if (ids.size() == 2) {
      add_pair(lists, std::min(ids[0], ids[1]), std::max(ids[0], ids[1]), c, !quadratic_present_);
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
  void add_expression(Lists& lists, const Expression& e);
  // Whether nothing was gathered: the sum is then as a new one would be.
  [[nodiscard]] bool empty(const Lists& lists) const {
    return std::bit_cast<std::uint64_t>(offset_) == 0 && lists.linear.size() == linear_begin_ &&
           lists.pairs.size() == pairs_begin_ && !quadratic_present_ && !higher_order_;
  }
  /// The sum gathered, its entries taken off the lists; the sum is empty afterwards.
  [[nodiscard]] Expression finish(Lists& lists, const ArcEnv& env);

  /// Whether the sum is linear terms and a constant, each variable in one term at most: as
  /// it is, it adds into a sum around it as its finished expression would.
  [[nodiscard]] bool stands_as_gathered() const {
    return !quadratic_present_ && !higher_order_ && repeat_end_ <= linear_begin_;
  }
  /// Adds `inner`, a sum whose entries follow this one's in the lists and are held as this
  /// one's are (`stands_as_gathered`), times `sign`, as adding the product of `sign` and its
  /// finished expression would: its offset scaled, its entries left where they are.
  void absorb(const TermSum& inner, double sign) {
    offset_ = (0.0 + sign * inner.offset_) + offset_;
    repeat_end_ = std::max(repeat_end_, inner.repeat_end_);
  }
  /// The frame of this sum passes from a level to one inside it whose term in the level
  /// around has `sign`, or back: entries from now on are held as the other level holds them.
  void rescale(double sign) { scale_ = sign * scale_; }
  /// The level of this sum ends inside a level that shares its frame and had gathered
  /// nothing, whose term it is with `sign`: `absorb` into that level's empty sum, in place.
  void become_outer(double sign) {
    offset_ = (0.0 + sign * offset_) + 0.0;
    rescale(sign);
  }
  [[nodiscard]] double scale() const { return scale_; }

 private:
  // Inlined: a plain sum of a million terms passes here once a term.
  [[gnu::always_inline]] void add_linear(Lists& lists, VarId id, double c) {
    lists.linear.push_back({id, c * scale_});
    if (repeats_ != nullptr) record(id, lists.linear.size() - 1);
  }
  void record(VarId id, std::size_t at) {
    repeat_end_ = std::max(repeat_end_, repeats_->append(id, at));
  }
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
  static void add_pair(Lists& lists, VarId row, VarId column, double c, bool first) {
    if (c != 0.0 || first) lists.pairs.push_back({row, column, c});
  }

  double offset_ = 0.0;
  std::size_t linear_begin_;
  std::size_t pairs_begin_;
  RepeatIndex* repeats_;
  double scale_;
  // One past the latest position at which an entry of this sum found its variable before.
  std::size_t repeat_end_ = 0;
  core::OptionalBox<HigherOrder> higher_order_;
  bool quadratic_present_ = false;
};

void TermSum::add_expression(Lists& lists, const Expression& e) {
  add_offset(e.offset());
  for (const OneVarTerm& t : e.linear_part()) add_linear(lists, t.idx, t.bias);
  if (e.quadratic_part()) {
    const bool first = !quadratic_present_;
    quadratic_present_ = true;
    for (const core::TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const OneVarTerm& t : row.neighborhood) add_pair(lists, row.idx, t.idx, t.bias, first);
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
void sort_small(std::span<OneVarTerm> terms) {
  for (std::size_t i = 1; i < terms.size(); ++i) {
    const OneVarTerm t = terms[i];
    std::size_t j = i;
    for (; j > 0 && terms[j - 1].idx > t.idx; --j) terms[j] = terms[j - 1];
    terms[j] = t;
  }
}

Expression TermSum::finish(Lists& lists, const ArcEnv& env) {
  constexpr std::size_t kSmall = 32;
  const std::span<OneVarTerm> terms = std::span(lists.linear).subspan(linear_begin_);
  if (repeats_ != nullptr) repeats_->forget(terms, linear_begin_);
  // The scale is a sign: multiplied by it again, each entry is as it was made, a NaN too (the
  // hardware returns a NaN operand as it is, as in the core's product by the sign).
  if (scale_ != 1.0) {
    for (OneVarTerm& t : terms) t.bias = t.bias * scale_;
  }
  core::Linear linear;
  if (terms.size() <= kSmall) {
    // Sorted here, the terms need no second list: the entries `add_terms` would make (terms
    // of 0.0 left out, those of one id summed in order) go straight into the store.
    sort_small(terms);
    std::size_t kept = 0;
    for (const OneVarTerm& t : terms) {
      if (t.bias == 0.0) continue;
      if (kept != 0 && terms[kept - 1].idx == t.idx) {
        terms[kept - 1].bias += t.bias;
      } else {
        terms[kept++] = t;
      }
    }
    linear.biases().reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) linear.biases().push_back(terms[k].idx, terms[k].bias);
  } else {
    linear.add_terms(terms);
  }
  core::OptionalBox<core::Quadratic> quadratic;
  if (quadratic_present_) {
    // Stable, so the terms of one pair keep their order and sum as one-by-one adds would.
    const std::span<PairTerm> pairs = std::span(lists.pairs).subspan(pairs_begin_);
    std::ranges::stable_sort(pairs, [](const PairTerm& a, const PairTerm& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    quadratic.emplace();
    for (const PairTerm& p : pairs) {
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
  lists.linear.resize(linear_begin_);
  lists.pairs.resize(pairs_begin_);
  repeat_end_ = 0;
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
  return size_of(groups[f.group]);
}

// The most entries the product of operands of sizes `a` and `b` writes: each pair of terms
// makes one term with both lists of variables and one coefficient.
double product_entries(OperandSize a, OperandSize b) {
  return a.terms * b.entries + b.terms * a.entries - a.terms * b.terms;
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
  struct Frame {
    TermSum sum;
    Term term;

    Frame(const Lists& lists, RepeatIndex& repeats, double scale)
        : sum(lists, &repeats, scale), term(lists) {}
  };
  // What the levels around the innermost one hold: a level that had gathered nothing when
  // its bracket opened is only the sign of its term (1 or -1) and shares the innermost
  // frame, whose lists start where its own did; any other level is 0, its frame in `frames_`.
  // A nesting of brackets alone thus takes a byte a level.
  using Suspended = std::int8_t;

  Frame& top() { return frames_.back(); }
  void open_frame();
  void reset();

  [[nodiscard]] Status read_number(std::span<const Token> tokens, std::size_t& i);
  [[nodiscard]] Status read_name(std::span<const Token> tokens, std::size_t& i);
  [[nodiscard]] Status end_term(Frame& frame);
  [[nodiscard]] Status close_frame(bool alone);
  void push_group(Expression group);
  [[nodiscard]] bool add_monomial(std::span<const Factor> factors, double sign, TermSum& sum);
  [[nodiscard]] Status replay(const Term& term, TermSum& sum);
  struct MonomialStart;
  [[nodiscard]] Result<MonomialStart> multiply_monomial(const Term& term);
  [[nodiscard]] Status count_product(OperandSize a, OperandSize b);
  [[nodiscard]] Expression monomial_value(double c, double offset) const;

  const ArcEnv& env_;
  Resolver& resolver_;
  Lists lists_;
  RepeatIndex repeats_;
  std::vector<Frame> frames_;
  std::vector<Suspended> suspended_;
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
  top().term.received = true;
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
  top().term.received = true;
  ++i;
  return {};
}

// The factors in order, as the core's products would take them: numbers scale the
// coefficient; once a variable is in, a zero number empties the term but leaves its part
// present until the next variable builds a fresh product, and a product term whose
// coefficient is 0.0 is not stored. False, with `sum` untouched, for a square met with a
// coefficient that is not finite: the core's product with x^2 then spreads NaN terms,
// which only a replay reproduces.
bool ExpressionBuilder::Impl::add_monomial(std::span<const Factor> factors, double sign,
                                           TermSum& sum) {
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
    sum.add_offset(c);
  } else if (stored) {
    sum.add_monomial(lists_, ids_.ids(), c);
  } else {
    sum.mark_present(emptied);
  }
  return true;
}

// Counted from the sizes as they are, so that products that collapse (binary variables
// squared) count what they really write.
Status ExpressionBuilder::Impl::count_product(OperandSize a, OperandSize b) {
  expanded_ += product_entries(a, b);
  if (expanded_ > budget_) return std::unexpected(product_too_large(budget_));
  return {};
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
    if (Status ok = count_product(size, size_of(f, groups)); !ok) {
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
Status ExpressionBuilder::Impl::replay(const Term& term, TermSum& sum) {
  Result<MonomialStart> start = multiply_monomial(term);
  if (!start) return std::unexpected(std::move(start.error()));
  const std::span<const Factor> factors = term.factors(lists_);
  const std::span<const Expression> groups = lists_.groups;
  Expression t = monomial_value(start->c, start->offset);
  for (const Factor& f : factors.subspan(start->factors)) {
    if (Status ok = count_product(size_of(t), size_of(f, groups)); !ok) return ok;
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
  sum.add_expression(lists_, t);
  return {};
}

Status ExpressionBuilder::Impl::end_term(Frame& frame) {
  if (!frame.term.received) return {};
  const std::span<const Factor> factors = frame.term.factors(lists_);
  if (is_monomial(factors) && add_monomial(factors, frame.term.sign, frame.sum)) return {};
  return replay(frame.term, frame.sum);
}

// A group that may end up alone in its term holds its linear entries as the level around
// it will (`TermSum` scale), so that it can stay in the lists when it closes.
void ExpressionBuilder::Impl::open_frame() {
  Frame& outer = top();
  if (!outer.term.received && outer.sum.empty(lists_)) {
    suspended_.push_back(outer.term.sign > 0.0 ? 1 : -1);
    outer.sum.rescale(outer.term.sign);
    outer.term.sign = 1.0;
    return;
  }
  suspended_.push_back(0);
  const double scale = outer.term.received ? 1.0 : outer.term.sign * outer.sum.scale();
  frames_.emplace_back(lists_, repeats_, scale);
}

// Ends the innermost group. One that stands alone in its term, multiplied by nothing but
// its sign (`alone`: no factor follows), and that holds linear terms and a constant with
// each variable once, is added to the level around it where it lies: its entries are
// already held as that level's, and adding them one by one there sums each variable's
// coefficients in the order the finished group would bring them, so nested sums read in
// time linear in the text and the budget counts no product for them. Any other group is
// finished and multiplied into the enclosing term.
Status ExpressionBuilder::Impl::close_frame(bool alone) {
  Frame& inner = top();
  if (Status ok = end_term(inner); !ok) return ok;
  inner.term.restart(lists_, 1.0);
  const Suspended outer = suspended_.back();
  suspended_.pop_back();
  if (outer != 0) {
    inner.term.sign = outer;
    if (alone && inner.sum.stands_as_gathered()) {
      inner.sum.become_outer(outer);
      return {};
    }
    Expression group = inner.sum.finish(lists_, env_);
    inner.sum.rescale(outer);
    push_group(std::move(group));
    return {};
  }
  Frame& around = frames_[frames_.size() - 2];
  if (alone && !around.term.received && inner.sum.stands_as_gathered()) {
    around.sum.absorb(inner.sum, around.term.sign);
    frames_.pop_back();
    return {};
  }
  Expression group = inner.sum.finish(lists_, env_);
  frames_.pop_back();
  push_group(std::move(group));
  return {};
}

// A finished group becomes a factor of the innermost term.
void ExpressionBuilder::Impl::push_group(Expression group) {
  lists_.factors.push_back({Factor::Kind::Group, Vtype::Real, 0.0, 0, lists_.groups.size()});
  lists_.groups.push_back(std::move(group));
  top().term.received = true;
}

void ExpressionBuilder::Impl::reset() {
  // A failed run may have left levels open and partial sums behind.
  frames_.clear();
  suspended_.clear();
  repeats_.forget(lists_.linear, 0);
  lists_.clear();
}

Result<Expression> ExpressionBuilder::Impl::run(std::span<const Token> tokens) {
  reset();
  frames_.emplace_back(lists_, repeats_, 1.0);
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
        top().term.restart(lists_, tokens[i].kind == LpTokenKind::Plus ? 1.0 : -1.0);
        ++i;
        break;
      case LpTokenKind::LParen:
        open_frame();
        ++i;
        break;
      case LpTokenKind::RParen:
        if (suspended_.empty()) return std::unexpected(unreadable_tokens("a ')' closes no group"));
        ok = close_frame(ends_term(tokens, i + 1));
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
  if (!suspended_.empty()) return std::unexpected(unreadable_tokens("a '(' is never closed"));
  if (Status ok = end_term(top()); !ok) return std::unexpected(std::move(ok.error()));
  Expression out = top().sum.finish(lists_, env_);
  reset();
  return out;
}

// A plain sum's terms go in as the monomial path would add them: one variable each, the
// constant as the sum of the terms without variables.
Result<Expression> ExpressionBuilder::Impl::run(std::span<const LinearTerm> terms,
                                                double constant) {
  reset();
  TermSum sum(lists_);
  sum.add_offset(constant);
  core::CancelPoll poll;
  // The check is asked a block of terms at a time, which keeps the loop tight.
  constexpr std::size_t kBlock = 1024;
  for (std::size_t at = 0; at < terms.size(); at += kBlock) {
    const std::span<const LinearTerm> block =
        terms.subspan(at, std::min(kBlock, terms.size() - at));
    if (poll.cancelled(block.size())) {
      lists_.clear();
      return core::interrupted();
    }
    for (const LinearTerm& t : block) {
      const VarId id = resolver_.bound(t.name).id;
      sum.add_monomial(lists_, std::span(&id, 1), t.coefficient);
    }
  }
  Expression out = sum.finish(lists_, env_);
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
