/*
 * Rebuilds a constraint collection from its version 0 message in two stages. Parsing gathers four
 * parallel lists and leaves each left-hand side as the bytes of a nested expression; extraction
 * then walks the lists by index, decodes each expression in the given environment and joins it
 * with its comparator, right-hand side and name. An expression parsed aside in the first stage is
 * picked up from the stash in the second, and the first failure ends the work.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "versions/v0/constraint.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

using types::Comparator;

// The codes are those `kComparatorCodes` writes; no writer produces any other.
Comparator comparator_of(std::uint32_t code) {
  switch (code) {
    case 0:
      return Comparator::Le;
    case 1:
      return Comparator::Eq;
    case 2:
      return Comparator::Ge;
    // Matching the raw code instead of casting it keeps undefined values out of `Comparator`: a 3
    // ends here, with its number in the text.
    default: {
      std::string text = "undefined comparator '";
      types::append_integer(text, std::uint64_t{code});
      text += '\'';
      error::internal_fault(text);
    }
  }
}

}  // namespace

Result<ParsedConstraintCollection> ParsedConstraintCollection::parse(ByteView bytes,
                                                                     const DecodeOptions& options,
                                                                     EndWatch* watch) {
  return read_message<ParsedConstraintCollection>(
      bytes, "SerConstraintCollection", options, watch,
      [](ParsedConstraintCollection& m, WireReader& r) {
        switch (r.field()) {
          case 1:
            // Handing over `stash_expression` lets a side be parsed aside, which is why `extract`
            // needs the stash as well as these bytes.
            r.read<Occurrence::Repeated>("lhsides", m.lhsides,
                                         nested_parse<&ParsedExpression::parse>, &stash_expression);
            break;
          case 2:
            r.read("rhsides", m.rhsides);
            break;
          case 3:
            r.read("comparators", m.comparators);
            break;
          case 4:
            r.read("names", m.names);
            break;
          default:
            break;
        }
      });
}

Result<core::ConstraintCollection> ParsedConstraintCollection::extract(const DecodeOptions& options,
                                                                       const core::ArcEnv& env,
                                                                       StashView stash) const {
  // The shortest list sets the count, so no index below runs past a list: 3 sides with 2 names
  // give 2 constraints.
  const std::size_t n =
      std::min({lhsides.size(), rhsides.size(), comparators.size(), names.size()});
  core::ConstraintCollection collection;
  // Each left-hand side's own reading asks only after its own work: many small ones add up
  // here, by their bytes.
  core::CancelPoll poll;
  for (std::size_t i = 0; i < n; ++i) {
    // A side of 800 bytes with a 16-byte name counts 1 + 100 + 2 = 103 units; the 1 keeps empty
    // entries from being free.
    if (poll.cancelled(1 + lhsides[i].size() / 8 + names[i].size() / 8)) {
      return core::interrupted();
    }
    Result<core::Expression> lhs =
        SerExpression::decode_from_bytes(lhsides[i], options, env, stash);
    if (!lhs) return std::unexpected(std::move(lhs.error()));
    const Comparator comparator = comparator_of(comparators[i]);
    Result<core::Constraint> constraint =
        core::Constraint::create(std::move(*lhs), comparator, rhsides[i], std::string(names[i]));
    if (!constraint) return std::unexpected(std::move(constraint.error()));
    // Entries are keyed by name, so of two constraints with the same name the later replaces the
    // earlier.
    collection.insert_or_assign(std::string(names[i]), std::move(*constraint));
  }
  return collection;
}

Result<core::ConstraintCollection> SerConstraintCollection::decode_from_bytes(
    ByteView bytes, const DecodeOptions& options, core::ArcEnv env, StashView stash) {
  return parse_then_extract<core::ConstraintCollection, ParsedConstraintCollection>(bytes, options,
                                                                                    env, stash);
}

}  // namespace zelkmodel::serializer::v0
