/*
 * Writes an expression as its hash message. create fills the base message, which can fail, and
 * fixes the order of the higher-order entries; write_fields then sends everything to a sink. The
 * same walk serves the size count and the writing, so both must see the same fields in the same
 * order.
 */
#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {
namespace {

using core::HigherOrder;
using core::OneVarTerm;
using core::TwoVarTerm;
using core::VarId;
using serializer::Presence;

// Sorts indices and leaves the store untouched. Entries with ids {1,4}, {0,2,3} and {1} give 1, 2,
// 0, since a prefix sorts before the longer list.
std::vector<std::size_t> sorted_entries(const HigherOrder& ho) {
  std::vector<std::size_t> order(ho.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    return std::ranges::lexicographical_compare(ho.entry(a).ids, ho.entry(b).ids);
  });
  return order;
}

template <class Sink>
void write_quadratic(Sink& sink, const core::Quadratic& q, std::uint64_t dense_len) {
  sink.uint64_field(5, dense_len);
  const std::span<const TwoVarTerm> rows = q.adj();
  // Without entries in any row, only the length is written.
  if (std::ranges::all_of(rows, [](const TwoVarTerm& r) { return r.neighborhood.empty(); })) {
    return;
  }
  // Fields 6 to 9 share this walk, so their values line up. Row 0 with entries 1: 2.0 and 3: 0.0,
  // and row 2 with entry 2: 1.5, give rows 0 2, columns 1 3 2, biases 2.0 0.0 1.5 and counts 2 1.
  const auto each_row = [&](auto&& body) {
    for (const TwoVarTerm& row : rows) {
      if (!row.neighborhood.empty()) body(row);
    }
  };
  sink.nested(6, [&](auto& s) { each_row([&](const TwoVarTerm& r) { s.raw_varint(r.idx); }); });
  sink.nested(7, [&](auto& s) {
    each_row([&](const TwoVarTerm& r) {
      for (const OneVarTerm& t : r.neighborhood) s.raw_varint(t.idx);
    });
  });
  sink.nested(8, [&](auto& s) {
    each_row([&](const TwoVarTerm& r) {
      for (const OneVarTerm& t : r.neighborhood) s.raw_double(t.bias);
    });
  });
  sink.nested(9, [&](auto& s) {
    each_row([&](const TwoVarTerm& r) { s.raw_varint(r.neighborhood.size()); });
  });
}

template <class Sink>
void write_higher_order(Sink& sink, const HigherOrder& ho, std::span<const std::size_t> order) {
  sink.uint64_field(10, ho.size());
  if (order.empty()) return;
  sink.nested(11, [&](auto& s) {
    for (const std::size_t k : order) s.raw_double(ho.entry(k).bias);
  });
  // Entries may all have empty id lists, leaving this field without content though fields 11 and
  // 13 hold one value per entry.
  sink.nested(
      12,
      [&](auto& s) {
        for (const std::size_t k : order) {
          for (const VarId id : ho.entry(k).ids) s.raw_varint(id);
        }
      },
      Presence::WhenNotEmpty);
  // The counts split the flat id list: 0 2 3 1 1 4 with counts 3 1 2 reads as {0,2,3}, {1}, {1,4}.
  sink.nested(13, [&](auto& s) {
    for (const std::size_t k : order) s.raw_varint(ho.entry(k).ids.size());
  });
}

}  // namespace

Result<HashExpr> HashExpr::create(const core::Expression& expr, serializer::v0::ExpressionUse use) {
  HashExpr m;
  if (Status s = m.base.fill(expr, use); !s) return std::unexpected(std::move(s.error()));
  if (const auto& ho = expr.higher_order_part()) m.higher_order_order = sorted_entries(*ho);
  return m;
}

template <class Sink>
void HashExpr::write_fields(Sink& sink) const {
  const core::Expression& expr = *base.expr;
  const std::uint64_t dense_len = base.active_length();
  sink.uint32_field(1, base.num_variables);
  base.write_active(sink);
  sink.double_field(3, base.offset);
  base.write_linear(sink, dense_len);
  if (const auto& q = expr.quadratic_part()) write_quadratic(sink, *q, dense_len);
  if (const auto& ho = expr.higher_order_part()) {
    // The order holds indices taken in create, so the entries must not change in between.
    write_higher_order(sink, *ho, higher_order_order);
  }
}

template void HashExpr::write_fields(serializer::SizeCounter&) const;
template void HashExpr::write_fields(serializer::WireWriter&) const;

Result<Bytes> encode_hash_expr(const core::Expression& expr) {
  return encode_hash_message(HashExpr::create(expr));
}

}  // namespace zelkmodel::hashing
