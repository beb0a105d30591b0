/*
 * Compares two specs field by field and writes one out in two text forms. The comparison rests on
 * one helper that settles absent fields before the rule for the field's kind is applied. Both text
 * forms run through one function that walks the fields; they differ in their labels, their closing
 * text and whether present values are wrapped.
 */
#include "zelkmodel/types/specs.hpp"

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::types {
namespace {

// A required field absent: met; own absent: not met; both present: `ok(own, required)`.
template <class T, class Ok>
bool field_met(const std::optional<T>& own, const std::optional<T>& required, Ok ok) {
  if (!required) return true;
  // Nothing is known about the own value here, so a stated requirement can't count as met.
  if (!own) return false;
  return ok(*own, *required);
}

// An empty set writes nothing, so a present but empty field shows as an empty value or Some(), not
// as None.
void append_set(std::string& out, auto set) { out += set.text(); }
void append_count(std::string& out, std::uint64_t n) { append_integer(out, n); }
void append_sense(std::string& out, Sense s) { out += text(s); }

// An absent value is "None"; the debug form wraps a present one in "Some(...)".
template <class T, class Write>
void append_optional(std::string& out, const std::optional<T>& value, Write write, bool debug) {
  if (!value) {
    out += "None";
    return;
  }
  if (debug) out += "Some(";
  write(out, *value);
  if (debug) out += ')';
}

// The six fields in declaration order, each after its label.
void append_fields(std::string& out, const Specs& s, const std::string_view (&labels)[6],
                   bool debug) {
  // labels[i] must belong to the field written after it; the first also carries the opening text,
  // and the caller adds the closing one.
  out += labels[0];
  append_optional(out, s.sense, append_sense, debug);
  out += labels[1];
  append_optional(out, s.vtypes, append_set<VtypeSet>, debug);
  out += labels[2];
  append_optional(out, s.constraints, append_set<CtypeSet>, debug);
  out += labels[3];
  append_optional(out, s.max_degree, append_count, debug);
  out += labels[4];
  append_optional(out, s.max_constraint_degree, append_count, debug);
  out += labels[5];
  append_optional(out, s.max_num_variables, append_count, debug);
}

}  // namespace

bool Specs::satisfies(const Specs& required) const {
  const auto subset = [](auto own, auto req) { return own.is_subset(req); };
  const auto at_most = [](std::uint64_t own, std::uint64_t req) { return own <= req; };
  // An own max_degree of 2 meets a required 3 but not a required 1. An empty own set is a subset
  // of every set and so meets its requirement. The first unmet field ends the check.
  return field_met(sense, required.sense, [](Sense a, Sense b) { return a == b; }) &&
         field_met(vtypes, required.vtypes, subset) &&
         field_met(constraints, required.constraints, subset) &&
         field_met(max_degree, required.max_degree, at_most) &&
         field_met(max_constraint_degree, required.max_constraint_degree, at_most) &&
         field_met(max_num_variables, required.max_num_variables, at_most);
}

std::string Specs::text() const {
  static constexpr std::string_view kLabels[6] = {
      "ModelSpecs(sense=",        ", vtype=",
      ", constraints=",           ", max_degree=",
      ", max_constraint_degree=", ", max_num_variables="};
  std::string out;
  append_fields(out, *this, kLabels, false);
  out += ')';
  return out;
}

std::string Specs::debug() const {
  static constexpr std::string_view kLabels[6] = {
      "Specs { sense: ",           ", vtypes: ",           ", constraints: ", ", max_degree: ",
      ", max_constraint_degree: ", ", max_num_variables: "};
  std::string out;
  append_fields(out, *this, kLabels, true);
  out += " }";
  return out;
}

}  // namespace zelkmodel::types
