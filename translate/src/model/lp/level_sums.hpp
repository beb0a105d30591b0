// level_sums.hpp: the sums of the open bracket levels of an LP expression, and how a level
// ends: joining the level around it, or finished into an expression.
//
// Every level gathers the terms of its sum in lists shared by all levels, after those of
// the levels around it. Which way a level ends is known when it opens (the builder reads
// ahead to its bracket's end), and it gathers accordingly:
// - A level that nothing but its sign multiplies joins the level around it (`join`,
//   `join_in_place`): it is neither finished nor multiplied. It holds one entry (its head)
//   per variable, pair of variables and higher-order key, with that level's sum of the key
//   so far: a term of a key whose head it holds is added into it at once; a term of a key
//   whose head a joining level around holds starts a head here, combined into the outer
//   head when the level holding it joins that level (a registration, kept by the level
//   inside that one on the way here).
// - Any other level (the outermost, a factor of a product) is finished (`finish`): it
//   appends its terms, and sorts and sums them when it ends; a joining level's linear and
//   pair heads stay in its lists as terms of its own, its higher-order heads go into its
//   store.
// So nested sums read in time linear in the text, whatever they hold (but for a binary
// search over the open levels for a key that a level around holds), and only the products
// of factors cost the builder's budget.
//
// The result is that of finishing every group and multiplying it by its sign with the
// core's operations, bit for bit: each level's sums are added in the order its terms come,
// a group's sum entering the level around it at the group's place; and each part's zero
// rules apply where a finished group would apply them:
// - linear: a term of 0.0 is ignored; a sum that reaches 0.0 stays stored; a group's 0.0 is
//   dropped by its product;
// - quadratic: the same, but the first term that brings a quadratic part to a level stores
//   its zeros too;
// - higher-order: every term creates its key, the first term that brings the part as it
//   is, later ones added to 0.0 (so -0.0 becomes 0.0); a group's product drops the keys
//   before its first one that is not 0.0 and adds the rest, as 0.0 plus its sum.
// A joining level's sums reach a level that is finished only through those rules, which
// ignore the sign of a zero and whether a zero was a term or a sum: so a joining level
// ignores zero terms but the higher-order ones (which make keys), and keeps no sign of zero
// to any purpose; the level that is finished applies the rules in full.
//
// List entries are held multiplied by the scale of their level, a sign (see `push`), so that
// a level joining the one around needs no change to them (offsets and a finished level's
// higher-order store hold their true values): a joining level adds terms times its
// scale into heads, which gives the sums times the scale but for the sign of a zero; a
// finished level multiplies by its scale again before it sums. Multiplying by a sign is
// exact and leaves a NaN as it is, as the core's product by a sign does.
//
// Entries are numbered in 32 bits: past 2^32 - 2 entries of a part at once, or 2^30 - 1
// registrations made in one build, the builder refuses the text (`overflowed`).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/lp/id_index.hpp"
#include "model/lp/key_index.hpp"
#include "model/lp/pair_index.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/optional_box.hpp"

namespace zelkmodel::translate::lp::internal {

class LevelSums {
 public:
  /// One level that is finished, of scale 1, and nothing held: what a failed build left is
  /// forgotten.
  void start();
  /// Room for `levels` levels open at once.
  void reserve(std::size_t levels) { levels_.reserve(levels); }
  /// Opens a level inside the innermost one; `joins` when nothing but its sign multiplies
  /// it. Its `scale` is 1 when a factor of its term comes before its bracket, else the
  /// innermost level's scale times the sign of the term it stands in (so that it could join
  /// as it is).
  void push(double scale, bool joins);
  /// The innermost level, which gathered nothing, now stands for another level: the level
  /// its bracket opens, whose term in it has `sign`, or, after `finish`, the level around
  /// it again with the sign its term has there; `joins` as for `push`.
  void enter(double sign, bool joins);
  /// Whether the innermost level gathered nothing: it is then as a new one would be (its
  /// registrations, if any, stand for heads gone, which carrying out checks).
  [[nodiscard]] bool empty() const;
  [[nodiscard]] double scale() const { return levels_.back().scale; }
  /// Whether the innermost level joins the level around it.
  [[nodiscard]] bool joins() const { return levels_.back().joins; }
  /// Whether a part held more entries than 32 bits number, or a build made more
  /// registrations than 30 bits do.
  [[nodiscard]] bool overflowed() const { return overflowed_; }

