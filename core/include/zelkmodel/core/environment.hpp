// environment.hpp: the registry of variables that expressions, constraints and models use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/internal/id_index.hpp"
#include "zelkmodel/core/internal/name_index.hpp"
#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core {

/// Variables by id and by name. Ids are handed out from 0 by `next_id`, one per created
/// variable, and never reused; records are kept in ascending id order, which is the order
/// of creation. Each environment takes a process-unique id from a global counter.
/// Not synchronised: shared access goes through `ArcEnv`.
class Environment {
 public:
  /// An empty environment with a fresh id.
  Environment();
  Environment(Environment&&) noexcept = default;
  Environment& operator=(Environment&&) noexcept = default;

  /// A copy with a fresh id: same variables, ids, links and next id. O(n).
  [[nodiscard]] Environment deep_clone() const;

  /// An environment with a fresh id rebuilt from stored records in any order (decoders use
  /// it; names are taken as they stand, without the name rule). The next id is `next_id`,
  /// raised to 1 + the largest id when below it; absent, it is
  /// 1 + the largest id (0 without records). Fails with `Decoding` when an id or a name
  /// occurs twice or an id is 2^32 - 1 (no next id could follow it), and with `Interrupted`
  /// when `poll` (one unit per record) answers stop; then no environment id is taken.
  /// O(n log n).
  [[nodiscard]] static Result<Environment> restore(std::vector<std::pair<VarId, Variable>> records,
                                                   std::optional<VarId> next_id,
                                                   CancelPoll* poll = nullptr);

  /// The process-unique id.
  [[nodiscard]] std::uint64_t id() const noexcept { return id_; }
  /// Number of stored variables, twins included.
  [[nodiscard]] std::size_t size() const noexcept { return records_.size(); }
  /// The id the next created variable receives.
  [[nodiscard]] VarId next_id() const noexcept { return next_id_; }

  /// Creates a variable: the name must start with an ASCII letter and continue with ASCII
  /// letters, digits, '_', ',', '(' or ')' (`VariableNameInvalid`), be free
  /// (`VariableExists`), and the bounds must complete for the type (`InvalidBounds`).
  /// Nothing changes on failure: no id is consumed. A success is noted for the living
  /// `EnvGrowthWatch`es. Amortised O(1).
  [[nodiscard]] Result<VarId> insert(std::string_view name, Vtype vtype,
                                     const std::optional<LazyBounds>& bounds);

  /// `insert`; when the name is taken, one retry under "{name}_{code}" where code is the
  /// Sqids code of `numbers` (absent: the id holding the name; empty: ""). The retry's
  /// result is returned as it is.
  [[nodiscard]] Result<VarId> insert_with_fallback(
      std::string_view name, Vtype vtype, const std::optional<LazyBounds>& bounds,
      std::optional<std::span<const std::uint64_t>> numbers);

  /// Creates the twin "~name" (InvertedBinary, [0, 1]) of the binary variable `id` and links
  /// both ways. Fails with `InvalidInversion` for other types and `VariableExists` when the
  /// twin's name is taken. A success is noted for the living `EnvGrowthWatch`es.
  /// Precondition: `id` exists.
  [[nodiscard]] Result<VarId> insert_inverted(VarId id);

  /// Removes variable `id`, keeping the order of the others; links to it stay.
  /// Precondition: `id` exists. O(n) (later records move up): use `remove_many` for many.
  void remove(VarId id);
  /// Removes every variable of `ids` as `remove` would one after another, in one pass over
  /// the records. Precondition: the ids exist and are distinct. O(n + k).
  void remove_many(std::span<const VarId> ids);

  /// The record of `id`, or nullptr. While the ids are exactly 0 to `next_id() - 1` (no
  /// variable removed, none missing from restored data) a record's position is its id, and
  /// the answer reads no per-variable data: lookups in random id order then miss no cache.
  [[nodiscard]] const Variable* find(VarId id) const noexcept {
    if (ids_.size() == next_id_) return id < next_id_ ? &records_[id] : nullptr;
    const std::uint32_t pos = positions_.find(id);
    return pos == internal::IdIndex::kAbsent ? nullptr : &records_[pos];
  }
  /// The record of `id`, or `VariableNotExisting` carrying the id in decimal.
  [[nodiscard]] Result<const Variable*> get(VarId id) const;
  /// Changing access to the record of `id`, or `VariableNotExisting`.
  [[nodiscard]] Result<Variable*> get_mut(VarId id);
  /// The record of `id`, which must exist (a missing id is an internal fault).
  [[nodiscard]] const Variable& operator[](VarId id) const;
  [[nodiscard]] Variable& operator[](VarId id);

  /// The id of `name`, or nullopt. O(1) expected.
  [[nodiscard]] std::optional<VarId> find_id(std::string_view name) const {
    return names_.find(name,
                       [this](VarId id) { return records_[positions_.find(id)].name.view(); });
  }
  /// Whether a variable is named `name` (twins included).
  [[nodiscard]] bool contains(std::string_view name) const { return find_id(name).has_value(); }
  /// The id of `name`, or `VariableNotExisting` carrying the name.
  [[nodiscard]] Result<VarId> lookup(std::string_view name) const;
  /// The type of `name`, or `VariableNotExisting` carrying the name.
  [[nodiscard]] Result<Vtype> vtype_of(std::string_view name) const;

  /// Ids in table order (ascending). Invalidated by any change.
  [[nodiscard]] std::span<const VarId> ids() const noexcept { return ids_; }
  /// Records in table order, parallel to `ids()`. Invalidated by any change.
  [[nodiscard]] std::span<const Variable> records() const noexcept { return records_; }

  /// Heap bytes held, names included.
  [[nodiscard]] std::size_t nbytes() const noexcept;

  /// Structural equality: same id, same ids with equal records (bounds compared as numbers,
  /// so a NaN bound is unequal even to itself), same names, same next id.
  friend bool operator==(const Environment& a, const Environment& b);

 private:
  Environment(const Environment&) = default;  // keeps the id: only deep_clone copies
  struct NoId {};
  explicit Environment(NoId) : id_(0) {}
  Result<VarId> insert_checked(std::string_view name, Vtype vtype,
                               const std::optional<LazyBounds>& bounds);
  VarId append(Variable record);

  std::uint64_t id_;
  VarId next_id_ = 0;
  std::vector<Variable> records_;  // ascending id
  std::vector<VarId> ids_;         // parallel to records_
  internal::IdIndex positions_;    // id -> index into records_
  internal::NameIndex names_;      // name -> id
};

/// Checks the variable name rule; nullopt when `name` obeys it, else the reason.
[[nodiscard]] std::optional<std::string_view> name_rule_violation(std::string_view name) noexcept;

/// Whether the variable name rule accepts the byte `c` after an ASCII letter: ASCII letters
/// and digits, '_', ',', '(' and ')'; never a byte of a non-ASCII character.
[[nodiscard]] bool is_variable_name_char(char c) noexcept;

}  // namespace zelkmodel::core
