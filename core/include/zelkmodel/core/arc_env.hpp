// arc_env.hpp: the shared, locked handle through which everything reaches an environment.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/core/locked_cell.hpp"
#include "zelkmodel/core/rw_lock.hpp"

namespace zelkmodel::core {

class VarRef;

/// A reference-counted handle (one word) to an `Environment` behind an `RwLock`. Copies
/// share the environment; it is destroyed with its last handle. Every operation takes the
/// lock itself, reading for queries and writing for changes, and releases it before it
/// returns. For several queries under one lock, use `read()`. Like a shared pointer, a const
/// handle still reaches a changeable environment.
class ArcEnv {
  // The id is kept beside the environment, so that reading it takes no lock.
  struct Slot {
    explicit Slot(Environment e) : id(e.id()), env(std::move(e)) {}
    const std::uint64_t id;
    Environment env;
  };
  using Cell = LockedCell<Slot>;

 public:
  /// A handle of a new empty environment.
  ArcEnv();
  /// A new handle owning `env`.
  explicit ArcEnv(Environment env);
  ArcEnv(const ArcEnv& other) noexcept;
  ArcEnv(ArcEnv&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  ArcEnv& operator=(const ArcEnv& other) noexcept;
  ArcEnv& operator=(ArcEnv&& other) noexcept;
  ~ArcEnv();

  /// The environment id; no lock needed, an environment's id never changes. A moved-from
  /// handle must not be asked.
  [[nodiscard]] std::uint64_t id() const noexcept { return cell_->value.id; }
  /// Whether both handles refer to one environment.
  [[nodiscard]] bool same(const ArcEnv& other) const noexcept { return id() == other.id(); }

  /// Number of variables, twins included.
  [[nodiscard]] std::size_t len() const;
  /// Whether a variable is named `name`.
  [[nodiscard]] bool contains(std::string_view name) const;
  /// The type of `name`, or `VariableNotExisting` carrying the name.
  [[nodiscard]] Result<Vtype> vtype_of(std::string_view name) const;
  /// The variable named `name`, or `VariableNotExisting` carrying the name.
  [[nodiscard]] Result<VarRef> lookup(std::string_view name) const;
  /// Every variable in table order, twins included.
  [[nodiscard]] std::vector<VarRef> vars() const;
  /// `names` stably reordered by ascending id; a name the environment does not hold gives
  /// `VariableNotExisting` carrying it. O(n log n).
  [[nodiscard]] Result<std::vector<std::string>> sort(std::vector<std::string> names) const;

  /// As `Environment::insert`, under the write lock.
  [[nodiscard]] Result<VarRef> insert(std::string_view name, Vtype vtype,
                                      const std::optional<LazyBounds>& bounds) const;
  /// As `Environment::insert_with_fallback`, the write lock held across both attempts.
  [[nodiscard]] Result<VarRef> insert_with_fallback(
      std::string_view name, Vtype vtype, const std::optional<LazyBounds>& bounds,
      std::optional<std::span<const std::uint64_t>> numbers) const;
  /// As `Environment::insert_inverted` for the id of `binary` (a variable of this
  /// environment that exists).
  [[nodiscard]] Result<VarRef> insert_inverted(const VarRef& binary) const;
  /// As `Environment::remove` for the id of `var` (a variable of this environment that
  /// exists).
  void remove(const VarRef& var) const;
  /// As `Environment::remove_many` under one write lock.
  void remove_many(std::span<const VarId> ids) const;

  /// A handle of a deep copy (fresh id, same variables and ids).
  [[nodiscard]] ArcEnv deep_clone() const;

  /// Content equality, one-way: every variable of this environment exists by name in
  /// `other` with an equal type and equal bounds (a NaN bound never matches). An empty
  /// environment equals every other.
  [[nodiscard]] bool equal_contents(const ArcEnv& other) const;
  /// `equal_contents`; when it holds, `ids` maps each id of this environment to the id of the
  /// same name in `other` (`kNoVariable` at ids this environment does not hold), sized one
  /// past its largest id.
  [[nodiscard]] bool equal_contents(const ArcEnv& other, std::vector<VarId>& ids) const;
  /// The entry of an id map for an id without a variable.
  static constexpr VarId kNoVariable = UINT32_MAX;

  /// Holds the read lock for its lifetime; nested reads on one thread are allowed.
  class ReadGuard {
   public:
    explicit ReadGuard(const ArcEnv& env) : cell_(env.cell_) { cell_->lock.lock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { cell_->lock.unlock_shared(); }
    const Environment& operator*() const noexcept { return cell_->value.env; }
    const Environment* operator->() const noexcept { return &cell_->value.env; }

   private:
    Cell* cell_;
  };
  /// Holds the write lock for its lifetime.
  /// WARNING: never take it while this thread holds a read lock of the same environment.
  class WriteGuard {
   public:
    explicit WriteGuard(const ArcEnv& env) : cell_(env.cell_) { cell_->lock.lock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { cell_->lock.unlock(); }
    Environment& operator*() const noexcept { return cell_->value.env; }
    Environment* operator->() const noexcept { return &cell_->value.env; }

   private:
    Cell* cell_;
  };
  [[nodiscard]] ReadGuard read() const { return ReadGuard(*this); }
  [[nodiscard]] WriteGuard write() const { return WriteGuard(*this); }

 private:
  Cell* cell_;
};

}  // namespace zelkmodel::core
