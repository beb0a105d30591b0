#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/bound_rules.hpp"
#include "model/lp/lp_internal.hpp"
#include "model/name_rules.hpp"
#include "model/refusal.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::lp::internal {
namespace {

using core::ArcEnv;
using core::Bound;
using core::LazyBounds;
using core::VarId;
using core::Vtype;

using translate::internal::bound_error;
using translate::internal::NameKind;

using Sides = std::pair<LpBoundSide, LpBoundSide>;

Status check_binary(std::string_view name, const Sides& sides) {
  if (sides.first && sides.first->is_bounded() && !(sides.first->value() == 0.0)) {
    return std::unexpected(
        bound_error("Invalid lower bound for binary variable '{}'. Is {}, expected 0", name,
                    sides.first->value()));
  }
  if (sides.second && sides.second->is_bounded() && !(sides.second->value() == 1.0)) {
    return std::unexpected(
        bound_error("Invalid upper bound for binary variable '{}'. Is {}, expected 1", name,
                    sides.second->value()));
  }
  return {};
}

Status check_integer(std::string_view name, const Sides& sides) {
  for (const LpBoundSide& side : {sides.first, sides.second}) {
    if (side && side->is_bounded() && !translate::internal::is_whole(side->value())) {
      return std::unexpected(bound_error("Invalid bound for variable '{}'. Is {}, expected integer",
                                         name, side->value()));
    }
  }
  return {};
}

LazyBounds lazy_bounds(const Sides& sides) {
  return {sides.first.value_or(Bound::bounded(0.0)), sides.second.value_or(Bound::unbounded())};
}

// A name declared binary becomes Binary even when it is declared general too.
Result<core::VarId> insert_variable(core::Environment& env, const VariableSpec& spec) {
  static const Sides kNone;
  const Sides& sides = spec.bounds == nullptr ? kNone : *spec.bounds;
  const std::string_view name = spec.name;
  // A name the environment refuses too gets the environment's error, unless the tokenizer
  // refuses it as well, so that it is refused alike wherever it stands.
  if (const auto fault = translate::internal::lp_name_fault(NameKind::Variable, name)) {
    if (!core::name_rule_violation(name) || runs_into_bracket_or_point(name)) {
      return std::unexpected(
          translate::internal::name_error("LP", NameKind::Variable, name, *fault));
    }
  }
  if (spec.binary) {
    if (Status ok = check_binary(name, sides); !ok) return std::unexpected(std::move(ok.error()));
    return env.insert(name, Vtype::Binary, std::nullopt);
  }
  if (spec.general) {
    if (Status ok = check_integer(name, sides); !ok) return std::unexpected(std::move(ok.error()));
    return env.insert(name, Vtype::Integer, lazy_bounds(sides));
  }
  return env.insert(name, Vtype::Real, lazy_bounds(sides));
}

// The variables of `specs` in `env`, created in byte order of their names; the id of each
// spec, in the order of `specs`.
Result<std::vector<VarId>> create_variables(std::span<const VariableSpec> specs,
                                            const ArcEnv& env) {
  std::vector<VarId> ids(specs.size());
  const ArcEnv::WriteGuard guard(env);
  core::CancelPoll poll;
  for (const std::uint32_t k : translate::internal::byte_order(
           specs.size(), [&](std::uint32_t k) { return specs[k].name; })) {
    if (poll.cancelled()) return core::interrupted();
    Result<VarId> inserted = insert_variable(*guard, specs[k]);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    ids[k] = *inserted;
  }
  return ids;
}

// The key of each unnamed record whose automatic key "c{n}" (n its position) another record
// names, in order of position: "c{n}_{k}" with the smallest k >= 1 that no record names.
// Automatic keys hold no "_" and these differ in n, so no two keys meet; each name of the
// text blocks at most one k of one n, so the work is linear. Empty, with nothing hashed,
// unless the text mixes named and unnamed records, so that such a text reads as before.
std::vector<std::pair<std::size_t, std::string>> renamed_automatic_keys(
    std::span<const ConstraintRecord> records) {
  std::vector<std::pair<std::size_t, std::string>> out;
  const auto named = [](const ConstraintRecord& r) { return r.name.has_value(); };
  if (std::ranges::none_of(records, named) || std::ranges::all_of(records, named)) return out;
  std::unordered_set<std::string_view, core::internal::NameHash, core::internal::NameEq> names;
  for (const ConstraintRecord& r : records) {
    if (r.name) names.insert(*r.name);
  }
  std::string key;
  for (std::size_t n = 0; n < records.size(); ++n) {
    if (records[n].name) continue;
    key.assign(1, 'c');
    types::append_integer(key, std::uint64_t{n});
    if (!names.contains(key)) continue;
    const std::size_t stem = key.size();
    for (std::uint64_t k = 1; names.contains(key); ++k) {
      key.resize(stem);
      key += '_';
      types::append_integer(key, k);
    }
    out.emplace_back(n, key);
  }
  return out;
}

// Adds the constraints of `parsed` to `model` in order; an unnamed one takes the
// collection's automatic key "c{n}", or the key `renamed_automatic_keys` gives it.
template <class Build>
Status add_constraints(core::Model& model, ParsedText& parsed, const Build& build) {
  const std::vector<std::pair<std::size_t, std::string>> renamed =
      renamed_automatic_keys(parsed.constraints);
  auto next_renamed = renamed.begin();
  core::CancelPoll poll;
  for (std::size_t n = 0; n < parsed.constraints.size(); ++n) {
    ConstraintRecord& record = parsed.constraints[n];
    if (poll.cancelled(1 + record.lhs.end - record.lhs.begin)) return core::interrupted();
    Result<core::Constraint> c =
        core::Constraint::create(build(record.lhs), record.comparator, record.rhs, record.name);
    if (!c) return std::unexpected(std::move(c.error()));
    std::optional<std::string> key = std::move(record.name);
    if (next_renamed != renamed.end() && next_renamed->first == n) {
      key = std::move(next_renamed++->second);
    }
    if (Status ok = model.constraints.add_constraint(std::move(*c), std::move(key)); !ok) {
      return ok;
    }
  }
  return {};
}

}  // namespace

