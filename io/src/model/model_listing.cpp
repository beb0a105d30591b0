/*
 * Builds the listing front to back through one `ModelWriter`, which holds the text, the indent and
 * the length of the current line. Each section writes its heading, indents, writes its entries and
 * dedents, so the next heading starts at the outer level. Line breaking happens inside the writer,
 * between pieces, so whatever must stay together has to be passed as one piece. The terms of an
 * expression share a flag that decides both the blank before a term and the form of its sign.
 * Loops ask the poll as they go and return early once it has stopped.
 */
#include "zelkmodel/io/model_listing.hpp"

#include <cstddef>
#include <span>
#include <string_view>

#include "model/white_space_trim.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io {
namespace {

using core::Environment;
using core::VarId;
using types::Vtype;

// Expressions may outlive their variables (see `Expression`); the text names such a one.
std::string_view name_of(const Environment& env, VarId id) {
  const core::Variable* v = env.find(id);
  return v != nullptr ? v->name.view() : std::string_view("<deleted>");
}

// The sign and factor written before a term's variables; the first term has no sign blank.
void append_prefix(std::string& out, double c, bool first) {
  if (c == 1.0) {
    if (!first) out += "+ ";
    return;
  }
  if (c == -1.0) {
    out += first ? "-" : "- ";
    return;
  }
  // For a later term the sign turns into the operator, so -2.5 gives "- 2.5 * "; a first term
  // keeps "-2.5 * ".
  if (c < 0.0 && !first) {
    out += "- ";
    types::append_number(out, -c);
  } else {
    if (!first) out += "+ ";
    types::append_number(out, c);
  }
  out += " * ";
}

// A term's piece: its prefix, then its variables joined by " * " (a square is "x * x").
std::string_view term_text(std::string& piece, double c, bool first, const Environment& env,
                           std::span<const VarId> ids) {
  // The returned view points into `piece` and holds only until the buffer is used again, so it
  // must be written out at once.
  piece.clear();
  append_prefix(piece, c, first);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (k > 0) piece += " * ";
    piece += name_of(env, ids[k]);
  }
  return piece;
}

// The caller leaves out an offset of 0, so no "+ 0" arises.
std::string_view offset_text(std::string& piece, double offset, bool first) {
  piece.clear();
  if (first) {
    types::append_number(piece, offset);
  } else if (offset < 0.0) {
    piece += "- ";
    types::append_number(piece, -offset);
  } else {
    piece += "+ ";
    types::append_number(piece, offset);
  }
  return piece;
}

void write_constraints(ModelWriter& w, const core::ConstraintCollection& constraints) {
  if (constraints.empty()) return;
  w.newline();
  w.write("Subject To");
  w.indent();
  w.newline();
  std::string piece;
  bool first = true;
  for (const auto& [key, constraint] : constraints) {
    if (w.cancelled()) return;
    if (!first) w.newline();
    first = false;
    // Key and colon form one piece, so no wrap parts them. The blank after the colon is needed
    // because the first term of an expression brings no separator.
    piece.assign(key);
    piece += ": ";
    w.write(piece);
    w.indent();  // a wrapped constraint continues 4 blanks in
    w.write_expression(constraint.lhs);
    w.write_padded(types::text(constraint.comparator));
    w.write(types::number_text(constraint.rhs));
    w.dedent();
  }
  w.dedent();
}

void write_bound_line(ModelWriter& w, const core::Variable& v) {
  const core::Bounds& b = v.bounds;
  if (!b.lower.is_bounded() && !b.upper.is_bounded()) {
    w.write(v.name.view());
    w.separator();
    w.write("unbounded");
    return;
  }
  // Each bounded side adds its own comparison, so an upper bound of 10 alone gives "i <= 10".
  if (b.lower.is_bounded()) {
    w.write(types::number_text(b.lower.value()));
    w.write_padded("<=");
  }
  w.write(v.name.view());
  if (b.upper.is_bounded()) {
    w.write_padded("<=");
    w.write(types::number_text(b.upper.value()));
  }
}

void write_bounds(ModelWriter& w, const Environment& env) {
  // The heading waits for the first matching variable, so no empty section appears; at the end the
  // flag also tells whether there is an indent to undo.
  bool first = true;
  for (const core::Variable& v : env.records()) {
    if (v.vtype != Vtype::Integer && v.vtype != Vtype::Real) continue;
    if (w.cancelled()) return;
    if (first) {
      w.newline();
      w.write("Bounds");
      w.indent();
    }
    w.newline();
    first = false;
    write_bound_line(w, v);
  }
  if (!first) w.dedent();
}

