/*
 * Moves variables between an environment and the parallel lists of the environment message, and
 * limits how many ids a message may leave unlisted. On writing, `append` sorts each variable into
 * its type's lists. On reading, `read_field` fills those lists from the wire, then
 * `add_spin_integer_real` checks their lengths and turns them back into records. `check_id_span`
 * runs after the records are complete, because it needs the largest id and the number of
 * variables. A list may be longer than its ids need, and the surplus is ignored; a shorter one is
 * a `Decoding` failure.
 */
#include "versions/typed_variable_lists.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "utils/polled_loop.hpp"
#include "zelkmodel/core/polled_sort.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::internal {
namespace {

using core::Bound;
using core::LazyBounds;
using core::Variable;
using core::Vtype;

ZelkModelError shorter(std::string_view list, std::string_view than) {
  std::string text(list);
  text += " is shorter than ";
  text += than;
  return ZelkModelError(ErrorKind::Decoding, std::move(text));
}

// Each variable adds one flag per side, but a value only where that side is bounded. A lower bound
// of 0 with no upper bound adds flags true and false, the value 0 to `lower` and nothing to
// `upper`.
void append_bounds(const core::Bounds& bounds, std::vector<bool>& has_lower,
                   std::vector<bool>& has_upper, std::vector<double>& lower,
                   std::vector<double>& upper) {
  has_lower.push_back(bounds.lower.is_bounded());
  if (bounds.lower.is_bounded()) lower.push_back(bounds.lower.value());
  has_upper.push_back(bounds.upper.is_bounded());
  if (bounds.upper.is_bounded()) upper.push_back(bounds.upper.value());
}

// One variable type's lists as read, with their field names for failure texts.
struct TypeLists {
  // The members refer to a message's own lists, so a `TypeLists` must not outlive that message.
  Vtype vtype;
  std::string_view prefix;  // "spin", "integer", "real"
  const std::vector<std::uint32_t>& ids;
  const std::vector<std::string_view>& names;
  // The four pointers are either all set or all null: `add_type` tests this one alone before it
  // dereferences the others.
  const std::vector<bool>* has_lower = nullptr;  // null: the type's default bounds
  const std::vector<bool>* has_upper = nullptr;
  const std::vector<double>* lower = nullptr;
  const std::vector<double>* upper = nullptr;
};

std::string field(std::string_view prefix, std::string_view suffix) {
  return std::string(prefix) + std::string(suffix);
}

// Bound values are taken in list order, one per true flag.
Status check_bound_lists(const TypeLists& t, const std::vector<bool>& flags,
                         const std::vector<double>& values, std::string_view side) {
  const std::string flags_name = field(t.prefix, "_bounds_has_") + std::string(side);
  // Must come before the count below, which would otherwise run past the end of `flags`.
  if (flags.size() < t.ids.size()) return std::unexpected(shorter(flags_name, t.prefix));
  // Flags beyond the ids need no values: with 3 ids and the flags true, false, true, true, two
  // values are enough.
  const auto used = static_cast<std::size_t>(
      std::count(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(t.ids.size()), true));
  if (values.size() < used) {
    return std::unexpected(shorter(field(t.prefix, "_bounds_") + std::string(side),
                                   "the true flags of " + flags_name));
  }
  return {};
}

// Records added before a failure stay in `records`, so the caller has to drop them on an error.
Status add_type(Records& records, const TypeLists& t, core::CancelPoll& poll) {
  if (t.names.size() < t.ids.size()) {
    return std::unexpected(shorter(field(t.prefix, "_names"), t.prefix));
  }
  // The loop below indexes flags and values without bounds checks and relies on these two calls.
  if (t.has_lower != nullptr) {
    if (Status s = check_bound_lists(t, *t.has_lower, *t.lower, "lower"); !s) return s;
    if (Status s = check_bound_lists(t, *t.has_upper, *t.upper, "upper"); !s) return s;
  }
  // Values have their own cursors because unbounded variables take none. With lower flags true,
  // false, true and values 1 and 5, variable 0 gets 1, variable 1 is unbounded and variable 2 gets
  // 5.
  std::size_t next_lower = 0;
  std::size_t next_upper = 0;
  for (std::size_t j = 0; j < t.ids.size(); ++j) {
    if (poll.cancelled()) return core::interrupted();
    std::optional<LazyBounds> bounds;
    // For a type without bound lists, `bounds` stays empty rather than holding two unbounded
    // sides.
    if (t.has_lower != nullptr) {
      bounds = LazyBounds{(*t.has_lower)[j] ? Bound::bounded((*t.lower)[next_lower++]) : Bound(),
                          (*t.has_upper)[j] ? Bound::bounded((*t.upper)[next_upper++]) : Bound()};
    }
    Result<Variable> v = Variable::create(t.names[j], t.vtype, bounds);
    if (!v) return std::unexpected(std::move(v.error()));
    records.emplace_back(t.ids[j], std::move(*v));
  }
  return {};
}

// The ids `message_bytes` bytes of known fields may leave unlisted, saturated at 2^64 - 1
// (more than any id span) when an allowance beyond the defaults would overflow.
std::uint64_t paid_ids(const UnlistedIds& allowance, std::uint64_t message_bytes) {
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  // Divides before multiplying, since the unsigned product would wrap silently; the zero test
  // keeps the division defined.
  if (allowance.per_byte != 0 && message_bytes > kAll / allowance.per_byte) return kAll;
  const std::uint64_t per_bytes = allowance.per_byte * message_bytes;
  return per_bytes > kAll - allowance.base ? kAll : allowance.base + per_bytes;
}

}  // namespace

