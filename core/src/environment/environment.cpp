/*
 * Keeps the variables of one environment in records_ and ids_, two parallel vectors in ascending
 * id order, with names_ mapping a name to its id and positions_ mapping an id to its place.
 * Inserts check first and then go through append, which updates all four together; remove_many
 * closes the gaps in one pass. Ids come from next_id_, which only grows, so a removed id is not
 * handed out again. Each fresh, deep-cloned or restored environment draws its own number from a
 * process-wide counter, and equality compares that number too.
 */
#include "zelkmodel/core/environment.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "zelkmodel/core/internal/env_growth_notes.hpp"
#include "zelkmodel/core/polled_sort.hpp"
#include "zelkmodel/core/sqids.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

// Shared by all threads; the atomic increment gives two environments built at the same time
// different numbers.
std::atomic<std::uint64_t> env_counter{0};

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

ZelkModelError not_existing(VarId id) {
  return ZelkModelError(ErrorKind::VariableNotExisting, std::to_string(id));
}

// By byte: whether the rule takes it after the first letter. A table, since every name a
// writer or an insert meets is checked byte by byte.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // Bytes from 128 up match none of the ranges, so a name holding a multi-byte UTF-8 character
    // is refused.
    const char ch = static_cast<char>(c);
    table[c] = is_ascii_letter(ch) || (ch >= '0' && ch <= '9') || ch == '_' || ch == ',' ||
               ch == '(' || ch == ')';
  }
  return table;
}();

}  // namespace

// The cast matters where char is signed: a byte such as 0xC3 would otherwise become a negative
// index.
bool is_variable_name_char(char c) noexcept { return kNameChars[static_cast<unsigned char>(c)]; }

// Returns the reason a name is refused, or nullopt if it is fine. An empty name or "2x" fails on
// the first character, "x y" on the space.
std::optional<std::string_view> name_rule_violation(std::string_view name) noexcept {
  if (name.empty() || !is_ascii_letter(name[0])) {
    return "must start with an alphabetic character.";
  }
  for (const char c : name) {
    if (!kNameChars[static_cast<unsigned char>(c)]) {
      return "must only contain alphanumeric characters, '_' or ','";
    }
  }
  return std::nullopt;
}

Environment::Environment() : id_(env_counter.fetch_add(1)) {}

// The new number makes the clone unequal to its source even while their records still match.
Environment Environment::deep_clone() const {
  Environment copy(*this);
  copy.id_ = env_counter.fetch_add(1);
  return copy;
}

// Rebuilds an environment from records that keep their ids, gaps included. The records are moved
// out one by one, and the environment number is drawn only at the end, so a failed or cancelled
// call uses none up.
Result<Environment> Environment::restore(std::vector<std::pair<VarId, Variable>> records,
                                         std::optional<VarId> next_id, CancelPoll* poll) {
  CancelPoll own;
  CancelPoll& polled = poll != nullptr ? *poll : own;
  // Decoders usually hand the records over in id order; otherwise sort small (id, position)
  // keys, not the records.
  std::vector<std::pair<VarId, std::uint32_t>> order(records.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    if (i % kCancelPollSteps == 0 && polled.cancelled(kCancelPollSteps)) return interrupted();
    order[i] = {records[i].first, i};
  }
  const auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::ranges::is_sorted(order, by_id) &&
      !polled_stable_sort(order.begin(), order.end(), by_id, polled)) {
    return interrupted();
  }
  Environment env{NoId{}};
  env.records_.reserve(records.size());
  env.ids_.reserve(records.size());
  env.names_.reserve(records.size());
  for (const auto& key : order) {
    if (polled.cancelled()) return interrupted();
    auto& [id, record] = records[key.second];
    // kAbsent marks a missing position in the index and a removed record in remove_many, so no
    // variable may carry it.
    if (id == internal::IdIndex::kAbsent) {
      return fail(ErrorKind::Decoding, "variable id " + std::to_string(id) + " out of range");
    }
    // The ids are sorted here, so a duplicate can only be the one appended just before.
    if (!env.ids_.empty() && env.ids_.back() == id) {
      return fail(ErrorKind::Decoding, "duplicate variable id " + std::to_string(id));
    }
    if (env.contains(record.name.view())) {
      return fail(ErrorKind::Decoding,
                  "duplicate variable name " + error::quote(record.name.view()));
    }
    // append takes its id from next_id_, so setting it first preserves gaps: records 2 and 7 leave
    // it at 3 and then at 8.
    env.next_id_ = id;
    env.append(std::move(record));  // sets next_id_ to id + 1
  }
  // The given value can only raise the counter. With a last id of 7, a next_id of 10 is used and
  // one of 5 is ignored, since reissuing 5 to 7 would break the ascending order.
  if (next_id && *next_id > env.next_id_) env.next_id_ = *next_id;
  env.id_ = env_counter.fetch_add(1);
  return env;
}

