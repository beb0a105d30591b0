// The LP writer: one pass over the model into one buffer.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/file_write.hpp"
#include "model/lp/lp_internal.hpp"
#include "model/name_rules.hpp"
#include "model/number_format.hpp"
#include "model/refusal.hpp"
#include "model/right_side.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/stored_ids.hpp"
#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/types/number_text.hpp"
#include "zelkmodel/types/replace_all.hpp"

namespace zelkmodel::translate {
namespace {

using core::ArcEnv;
using core::Bounds;
using core::Expression;
using core::VarId;
using core::Vtype;
using internal::NameKind;
using internal::refuse;
using internal::Whole;
using types::replace_all;

constexpr std::size_t kWrapWidth = 88;

// Appends a piece to a blank-joined list: "{c} {names}" when it is the list's first,
// else "+{c} {names}" with "+-" made "-". Without "+" in `names` (`names_have_plus` false),
// only the sign of c can follow the "+".
void append_piece(std::string& list, double c, std::string_view names, bool names_have_plus) {
  const bool first = list.empty();
  if (!first) list += " +";
  const std::size_t start = list.size() - (first ? 0 : 1);
  internal::append_shortest(list, c);
  list += names;
  if (!first && !names_have_plus) {
    if (list[start + 1] == '-') list.erase(start, 1);
    return;
  }
  if (!first && list.find("+-", start) != std::string::npos) {
    std::string piece = list.substr(start);
    replace_all(piece, "+-", "-");
    list.replace(start, std::string::npos, piece);
  }
}

// Appends `piece` with the signs spaced ("-" becomes "- ", "+" becomes "+ ") and every run
// of white space collapsed into one blank; `in_run` tells whether the text so far ends in a
// blank or a sign's blank, and is updated.
void tidy_piece(std::string& out, std::string_view piece, bool& in_run_so_far) {
  bool in_run = in_run_so_far;
  while (!piece.empty()) {
    // A run of characters that need nothing done goes over at once.
    std::size_t plain = 0;
    while (plain < piece.size()) {
      const auto b = static_cast<unsigned char>(piece[plain]);
      if (b <= ' ' || b == '+' || b == '-' || b >= 0x80) break;
      ++plain;
    }
    if (plain != 0) {
      out.append(piece.substr(0, plain));
      in_run = false;
      piece.remove_prefix(plain);
      continue;
    }
    const auto byte = static_cast<unsigned char>(piece[0]);
    const internal::CodePoint cp =
        byte < 0x80 ? internal::CodePoint{byte, 1} : internal::decode_front(piece);
    const bool white = byte < 0x80 ? byte == ' ' || (byte >= '\t' && byte <= '\r')
                                   : internal::is_white_space(cp.value);
    if (white) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out.append(piece.substr(0, cp.length));
      in_run = cp.value == '+' || cp.value == '-';
      if (in_run) out += ' ';
    }
    piece.remove_prefix(cp.length);
  }
  in_run_so_far = in_run;
}

// Appends `joined` tidied (`tidy_piece`), then "+ -" folded into "-"; with `lead_blank` a
// blank goes first. The check is asked for every 64 KiB, a unit of work being 16 bytes.
Status append_tidy(std::string& out, std::string_view joined, bool lead_blank,
                   core::CancelPoll& poll) {
  constexpr std::size_t kChunk = 1 << 16;
  const std::size_t start = out.size();
  if (lead_blank) out += ' ';
  bool in_run = lead_blank;
  do {
    // Cut before an ASCII character, so that no character is split.
    std::size_t cut = std::min(joined.size(), kChunk);
    while (cut < joined.size() && static_cast<unsigned char>(joined[cut]) >= 0x80) ++cut;
    if (poll.cancelled(1 + cut / 16)) return core::interrupted();
    tidy_piece(out, joined.substr(0, cut), in_run);
    joined.remove_prefix(cut);
  } while (!joined.empty());
  if (out.find("+ -", start) != std::string::npos) {
    std::string tail = out.substr(start);
    replace_all(tail, "+ -", "-");
    out.replace(start, std::string::npos, tail);
  }
  return {};
}

// The names of an environment's variables by id; the expression texts visit them in no
// order. A removed variable is looked up in the environment for its error.
class VariableNames {
 public:
  explicit VariableNames(const core::Environment& env) : env_(env) {}
  // Copies every name once: worth it when many expressions are written.
  void fill() {
    names_.reserve(env_.next_id());
    present_.assign(env_.next_id(), false);
    plus_.assign(env_.next_id(), false);
    for (VarId id = 0; id < env_.next_id(); ++id) {
      const core::Variable* v = env_.find(id);
      names_.add(v == nullptr ? std::string_view() : v->name.view());
      if (v == nullptr) continue;
      present_[id] = true;
      plus_[id] = v->name.view().find('+') != std::string_view::npos;
    }
  }
  [[nodiscard]] Result<std::string_view> operator()(VarId id) const {
    if (id < present_.size() && present_[id]) return names_[id];
    Result<const core::Variable*> v = env_.get(id);
    if (!v) return std::unexpected(std::move(v.error()));
    return (*v)->name.view();
  }
  // Whether the name of `id`, a variable of the environment, holds a "+".
  [[nodiscard]] bool has_plus(VarId id) const {
    if (id < present_.size() && present_[id]) return plus_[id];
    return env_[id].name.view().find('+') != std::string_view::npos;
  }