// Id, name and flags are pushed together, so position j means the same variable in each of these
// lists; `add_type` depends on that when reading.
void TypedVariableLists::append(core::VarId id, const core::Variable& variable) {
  switch (variable.vtype) {
    case Vtype::Binary:
      binary.push_back(id);
      binary_names.push_back(variable.name.view());
      break;
    case Vtype::Spin:
      spin.push_back(id);
      spin_names.push_back(variable.name.view());
      break;
    case Vtype::Integer:
      integer.push_back(id);
      integer_names.push_back(variable.name.view());
      append_bounds(variable.bounds, integer_bounds_has_lower, integer_bounds_has_upper,
                    integer_bounds_lower, integer_bounds_upper);
      break;
    case Vtype::Real:
      real.push_back(id);
      real_names.push_back(variable.name.view());
      append_bounds(variable.bounds, real_bounds_has_lower, real_bounds_has_upper,
                    real_bounds_lower, real_bounds_upper);
      break;
    case Vtype::InvertedBinary:
      break;  // each message version lists twins its own way
  }
}

bool TypedVariableLists::read_field(WireReader& r) {
  switch (r.field()) {
    case 3:
      r.read("binary", binary);
      break;
    case 4:
      r.read("spin", spin);
      break;
    case 5:
      r.read("integer", integer);
      break;
    case 6:
      r.read("real", real);
      break;
    case 7:
      r.read("binary_names", binary_names);
      break;
    case 8:
      r.read("spin_names", spin_names);
      break;
    case 9:
      r.read("integer_names", integer_names);
      break;
    case 10:
      r.read("real_names", real_names);
      break;
    case 11:
      r.read("integer_bounds_has_lower", integer_bounds_has_lower);
      break;
    case 12:
      r.read("integer_bounds_has_upper", integer_bounds_has_upper);
      break;
    case 13:
      r.read("integer_bounds_lower", integer_bounds_lower);
      break;
    case 14:
      r.read("integer_bounds_upper", integer_bounds_upper);
      break;
    case 15:
      r.read("real_bounds_has_lower", real_bounds_has_lower);
      break;
    case 16:
      r.read("real_bounds_has_upper", real_bounds_has_upper);
      break;
    case 17:
      r.read("real_bounds_lower", real_bounds_lower);
      break;
    case 18:
      r.read("real_bounds_upper", real_bounds_upper);
      break;
    default:
      // Nothing has been read here, so `parse` can still offer the field to the version's own
      // reader.
      return false;
  }
  return true;
}