Result<VarId> Environment::insert(std::string_view name, Vtype vtype,
                                  const std::optional<LazyBounds>& bounds) {
  if (const auto why = name_rule_violation(name)) {
    return fail(ErrorKind::VariableNameInvalid, std::string(name), std::string(*why));
  }
  return insert_checked(name, vtype, bounds);
}

// Skips the name rule, which the caller must have checked already. Every test comes before append,
// so a returned error leaves the environment unchanged.
Result<VarId> Environment::insert_checked(std::string_view name, Vtype vtype,
                                          const std::optional<LazyBounds>& bounds) {
  if (contains(name)) return fail(ErrorKind::VariableExists, std::string(name));
  if (next_id_ == internal::IdIndex::kAbsent) {
    return fail(ErrorKind::Internal, "the environment has handed out every variable id");
  }
  Result<Variable> record = Variable::create(name, vtype, bounds);
  if (!record) return std::unexpected(std::move(record.error()));
  const VarId id = append(std::move(*record));
  internal::note_env_growth(id_);
  return id;
}

// Needs a name not yet stored and a next_id_ above every stored id; pushing at the back then keeps
// ids_ ascending. The name is indexed before the record is moved away, as its view points into
// that record.
VarId Environment::append(Variable record) {
  const VarId id = next_id_;
  const auto pos = static_cast<std::uint32_t>(records_.size());
  names_.insert(record.name.view(), id);
  positions_.set(id, pos);
  records_.push_back(std::move(record));
  ids_.push_back(id);
  ++next_id_;
  return id;
}

// Retries only when the name is taken; any other error is returned at once. If "x" is held by id 3
// and no numbers are given, the second try is "x_" followed by the code for 3. That name may be
// taken as well, and its error then goes to the caller.
Result<VarId> Environment::insert_with_fallback(
    std::string_view name, Vtype vtype, const std::optional<LazyBounds>& bounds,
    std::optional<std::span<const std::uint64_t>> numbers) {
  Result<VarId> first = insert(name, vtype, bounds);
  if (first || first.error().kind() != ErrorKind::VariableExists) return first;
  std::string code;
  if (numbers) {
    code = sqids_encode(*numbers);
  } else {
    // VariableExists means the name is in the index, so the lookup has a value to dereference.
    const std::uint64_t holder = *find_id(name);
    code = sqids_encode(std::span<const std::uint64_t>(&holder, 1));
  }
  std::string fallback(name);
  fallback += '_';
  fallback += code;
  return insert(fallback, vtype, bounds);
}

// Adds the inverted twin of a binary variable and links the two by id in both directions. The id
// must exist, since indexing faults otherwise; a second call for the same variable finds the
// twin's name taken.
Result<VarId> Environment::insert_inverted(VarId id) {
  const Variable& binary = (*this)[id];
  if (binary.vtype != Vtype::Binary) {
    return fail(ErrorKind::InvalidInversion,
                "vtype " + std::string(types::text(binary.vtype)) + " cannot be inverted");
  }
  VarName twin_name = binary.name.inverted();
  if (contains(twin_name.view())) return fail(ErrorKind::VariableExists, twin_name.str());
  if (next_id_ == internal::IdIndex::kAbsent) {
    return fail(ErrorKind::Internal, "the environment has handed out every variable id");
  }
  const Bounds bounds{Bound::bounded(0.0), Bound::bounded(1.0)};
  const VarId twin = append(Variable{std::move(twin_name), Vtype::InvertedBinary, bounds, id});
  (*this)[id].inverted = twin;  // after append: the push may have moved the records
  internal::note_env_growth(id_);
  return twin;
}