void write_type_section(ModelWriter& w, const Environment& env, Vtype vtype) {
  bool first = true;
  for (const core::Variable& v : env.records()) {
    if (v.vtype != vtype) continue;
    if (w.cancelled()) return;
    if (first) {
      w.newline();
      w.write(types::text(vtype));
      w.indent();
      w.newline();
    } else {
      // The names share a line, and the writer wraps them when it is full.
      w.separator();
    }
    first = false;
    w.write(v.name.view());
  }
  if (!first) w.dedent();
}

}  // namespace

void ModelWriter::write(std::string_view piece) {
  // At 78 bytes a piece of 2 still fits, while one of 3 starts a new line.
  if (line_length_ + piece.size() > kMaxLineLength) {
    // Drops the blank that `separator` left at the line's end. On a line holding only its indent,
    // the line break goes too, so a long piece leaves no empty line above it.
    trim_white_space(buffer_);
    newline();
  }
  buffer_ += piece;
  line_length_ += piece.size();
}

void ModelWriter::newline() {
  buffer_ += '\n';
  buffer_.append(indent_, ' ');
  // The indent counts towards the limit.
  line_length_ = indent_;
}

void ModelWriter::separator() {
  // A line of 79 bytes still takes the blank and reaches 80; a full one breaks instead.
  if (line_length_ >= kMaxLineLength) {
    newline();
  } else {
    buffer_ += ' ';
    ++line_length_;
  }
}

void ModelWriter::write_padded(std::string_view piece) {
  separator();
  write(piece);
  separator();
}

void ModelWriter::write_piece(std::string_view piece) {
  if (!first_term_) separator();
  write(piece);
  first_term_ = false;
}

void ModelWriter::write_expression(const core::Expression& expr) {
  // The names are looked up through this guard, so it is held until the last term is written.
  const core::ArcEnv::ReadGuard env = expr.env().read();
  std::string piece;
  if (const auto& higher = expr.higher_order_part()) {
    for (const core::HigherOrder::Entry e : *higher) {
      if (cancelled()) return;
      // A skipped term leaves `first_term_` set, so the next one written still gets the form of a
      // first term.
      if (e.bias != 0.0) write_piece(term_text(piece, e.bias, first_term_, *env, e.ids));
    }
  }
  if (const auto& quadratic = expr.quadratic_part()) {
    for (const core::TwoVarTerm& row : quadratic->adj()) {
      // The extra 1 makes a row without neighbours count as work too.
      if (cancelled(1 + row.neighborhood.size())) return;
      for (const core::OneVarTerm& t : row.neighborhood) {
        const VarId pair[] = {row.idx, t.idx};
        if (t.bias != 0.0) write_piece(term_text(piece, t.bias, first_term_, *env, pair));
      }
    }
  }
  for (const core::OneVarTerm& t : expr.linear_part()) {
    if (cancelled()) return;
    if (t.bias == 0.0) continue;
    write_piece(term_text(piece, t.bias, first_term_, *env, std::span<const VarId>(&t.idx, 1)));
  }
  if (expr.offset() != 0.0) write_piece(offset_text(piece, expr.offset(), first_term_));
  // The writer goes on to the next expression, whose first term must again come without separator
  // or operator.
  first_term_ = true;
}

ModelWriter write_model(ModelWriter w, const core::Model& model) {
  std::string title = "Model: ";
  title += model.name;
  w.write(title);
  w.newline();
  w.write(types::text(model.sense));
  w.indent();
  w.newline();
  w.write_expression(model.objective);
  w.dedent();
  write_constraints(w, model.constraints);
  // Taken only now because `write_expression` takes its own read lock; the two are not held
  // together.
  const core::ArcEnv::ReadGuard env = model.env().read();
  write_bounds(w, *env);
  // Each type makes its own pass over the environment, which groups the names by type.
  for (const Vtype vtype :
       {Vtype::Binary, Vtype::InvertedBinary, Vtype::Spin, Vtype::Integer, Vtype::Real}) {
    write_type_section(w, *env, vtype);
  }
  return w;
}

}  // namespace zelkmodel::io
