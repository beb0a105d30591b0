// constraint.hpp (version 0): the constraint collection message, written alone or nested as
// the constraints of a model message. Four parallel lists, one entry per constraint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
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

/// The lists of the constraint collection message: `lhsides` (1: one `Lhs` message per
/// constraint, an empty one too), `rhsides` (2), `comparators` (3: wire codes) and `names`
/// (4: one record per constraint, an empty one too). `Lhs` is `SerExpression`, or a message
/// written in its place (the model hash's). Names are views: the lists live no longer than
/// their collection, unchanged.
template <class Lhs>
struct ConstraintLists {
  std::vector<Lhs> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string_view> names;

  /// Fills these empty lists with one entry per constraint in collection order: its
  /// left-hand side's `Lhs::create` (at `ExpressionUse::lhs_of` its name), and the name
  /// `name_of(entry)` gives for its entry. The first refusal of a left-hand side is returned.
  template <class NameOf>
  [[nodiscard]] Status append_all(const core::ConstraintCollection& collection, NameOf&& name_of) {
    lhsides.reserve(collection.size());
    rhsides.reserve(collection.size());
    comparators.reserve(collection.size());
    names.reserve(collection.size());
    for (const auto& entry : collection) {
      const core::Constraint& constraint = entry.second;
      const std::string_view name = name_of(entry);
      Result<Lhs> lhs = Lhs::create(constraint.lhs, ExpressionUse::lhs_of(name));
      if (!lhs) return std::unexpected(std::move(lhs.error()));
      lhsides.push_back(std::move(*lhs));
      rhsides.push_back(constraint.rhs);
      comparators.push_back(kComparatorCodes[static_cast<std::size_t>(constraint.comparator)]);
      names.push_back(name);
    }
    return {};
  }

  /// Writes the fields in tag order; an empty collection writes nothing.
  template <class Sink>
  void write_fields(Sink& sink) const {
    for (const Lhs& lhs : lhsides) {
      sink.nested(1, [&](auto& inner) { lhs.write_fields(inner); });
    }
    sink.packed_doubles(2, rhsides);
    sink.packed_varints(3, comparators);
    sink.repeated_strings(4, names);
  }
};

/// `SerConstraintCollection` as written: the lists over expression messages.
struct SerConstraintCollection : ConstraintLists<SerExpression> {
  /// The message of `collection` (filled by `fill`), or the refusal `fill` gives.
  [[nodiscard]] static Result<SerConstraintCollection> create(
      const core::ConstraintCollection& collection);
  /// Appends one entry per constraint in collection order, named by its key in the
  /// collection (normally the name the constraint stores). Reads each left-hand side's
  /// variable types under its environment's read lock. Fails with the `unheld_variable` of
  /// the first left-hand side storing an id its environment no longer holds.
  [[nodiscard]] Status fill(const core::ConstraintCollection& collection);
  /// The message's bytes, without envelope, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// `ParsedConstraintCollection::parse`, then `extract` in `env` and `stash` (the blob's, as
  /// `SerExpression::decode_from_bytes` takes it), both within `options`.
  [[nodiscard]] static Result<core::ConstraintCollection> decode_from_bytes(
      ByteView bytes, const DecodeOptions& options, core::ArcEnv env, StashView stash);
};

/// `SerConstraintCollection` as read. Views point into the bytes parsed.
struct ParsedConstraintCollection {
  std::vector<ByteView> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string_view> names;

  /// Parses `bytes` whole within `options`; tags other than 1 to 4 are skipped. Fails with
  /// `Decoding`. `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<ParsedConstraintCollection> parse(ByteView bytes,
                                                                const DecodeOptions& options,
                                                                EndWatch* watch = nullptr);
  /// The collection of the first n entries, n the shortest list's length, each left-hand
  /// side read by the version-0 expression reader within `options`, in `env` and `stash`
  /// (whose errors it returns) and its offset moved to the right-hand side. A name met again
  /// replaces the earlier constraint in place. Fails with `ConstraintNameInvalid` for a name the
  /// constraint name rule refuses, and with `Interrupted` when the cancellation check stops it. A
  /// comparator code of 3 or more is the internal fault "undefined comparator '{code}'".
  [[nodiscard]] Result<core::ConstraintCollection> extract(const DecodeOptions& options,
                                                           const core::ArcEnv& env,
                                                           StashView stash) const;
};

}  // namespace zelkmodel::serializer::v0