void Environment::remove(VarId id) { remove_many(std::span<const VarId>(&id, 1)); }

// An unknown id is an internal fault, and so is an id listed twice, because its first pass already
// erased the position.
void Environment::remove_many(std::span<const VarId> ids) {
  if (ids.empty()) return;
  // Each removed record is marked by an id no variable can have, then one pass closes the
  // gaps, moving every later record up once.
  constexpr VarId kGone = internal::IdIndex::kAbsent;
  std::size_t first = ids_.size();
  for (const VarId id : ids) {
    const std::uint32_t pos = positions_.find(id);
    if (pos == internal::IdIndex::kAbsent) {
      error::internal_fault("removing variable " + std::to_string(id) + " that does not exist");
    }
    // The name is read from the record while it is still in place; the moves below overwrite it.
    names_.erase(records_[pos].name.view(), id);
    positions_.erase(id);
    ids_[pos] = kGone;
    first = std::min<std::size_t>(first, pos);
  }
  // Removing ids 1 and 3 from 0 to 4 starts at position 1: id 2 moves to 1, id 4 to 2, and kept
  // ends at 3. Position first is itself a gap, so no record is moved onto itself.
  std::size_t kept = first;
  for (std::size_t p = first; p < ids_.size(); ++p) {
    if (ids_[p] == kGone) continue;
    records_[kept] = std::move(records_[p]);
    ids_[kept] = ids_[p];
    positions_.set(ids_[kept], static_cast<std::uint32_t>(kept));
    ++kept;
  }
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(kept), records_.end());
  ids_.resize(kept);
}

// The pointer leads into records_, so a later insert or removal may leave it dangling.
Result<const Variable*> Environment::get(VarId id) const {
  if (const Variable* v = find(id)) return v;
  return std::unexpected(not_existing(id));
}

Result<Variable*> Environment::get_mut(VarId id) {
  if (const Variable* v = find(id)) return const_cast<Variable*>(v);
  return std::unexpected(not_existing(id));
}

// For ids the caller knows to exist: a missing one is an internal fault, where get returns an
// error.
const Variable& Environment::operator[](VarId id) const {
  const Variable* v = find(id);
  if (v == nullptr) error::internal_fault("variable id " + std::to_string(id) + " not found");
  return *v;
}

Variable& Environment::operator[](VarId id) {
  return const_cast<Variable&>(std::as_const(*this)[id]);
}

Result<VarId> Environment::lookup(std::string_view name) const {
  if (const auto id = find_id(name)) return *id;
  return fail(ErrorKind::VariableNotExisting, std::string(name));
}

Result<Vtype> Environment::vtype_of(std::string_view name) const {
  if (const auto id = find_id(name)) return (*this)[*id].vtype;
  return fail(ErrorKind::VariableNotExisting, std::string(name));
}

std::size_t Environment::nbytes() const noexcept {
  std::size_t n = records_.capacity() * sizeof(Variable) + ids_.capacity() * sizeof(VarId) +
                  positions_.nbytes() + names_.nbytes();
  for (const Variable& v : records_) {
    // Counts a capacity above 15 as a separate heap block, with one byte for the terminator.
    if (v.name.str().capacity() > 15) n += v.name.str().capacity() + 1;
  }
  return n;
}

bool operator==(const Environment& a, const Environment& b) {
  // Records are kept in ascending id order, so equal id lists pair the records up; equal
  // records imply equal name indexes.
  return a.id_ == b.id_ && a.next_id_ == b.next_id_ && a.ids_ == b.ids_ && a.records_ == b.records_;
}

}  // namespace zelkmodel::core
