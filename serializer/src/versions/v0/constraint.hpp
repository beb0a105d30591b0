// constraint.hpp (version 0): the constraint collection message, written alone or nested as
// the constraints of a model message. Four parallel lists, one entry per constraint.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "versions/v0/expression.hpp"
#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

/// Wire code of each comparator, indexed by `Comparator` (Eq, Le, Ge): Le 0, Eq 1, Ge 2.
inline constexpr std::uint32_t kComparatorCodes[] = {1, 0, 2};

/// `SerConstraintCollection` as written: `lhsides` (1: one expression message per
/// constraint, an empty one too), `rhsides` (2), `comparators` (3: wire codes) and `names`
/// (4: one record per constraint, an empty one too). Names are views: a message lives no
/// longer than its collection, unchanged.
struct SerConstraintCollection {
  std::vector<SerExpression> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string_view> names;

  /// The message of `collection` (filled by `fill`).
  [[nodiscard]] static SerConstraintCollection create(const core::ConstraintCollection& collection);
  /// Appends one entry per constraint in collection order, named by its key in the
  /// collection (normally the name the constraint stores). Reads each left-hand side's variable types under its environment's read lock.
  void fill(const core::ConstraintCollection& collection);
  /// Writes the fields in tag order; an empty collection writes nothing.
  template <class Sink>
  void write_fields(Sink& sink) const;
  /// The message's bytes, without envelope, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// `ParsedConstraintCollection::parse`, then `extract` in `env`.
  [[nodiscard]] static Result<core::ConstraintCollection> decode_from_bytes(ByteView bytes,
                                                                            core::ArcEnv env);
};

/// `SerConstraintCollection` as read. Views point into the bytes parsed.
struct ParsedConstraintCollection {
  std::vector<ByteView> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string_view> names;

  /// Parses `bytes` whole; tags other than 1 to 4 are skipped. Fails with `Decoding`.
  /// `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<ParsedConstraintCollection> parse(ByteView bytes, EndWatch* watch = nullptr);
  /// The collection of the first n entries, n the shortest list's length, each left-hand
  /// side read by the version-0 expression reader in `env` (whose errors it returns) and
  /// its offset moved to the right-hand side. A name met again replaces the earlier
  /// constraint in place. Fails with `ConstraintNameInvalid` for a name the constraint name
  /// rule refuses. A comparator code of 3 or more is the internal fault
  /// "undefined comparator '{code}'".
  [[nodiscard]] Result<core::ConstraintCollection> extract(const core::ArcEnv& env) const;
};

}  // namespace zelkmodel::serializer::v0