 private:
  const core::Environment& env_;
  internal::NameList names_;
  std::vector<bool> present_;
  std::vector<bool> plus_;
};

// The lists an expression's text is gathered in, kept between expressions, and the
// writing's cancellation countdown (a unit is a term, a constraint or a variable).
struct TextScratch {
  core::CancelPoll poll;
  std::string linear;     // the linear pieces, blank-joined
  std::string quadratic;  // the quadratic pieces, blank-joined
  std::string constant;
  std::string names;
  std::string joined;
  std::vector<VarId> met;
};

Status gather_expression(const Expression& expr, std::span<const VarId> constraint_ids,
                         bool is_objective, const VariableNames& name_of, TextScratch& scratch);
Status append_pieces(std::string& out, bool is_objective, TextScratch& scratch);

std::string_view comparator_text(types::Comparator c) {
  switch (c) {
    case types::Comparator::Eq:
      return "=";
    case types::Comparator::Le:
      return "<=";
    case types::Comparator::Ge:
      return ">=";
  }
  return "=";
}

// Refuses a name that LP text cannot carry.
Status check_name(NameKind kind, std::string_view name) {
  if (const auto fault = internal::lp_name_fault(kind, name)) {
    return std::unexpected(internal::name_error("LP", kind, name, *fault));
  }
  return {};
}

// The refusal of a coefficient an expression cannot hold, `written` being its text's value:
// the tokenizer reads inf and nan as names.
[[gnu::cold]] std::unexpected<ZelkModelError> not_finite(double value, double written,
                                                         std::string_view names) {
  std::string number;
  internal::append_shortest(number, value);
  const std::string_view overflow =
      std::isfinite(value) && !std::isfinite(written)
          ? ": doubled in the objective's quadratic block it overflows"
          : "";
  if (names.empty()) {
    return refuse("LP files cannot contain the constant {}{}", {Whole{number}, Whole{overflow}});
  }
  return refuse("LP files cannot contain the coefficient {} of{}{}",
                {Whole{number}, names, Whole{overflow}});
}

// The bounds lines of an Integer or Real variable, without the first one's leading blank.
void append_bounds_line(std::string& out, std::string_view name, const Bounds& b) {
  if (!b.lower.is_bounded() && !b.upper.is_bounded()) {
    out += name;
    out += " free";
  } else if (!b.lower.is_bounded()) {
    // "x <= u" alone reads back with the default lower bound 0: free the variable first.
    out += name;
    out += " free\n ";
    out += name;
    out += " <= ";
    internal::append_shortest(out, b.upper.value());
  } else if (!b.upper.is_bounded()) {
    out += name;
    out += " >= ";
    internal::append_shortest(out, b.lower.value());
  } else {
    internal::append_shortest(out, b.lower.value());
    out += " <= ";
    out += name;
    out += " <= ";
    internal::append_shortest(out, b.upper.value());
  }
}

// The sorted, distinct ids that the written terms (objective and left-hand sides) use.
std::vector<VarId> term_ids(const core::Model& model) {
  std::vector<VarId> ids;
  const auto collect = [&ids](const Expression& expr) {
    for (const core::ExprTerm& term : expr.items()) {
      ids.insert(ids.end(), term.ids().begin(), term.ids().end());
    }
  };
  collect(model.objective);
  for (const auto& [key, c] : model.constraints) collect(c.lhs);
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());
  return ids;
}