Result<core::Model> build_model(ParsedText& parsed, std::span<const VariableSpec> specs) {
  ArcEnv env;
  Result<std::vector<VarId>> ids = create_variables(specs, env);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<Binding> bindings(ids->size());
  {
    const ArcEnv::ReadGuard guard(env);
    for (std::size_t k = 0; k < ids->size(); ++k) {
      bindings[k] = {(*ids)[k], (*guard)[(*ids)[k]].vtype};
    }
  }
  Resolver resolver(env, parsed.names, std::move(bindings));
  ExpressionBuilder builder(env, resolver, parsed.budget);
  const std::span<const LinearTerm> terms = parsed.terms;
  const std::span<const Token> tokens = parsed.tokens;
  const auto build = [&](const Side& side) -> Result<core::Expression> {
    if (side.evaluated) {
      return builder.build(terms.subspan(side.begin, side.end - side.begin), side.constant);
    }
    return builder.build(tokens.subspan(side.begin, side.end - side.begin));
  };
  Result<core::Expression> objective = build(parsed.objective);
  if (!objective) return std::unexpected(std::move(objective.error()));
  core::Model model = core::Model::with_env(std::move(parsed.problem_name), parsed.sense, env);
  model.objective = std::move(*objective);
  if (Status ok = add_constraints(model, parsed, build); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return model;
}

std::vector<VariableSpec> variable_specs(const ParsedText& parsed) {
  std::vector<VariableSpec> specs;
  specs.reserve(parsed.info.size());
  for (std::uint32_t id = 0; id < parsed.info.size(); ++id) {
    const NameInfo& info = parsed.info[id];
    specs.push_back({parsed.names.name(id), info.binary, info.general,
                     info.has_bounds ? &info.bounds : nullptr});
  }
  return specs;
}

}  // namespace zelkmodel::translate::lp::internal

namespace zelkmodel::translate::lp::reader {

// The tokens go into the compact form, the variables' names first, so that name k is the
// variable of spec k. A name the variables lack is looked up where the tokens use it, and
// fails there. The budget follows the number of tokens: there is no text to measure.
Result<core::Model> build_model(ParsedLp parsed) {
  std::vector<internal::VariableSpec> specs;
  specs.reserve(parsed.variables.size());
  internal::ParsedText record;
  for (const std::string& name : parsed.variables) {
    const auto found = parsed.bounds.find(name);
    specs.push_back({name, parsed.binaries.contains(name), parsed.generals.contains(name),
                     found == parsed.bounds.end() ? nullptr : &found->second});
    (void)record.names.intern(name);
  }
  const auto side = [&](std::span<const LpToken> tokens) {
    const auto begin = static_cast<std::uint32_t>(record.tokens.size());
    internal::from_lp_tokens(tokens, record.tokens, record.names);
    return internal::Side{false, begin, static_cast<std::uint32_t>(record.tokens.size()), 0.0};
  };
  record.objective = side(parsed.objective);
  for (ParsedLpConstraint& c : parsed.constraints) {
    record.constraints.push_back({std::move(c.name), side(c.tokens), c.comparator, c.rhs});
  }
  record.problem_name = std::move(parsed.problem_name);
  record.sense = parsed.sense;
  record.budget = internal::product_budget(record.tokens.size());
  return internal::build_model(record, specs);
}

}  // namespace zelkmodel::translate::lp::reader

namespace zelkmodel::translate {

Result<core::Model> LpTranslator::translate(std::string_view text) {
  Result<lp::internal::ParsedText> parsed = lp::internal::parse(text, true);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return lp::internal::build_model(*parsed, lp::internal::variable_specs(*parsed));
}

}  // namespace zelkmodel::translate
