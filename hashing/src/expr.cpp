#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <span>

#include "hashing_sink.hpp"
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

// Calls `visit(id)` for every id of every term: linear entries, quadratic rows holding
// entries and their columns, higher-order ids; zero coefficients included.
template <class Visit>
void for_each_term_id(const core::Expression& expr, core::CancelPoll& poll, Visit&& visit) {
  serializer::for_each_polled(expr.linear_part().biases().terms(), poll,
                              [&](const OneVarTerm& t) { visit(t.idx); });
  if (const auto& q = expr.quadratic_part()) {
    for (const TwoVarTerm& row : q->adj()) {
      serializer::poll_writing(poll, 1 + row.neighborhood.size());
      if (row.neighborhood.empty()) continue;
      visit(row.idx);
      for (const OneVarTerm& t : row.neighborhood) visit(t.idx);
    }
  }
  if (const auto& ho = expr.higher_order_part()) {
    for (const HigherOrder::Entry e : ho->iter_contrib()) {
      serializer::poll_writing(poll, e.ids.size());
      for (const VarId id : e.ids) visit(id);
    }
  }
}

// Variables removed from the environment are not counted, as the core's count does.
std::uint32_t count_variables(const core::Expression& expr,
                              const std::vector<std::uint8_t>& active, core::CancelPoll& poll) {
  const core::ArcEnv::ReadGuard env = expr.env().read();
  std::uint32_t n = 0;
  for (std::size_t id = 0; id < active.size(); ++id) {
    if (!active[id]) continue;
    serializer::poll_writing(poll);
    const core::Variable* v = env->find(static_cast<VarId>(id));
    n += v != nullptr && v->vtype != core::Vtype::InvertedBinary;
  }
  return n;
}

std::vector<std::size_t> sorted_entries(const HigherOrder& ho) {
  std::vector<std::size_t> order(ho.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    return std::ranges::lexicographical_compare(ho.entry(a).ids, ho.entry(b).ids);
  });
  return order;
}

// n doubles of 0.0, in blocks rather than one by one: the dense list is mostly gaps.
template <class Sink>
void write_zeros(Sink& sink, std::uint64_t n) {
  static constexpr std::array<std::uint8_t, 4096> kZeros{};
  for (std::uint64_t bytes = n * 8; bytes > 0;) {
    const std::size_t block = std::min<std::uint64_t>(bytes, kZeros.size());
    sink.raw_bytes(serializer::ByteView(kZeros.data(), block));
    bytes -= block;
  }
}

template <class Sink>
void write_dense_linear(Sink& sink, const core::Linear& linear, std::uint64_t dense_len) {
  std::uint64_t next = 0;
  for (const OneVarTerm& t : linear) {
    write_zeros(sink, t.idx - next);
    sink.raw_double(t.bias);
    next = std::uint64_t{t.idx} + 1;
  }
  write_zeros(sink, dense_len - next);
}

template <class Sink>
void write_quadratic(Sink& sink, const core::Quadratic& q, std::uint64_t dense_len) {
  sink.uint64_field(5, dense_len);
  const std::span<const TwoVarTerm> rows = q.adj();
  if (std::ranges::all_of(rows, [](const TwoVarTerm& r) { return r.neighborhood.empty(); })) {
    return;
  }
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
  sink.nested(
      12,
      [&](auto& s) {
        for (const std::size_t k : order) {
          for (const VarId id : ho.entry(k).ids) s.raw_varint(id);
        }
      },
      Presence::WhenNotEmpty);
  sink.nested(13, [&](auto& s) {
    for (const std::size_t k : order) s.raw_varint(ho.entry(k).ids.size());
  });
}

}  // namespace

HashExpr HashExpr::create(const core::Expression& expr) {
  HashExpr m;
  m.expr = &expr;
  core::CancelPoll poll;
  std::optional<VarId> largest;
  for_each_term_id(expr, poll, [&](VarId id) { largest = std::max(largest.value_or(0), id); });
  m.dense_len = largest ? std::uint64_t{*largest} + 1 : 0;
  m.active.assign(m.dense_len, 0);
  for_each_term_id(expr, poll, [&](VarId id) { m.active[id] = 1; });
  m.num_variables = count_variables(expr, m.active, poll);
  if (const auto& ho = expr.higher_order_part()) m.higher_order_order = sorted_entries(*ho);
  return m;
}

template <class Sink>
void HashExpr::write_fields(Sink& sink) const {
  sink.uint32_field(1, num_variables);
  // A flag's varint is its one byte.
  sink.bytes_field(2, serializer::ByteView(active));
  sink.double_field(3, expr->offset());
  if (dense_len != 0) {
    sink.nested(4, [&](auto& s) { write_dense_linear(s, expr->linear_part(), dense_len); });
  }
  if (const auto& q = expr->quadratic_part()) write_quadratic(sink, *q, dense_len);
  if (const auto& ho = expr->higher_order_part()) {
    write_higher_order(sink, *ho, higher_order_order);
  }
}

template void HashExpr::write_fields(serializer::SizeCounter&) const;
template void HashExpr::write_fields(serializer::WireWriter&) const;
template void HashExpr::write_fields(HashingSink&) const;

Bytes encode_hash_expr(const core::Expression& expr) {
  const HashExpr m = HashExpr::create(expr);
  return serializer::encode_message([&](auto& sink) { m.write_fields(sink); });
}

}  // namespace zelkmodel::hashing