Status append_bounds(std::string& out, const core::Model& model, core::CancelPoll& poll) {
  const ArcEnv::ReadGuard guard(model.env());
  // Made at the first twin only: most environments have none.
  std::optional<std::vector<VarId>> used;
  bool any = false;
  const std::span<const core::Variable> records = guard->records();
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (poll.cancelled()) return core::interrupted();
    const core::Variable& v = records[k];
    switch (v.vtype) {
      case Vtype::Binary:
        continue;
      case Vtype::Spin:
        return refuse("LP files cannot contain variables of type SPIN");
      case Vtype::InvertedBinary:
        // A twin lives on in the environment once written; only a term over it is refused,
        // since the reader cannot take its "~" name back.
        if (!used) used = term_ids(model);
        if (!std::ranges::binary_search(*used, guard->ids()[k])) continue;
        return refuse("LP files cannot contain variables of type InvertedBinary");
      case Vtype::Integer:
      case Vtype::Real:
        if (Status ok = check_name(NameKind::Variable, v.name.view()); !ok) return ok;
        out += ' ';
        append_bounds_line(out, v.name.view(), v.bounds);
        out += '\n';
        any = true;
    }
  }
  if (!any) out += '\n';
  return {};
}

void append_word_lines(std::string& out, const std::vector<std::string>& names) {
  const std::vector<std::string> lines = lp::wrap_lines(names, kWrapWidth);
  out += ' ';
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k != 0) out += '\n';
    out += lines[k];
  }
}

ZelkModelError not_existing(VarId id) {
  std::string text;
  types::append_integer(text, std::uint64_t{id});
  return ZelkModelError(ErrorKind::VariableNotExisting, std::move(text));
}

}  // namespace

namespace lp::internal {

Result<UsedVariables> used_variables(const core::Model& model, const core::Environment& env) {
  std::vector<std::uint8_t> seen(env.next_id(), 0);  // 1: in a constraint, 2: in the objective
  const auto seen_as = [&](VarId id, std::uint8_t mark) {
    return id < seen.size() && (seen[id] & mark) != 0;
  };
  std::vector<VarId> in_constraints;
  std::optional<VarId> missing;
  for (const auto& [key, c] : model.constraints) {
    core::for_each_stored_id(c.lhs, [&](VarId id) {
      if (seen_as(id, 1)) return true;
      const core::Variable* v = env.find(id);
      if (v == nullptr) {
        missing = id;
        return false;
      }
      seen[id] |= 1;
      if (v->vtype != Vtype::InvertedBinary) in_constraints.push_back(id);
      return true;
    });
    if (missing) return std::unexpected(not_existing(*missing));
  }
  std::vector<VarId> in_model;
  core::for_each_stored_id(model.objective, [&](VarId id) {
    if (seen_as(id, 2)) return true;
    const core::Variable* v = env.find(id);
    if (v == nullptr) {
      missing = id;
      return false;
    }
    seen[id] |= 2;
    if (v->vtype != Vtype::InvertedBinary) in_model.push_back(id);
    return true;
  });
  if (missing) {
    return UsedVariables{std::move(in_constraints), std::unexpected(not_existing(*missing))};
  }
  for (const VarId id : in_constraints) {
    if (!seen_as(id, 2)) in_model.push_back(id);
  }
  return UsedVariables{std::move(in_constraints), std::move(in_model)};
}

}  // namespace lp::internal