Status check_id_span(const Records& records, std::optional<core::VarId> next_id,
                     std::span<const std::uint32_t> ghosts, std::uint64_t message_bytes,
                     const UnlistedIds& allowance, core::CancelPoll& poll) {
  // An absent next id starts at 0, and one stated too low is raised by the walk below.
  std::uint64_t next = next_id.value_or(0);
  const bool walked = polled_blocks(records.size(), poll, [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      // The addition is done in 64 bits, so the id 2^32 - 1 gives 2^32 instead of wrapping to 0.
      next = std::max<std::uint64_t>(next, records[k].first + 1ull);
    }
  });
  if (!walked) return core::interrupted();
  // The id 2^32 - 1 is refused by the restoring itself, which names it.
  if (next > std::numeric_limits<core::VarId>::max()) return {};
  const std::uint64_t paid = paid_ids(allowance, message_bytes);
  std::uint64_t listed = records.size();
  // Captures by reference, so the second call sees the ghosts added to `listed`. The first
  // comparison guards the unsigned subtraction, as repeated record ids can make `listed` exceed
  // `next`. With next 10 and 4 listed, 6 ids must be paid for.
  const auto unpaid = [&] { return next > listed && next - listed > paid; };
  // Ghosts matter only when the variables alone do not suffice, which spares most of the work
  // otherwise.
  if (unpaid() && !ghosts.empty()) {
    // Only distinct ghosts below the next id count: a repeated or stray one pays for nothing.
    std::vector<std::uint32_t> sorted;
    if (!std::ranges::is_sorted(ghosts)) {
      sorted.assign(ghosts.begin(), ghosts.end());
      if (!core::polled_stable_sort(sorted.begin(), sorted.end(), std::less<>(), poll)) {
        return core::interrupted();
      }
      // `ghosts` now views the local copy, which is why `sorted` is declared outside this block.
      ghosts = sorted;
    }
    // Sorted order puts repeats side by side and lets the walk stop at the first ghost not below
    // `next`. With next 10, the ghosts 2, 2, 5, 12 add two.
    for (std::size_t k = 0; k < ghosts.size() && ghosts[k] < next; ++k) {
      if (k == 0 || ghosts[k] != ghosts[k - 1]) ++listed;
    }
  }
  if (!unpaid()) return {};
  std::string text = "the ids run up to the next id ";
  types::append_integer(text, next);
  text += ", but the message lists only ";
  types::append_integer(text, listed);
  text += " of them (variables and ghosts) in ";
  types::append_integer(text, message_bytes);
  text += " bytes of known fields; at most ";
  types::append_integer(text, allowance.base);
  text += " and ";
  types::append_integer(text, allowance.per_byte);
  text += " per byte may go unlisted";
  return fail(ErrorKind::Decoding, std::move(text));
}

// Kept apart from the other types' checks because Binary variables are added by each version's
// `add_binaries`, together with their twins.
Status TypedVariableLists::check_binary_names() const {
  if (binary_names.size() < binary.size()) {
    return std::unexpected(shorter("binary_names", "binary"));
  }
  return {};
}

Status TypedVariableLists::add_spin_integer_real(Records& records, core::CancelPoll& poll) const {
  // Spin leaves the bound pointers null. The order of the rows is the order of the records, and
  // decides which failure is returned when several types are malformed.
  const TypeLists types[] = {
      {Vtype::Spin, "spin", spin, spin_names},
      {Vtype::Integer, "integer", integer, integer_names, &integer_bounds_has_lower,
       &integer_bounds_has_upper, &integer_bounds_lower, &integer_bounds_upper},
      {Vtype::Real, "real", real, real_names, &real_bounds_has_lower, &real_bounds_has_upper,
       &real_bounds_lower, &real_bounds_upper},
  };
  for (const TypeLists& t : types) {
    if (Status s = add_type(records, t, poll); !s) return s;
  }
  return {};
}

}  // namespace zelkmodel::serializer::internal
