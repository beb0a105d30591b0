// level_sums.hpp: the sums of the open bracket levels of an LP expression, and how a level
// ends: joining the level around it, or finished into an expression.
//
// Every level gathers the terms of its sum in lists shared by all levels, after those of
// the levels around it. A level holds one entry (its head) per variable, pair of variables
// and higher-order key it has met, with that level's sum of the key so far: a term of a key
// whose head the level holds is added into it at once; a term of a key held only by a level
// around starts a head here, and is combined into the outer head when the level holding it
// joins that level (a registration, kept by the level inside that one on the way here).
//
// A level that nothing but its sign multiplies (`join`, `join_in_place`) is neither
// finished nor multiplied: its heads stay where they lie and become heads of the level
// around, or are added into that level's heads. A level that is a factor of a product is
// finished (`finish`), its heads built into the parts of an expression and taken off the
// lists. So nested sums read in time linear in the text, whatever they hold, and only the
// products of factors cost the builder's budget.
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
//   before its first one that is not 0.0 and adds the rest.
// A head records the level that last added into it, so that a level can tell what it added
// itself from what a joining level left (a 0.0 left by a group is no term of its own).
//
// Entries are held multiplied by the scale of their level, a sign (see `push`), so that a
// level joining the one around needs no change to them. Each level's sums are made in its
// own terms (held times scale, times scale again), so zeros keep the sign the core's
// operations would give them.
//
// Entries are numbered in 32 bits: past 2^32 - 2 of a part at once, or as many levels, the
// builder refuses the text (`overflowed`).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/lp/repeat_index.hpp"
#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::translate::lp::internal {

class LevelSums {
 public:
  /// One level, of scale 1, and nothing held: what a failed build left is forgotten.
  void start();
  /// Opens a level inside the innermost one, of `scale`: 1 when a factor of its term comes
  /// before its bracket (it will be finished), else the innermost level's scale times the
  /// sign of the term it stands in (so that it can join as it is).
  void push(double scale);
  /// The innermost level, which gathered nothing, now stands for the level its bracket
  /// opens, whose term in it has `sign`: it holds its entries as that level would.
  void enter(double sign) { levels_.back().scale = sign * levels_.back().scale; }
  /// Whether the innermost level gathered nothing: it is then as a new one would be.
  [[nodiscard]] bool empty() const;
  [[nodiscard]] double scale() const { return levels_.back().scale; }
  /// Whether a part held more entries, or the text more levels, than 32 bits number.
  [[nodiscard]] bool overflowed() const { return overflowed_; }

  // A term of the innermost level.
  void add_offset(double c) { levels_.back().offset = c + levels_.back().offset; }
  /// A monomial of `ids` (as multiplied) with coefficient `c`, not 0.0.
  void add_monomial(std::span<const core::VarId> ids, double c);
  /// A term emptied by a zero factor still leaves the part it lived in present.
  void mark_present(std::size_t num_ids);
  /// Every term of `e`, as adding it with the core's operations would.
  void add_expression(const core::Expression& e);

  /// The innermost level, whose term in the level around it has `sign` and holds nothing
  /// but it, joins that level.
  void join(double sign);
  /// As `join`, where the level around shares the innermost level's frame: it had gathered
  /// nothing when the bracket opened (`enter`), and the innermost level now stands for it.
  void join_in_place(double sign);
  /// The innermost level's sum; its entries leave the lists and the level is empty again,
  /// as it was when it opened.
  [[nodiscard]] core::Expression finish(const core::ArcEnv& env);
  /// Closes the innermost level (finished or joined).
  void pop() { levels_.pop_back(); }

 private:
  // An open level: where its entries start in each list, and its own state.
  struct Level {
    double offset;
    double scale;
    std::uint32_t linear_begin;
    std::uint32_t pairs_begin;
    std::uint32_t higher_begin;
    std::uint32_t higher_before;  // the last higher-order head when it opened
    std::uint32_t nonzero_pairs;  // its pair heads whose sum is not 0.0
    std::uint32_t up_first;       // registrations to carry out when it joins the level around
    std::uint32_t up_last;
    std::uint32_t id;  // which level it stands for, as heads record it
    bool quadratic_present;
    bool higher_order_present;
  };
  // Per entry of each part.
  struct Link {
    std::uint32_t before;  // the head of its key when it was made
    std::uint32_t stamp;   // the level that last added into it
    std::uint32_t registration;
    bool dead;  // combined into another head, or dropped
  };
  struct PairEntry {
    core::VarId row;
    core::VarId column;
    double value;
  };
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
  void add_pair(core::VarId row, core::VarId column, double c, bool first);
  void add_higher(std::span<const core::VarId> ids, double c, bool first);
  void enroll(std::uint32_t head, std::uint32_t entry, PartKind part, std::size_t owner);
  template <std::uint32_t Level::*kBegin>
  [[nodiscard]] std::size_t owner_of(std::uint32_t entry) const;
  void combine(std::uint32_t r, Level& outer, std::int64_t& nonzero_pairs);
  [[nodiscard]] bool drop_leading_zeros(const Level& level);
  void unlink_higher(std::uint32_t at);
  void truncate(const Level& level);
  [[nodiscard]] std::uint32_t next_id();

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
  std::vector<core::VarId> key_;                // scratch: a higher-order key sorted
  std::vector<core::OneVarTerm> finish_linear_;  // scratch of `finish`
  std::vector<PairEntry> finish_pairs_;
  std::uint32_t last_id_ = 0;
  bool overflowed_ = false;
};

}  // namespace zelkmodel::translate::lp::internal