namespace {

Status append_type_lists(std::string& out, const Result<std::vector<VarId>>& vars,
                         const core::Environment& env, core::CancelPoll& poll) {
  if (!vars) return std::unexpected(vars.error());
  std::vector<std::string> binaries;
  std::vector<std::string> integers;
  const auto list = [&](const core::Variable& record) -> Status {
    if (poll.cancelled()) return core::interrupted();
    if (record.vtype == Vtype::Binary) {
      if (Status ok = check_name(NameKind::Variable, record.name.view()); !ok) return ok;
      binaries.push_back(record.name.str());
    }
    if (record.vtype == Vtype::Integer) integers.push_back(record.name.str());
    return {};
  };
  // Those the model uses, in their order, then the rest of the environment, so that every
  // variable reads back with its type.
  std::vector<bool> listed(env.next_id(), false);
  for (const VarId id : *vars) {
    listed[id] = true;
    if (Status ok = list(env[id]); !ok) return ok;
  }
  const std::span<const core::Variable> records = env.records();
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (listed[env.ids()[k]]) continue;
    if (Status ok = list(records[k]); !ok) return ok;
  }
  if (!binaries.empty()) {
    out += "Binaries\n";
    append_word_lines(out, binaries);
    out += '\n';
  }
  if (!integers.empty()) {
    out += "Generals\n";
    append_word_lines(out, integers);
  }
  out += '\n';
  return {};
}

Status append_constraints(std::string& out, const core::Model& model, const VariableNames& names,
                          TextScratch& scratch) {
  if (model.constraints.empty()) out += '\n';
  for (const auto& [key, c] : model.constraints) {
    if (scratch.poll.cancelled()) return core::interrupted();
    if (Status ok = check_name(NameKind::Constraint, c.name); !ok) return ok;
    out += ' ';
    out += c.name;
    out += ": ";
    if (Status ok = gather_expression(c.lhs, {}, false, names, scratch); !ok) return ok;
    // The left side's constant goes to the right side: other readers drop it on the left.
    scratch.constant.clear();
    if (Status ok = append_pieces(out, false, scratch); !ok) return ok;
    out += ' ';
    out += comparator_text(c.comparator);
    out += ' ';
    internal::append_shortest(out, internal::written_rhs(c));
    out += '\n';
  }
  return {};
}

// Adds one term of an expression to the scratch lists: the constant, or a linear or
// quadratic piece (its names noted in `met` for the objective).
Status gather_term(const core::ExprTerm& term, bool is_objective, const VariableNames& name_of,
                   TextScratch& scratch) {
  const std::span<const VarId> ids = term.ids();
  if (ids.size() > 2) {
    return refuse("cannot create an LP file from a model with higher order terms");
  }
  if (ids.empty()) {
    if (!std::isfinite(term.bias())) [[unlikely]]
      return not_finite(term.bias(), term.bias(), {});
    // Always signed: "+4", "-4". Not `= "+"`: GCC 12 at -O3 takes that for an overlapping copy.
    scratch.constant.assign(1, '+');
    internal::append_shortest(scratch.constant, term.bias());
    replace_all(scratch.constant, "+-", "-");
    return {};
  }
  std::string& names = scratch.names;
  names.clear();
  bool names_have_plus = false;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    Result<std::string_view> name = name_of(ids[k]);
    if (!name) return std::unexpected(std::move(name.error()));
    names += k == 0 ? " " : " * ";
    names += *name;
    names_have_plus = names_have_plus || name_of.has_plus(ids[k]);
    if (is_objective) scratch.met.push_back(ids[k]);
  }
  // The objective's quadratic block is halved when read: its coefficients are doubled.
  const double c = ids.size() == 2 && is_objective ? 2.0 * term.bias() : term.bias();
  if (!std::isfinite(c)) [[unlikely]]
    return not_finite(term.bias(), c, names);
  append_piece(ids.size() == 1 ? scratch.linear : scratch.quadratic, c, names, names_have_plus);
  return {};
}

// Adds "+0 name" to the objective's linear pieces for every variable of the constraints that
// the objective does not use.
Status append_unmet(std::span<const VarId> constraint_ids, const VariableNames& name_of,
                    TextScratch& scratch) {
  std::ranges::sort(scratch.met);
  for (const VarId id : constraint_ids) {
    if (scratch.poll.cancelled()) return core::interrupted();
    if (std::ranges::binary_search(scratch.met, id)) continue;
    Result<std::string_view> name = name_of(id);
    if (!name) return std::unexpected(std::move(name.error()));
    if (!scratch.linear.empty()) scratch.linear += ' ';
    scratch.linear += "+0 ";
    scratch.linear += *name;
  }
  return {};
}