  // A term of the innermost level.
  void add_offset(double c) { levels_.back().offset = c + levels_.back().offset; }
  /// A monomial of `ids` (as multiplied) with coefficient `c` (0.0 only after an underflow).
  void add_monomial(std::span<const core::VarId> ids, double c);
  /// A term emptied by a zero factor still leaves the part it lived in present.
  void mark_present(std::size_t num_ids);
  /// Every term of `e`, as adding it with the core's operations would.
  void add_expression(const core::Expression& e);

  /// The innermost level, whose term in the level around it has `sign` and holds nothing
  /// but it, joins that level and closes.
  void join(double sign);
  /// As `join`, where the level around shares the innermost level's frame: it had gathered
  /// nothing when the bracket opened (`enter`), and the innermost level now stands for it;
  /// `joins` tells how that level ends.
  void join_in_place(double sign, bool joins);
  /// The innermost level's sum; its entries leave the lists and the level is empty again,
  /// as it was when it opened.
  [[nodiscard]] core::Expression finish(const core::ArcEnv& env);
  /// Closes the innermost level, after `finish`.
  void pop() { levels_.pop_back(); }

  /// The linear part of terms gathered in order (0.0 ones ignored): sorted by id, the terms
  /// of one id summed in order, as adding them one by one would. Sorts `terms` when they
  /// are few.
  [[nodiscard]] static core::Linear gathered_linear(std::span<core::OneVarTerm> terms);

 private:
  // An open level: where its entries start in each list, and its own state.
  struct Level {
    double offset;
    core::OptionalBox<core::HigherOrder> higher_order;  // of a level that is finished
    float scale;  // a sign, exact in a float: every frame holds a level
    std::uint32_t linear_begin;
    std::uint32_t pairs_begin;
    std::uint32_t higher_begin;
    std::uint32_t higher_before;  // the last higher-order head when it opened
    std::uint32_t nonzero_pairs;  // its pair heads whose sum is not 0.0
    std::uint32_t up;             // registrations to carry out when it joins, in any order
    bool joins;
    bool quadratic_present;
    bool higher_order_present;
  };
  // Per entry of each part.
  struct Link {
    std::uint32_t before;  // an earlier entry of its key: the head when it was made, or
                           // one that stands for it
    std::uint32_t registration : 30;
    std::uint32_t dead : 1;     // combined into another head, or dropped
    std::uint32_t indexed : 1;  // a head entered in its key's index (higher-order
                                // entries are heads all)
  };
  using PairEntry = PairTerm;
  struct HigherEntry {
    std::uint32_t ids_begin;  // its key in `higher_ids_`
    std::uint32_t ids_end;
    double value;
    std::uint32_t previous;  // the heads before and after it
    std::uint32_t next;
  };
  enum class PartKind : std::uint8_t { Linear, Pair, Higher };
  // Head `b`'s sum enters head `a` of the level around when the level keeping it joins.
  struct Registration {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t next;  // the level's next registration
    PartKind part;
  };

  void add_linear(core::VarId id, double c);
  void append_linear(core::VarId id, double c);
  void add_pair(core::VarId row, core::VarId column, double c, bool first);
  void add_higher(std::span<const core::VarId> ids, double c, bool first);
  [[nodiscard]] bool overflows(std::size_t size, std::size_t most);
  void enroll(std::uint32_t head, std::uint32_t entry, PartKind part, std::size_t owner);
  template <std::uint32_t Level::* kBegin>
  [[nodiscard]] std::size_t owner_of(std::uint32_t entry) const;
  void combine(std::uint32_t r, std::int64_t& nonzero_pairs);
  [[nodiscard]] bool drop_leading_zeros(const Level& level);
  void unlink_higher(std::uint32_t at);
  void gather_joining(Level& inner, Level& outer);
  void truncate_higher(std::uint32_t begin, std::uint32_t before);
  void forget_heads(const Level& level);

  std::vector<Level> levels_;
  std::vector<core::OneVarTerm> linear_;
  std::vector<Link> linear_links_;
  IdIndex linear_index_;
  std::vector<PairEntry> pairs_;
  std::vector<Link> pair_links_;
  PairIndex pair_index_;
  std::vector<HigherEntry> higher_;
  std::vector<Link> higher_links_;
  std::vector<core::VarId> higher_ids_;  // the keys of `higher_`, back to back
  KeyIndex higher_index_;
  std::uint32_t live_first_;  // the higher-order heads in order, linked through the entries
  std::uint32_t live_last_;
  std::vector<Registration> registrations_;
  std::vector<core::VarId> key_;  // scratch: a higher-order key sorted
  bool overflowed_ = false;
};

}  // namespace zelkmodel::translate::lp::internal