// Appends the gathered pieces: the bracketed quadratic block, the linear pieces, the
// constant, tidied.
Status append_pieces(std::string& out, bool is_objective, TextScratch& scratch) {
  const std::string& linear = scratch.linear;
  if (scratch.quadratic.empty() && scratch.constant.empty()) {  // the linear list is all
    return append_tidy(out, linear, is_objective && !linear.empty(), scratch.poll);
  }
  std::string& joined = scratch.joined;
  joined.clear();
  const auto put = [&](std::string_view piece) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  };
  if (!scratch.quadratic.empty()) {
    put("[");
    put(scratch.quadratic);
    put(is_objective ? "] / 2" : "]");
    if (!linear.empty()) put("+");
  }
  if (!linear.empty()) put(linear);
  if (!scratch.constant.empty()) put(scratch.constant);
  return append_tidy(out, joined, is_objective && !joined.empty(), scratch.poll);
}

// Fills the scratch lists with the pieces of `expr`; a constant that is not finite is refused.
Status gather_expression(const Expression& expr, std::span<const VarId> constraint_ids,
                         bool is_objective, const VariableNames& name_of, TextScratch& scratch) {
  scratch.linear.clear();
  scratch.quadratic.clear();
  scratch.constant.clear();
  scratch.met.clear();
  for (const core::ExprTerm& term : expr.items()) {
    if (scratch.poll.cancelled()) return core::interrupted();
    if (Status ok = gather_term(term, is_objective, name_of, scratch); !ok) return ok;
  }
  if (is_objective && !constraint_ids.empty()) {
    return append_unmet(constraint_ids, name_of, scratch);
  }
  return {};
}

Status append_expression(std::string& out, const Expression& expr,
                         std::span<const VarId> constraint_ids, bool is_objective,
                         const VariableNames& name_of, TextScratch& scratch) {
  if (Status ok = gather_expression(expr, constraint_ids, is_objective, name_of, scratch); !ok) {
    return ok;
  }
  return append_pieces(out, is_objective, scratch);
}

}  // namespace

Result<std::string> LpTranslator::write_expression(const Expression& expr,
                                                   std::span<const VarId> constraint_ids,
                                                   bool is_objective) {
  const ArcEnv::ReadGuard env(expr.env());
  TextScratch scratch;
  std::string out;
  if (Status ok =
          append_expression(out, expr, constraint_ids, is_objective, VariableNames(*env), scratch);
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return out;
}

Result<std::string> LpTranslator::build_string(const core::Model& model) {
  if (Status ok = check_name(NameKind::Model, model.name); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  std::string out = "\\ Model ";
  out += model.name;
  out += "\n\\ Problem name: ";
  out += model.name;
  out += "\n\n";
  out += model.sense == types::Sense::Maximize ? "Maximize\n" : "Minimize\n";

  const ArcEnv::ReadGuard env(model.env());
  Result<lp::internal::UsedVariables> used = lp::internal::used_variables(model, *env);
  if (!used) return std::unexpected(std::move(used.error()));
  VariableNames names(*env);
  names.fill();
  TextScratch scratch;
  if (Status ok =
          append_expression(out, model.objective, used->in_constraints, true, names, scratch);
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  out += "\nSubject To\n";

  if (Status ok = append_constraints(out, model, names, scratch); !ok)
    return std::unexpected(std::move(ok.error()));
  out += "Bounds\n";
  if (Status ok = append_bounds(out, model, scratch.poll); !ok)
    return std::unexpected(std::move(ok.error()));
  if (Status ok = append_type_lists(out, used->in_model, *env, scratch.poll); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  out += "End";
  return out;
}

Status LpTranslator::write_file(std::string_view text, const std::string& path) {
  return internal::write_text_file(text, path);
}

Result<std::optional<std::string>> LpTranslator::back_translate(
    const core::Model& model, const std::optional<std::string>& path) {
  return internal::text_or_file(build_string(model), path);
}

namespace lp {

std::vector<std::string> wrap_lines(std::span<const std::string> words, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  bool has_word = false;
  for (const std::string& word : words) {
    if (has_word && line.size() + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
      has_word = false;
    }
    if (has_word) line += ' ';
    line += word;
    has_word = true;
  }
  if (has_word) lines.push_back(std::move(line));
  return lines;
}

}  // namespace lp

}  // namespace zelkmodel::translate
