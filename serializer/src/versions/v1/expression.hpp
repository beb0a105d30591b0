// expression.hpp (version 1): the second form of the expression message, read for blobs of
// version 1. It may carry the linear part sparsely (ids beside coefficients) instead of as
// version 0's dense list; the other fields keep version 0's tags and meaning.
#pragma once

#include <cstdint>
#include <vector>

#include "versions/v0/expression_terms.hpp"
#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v1 {

/// `SerExpression`, version 1, as written: `is_new` (19) set, the linear entries as
/// `linear_values` (4) beside `linear_indices` (14) in id order, zeros included, `active` (2)
/// empty; tags 1, 3 and 5 to 13 as version 0. Lists are written straight from the stores.
/// The system writes version 0 only; this writer serves tests and tools. A message lives no
/// longer than its expression, unchanged.
struct SerExpression {
  std::uint32_t num_variables = 0;
  double offset = 0.0;
  const core::Expression* expr = nullptr;

  /// The message of `expr` (filled by `fill`).
  [[nodiscard]] static SerExpression create(const core::Expression& expr);
  /// Fills this empty message from `expr`, as version 0 does.
  void fill(const core::Expression& expr);
  /// Writes the fields in tag order, defaults left out; `is_new` last, as 98 01 01.
  template <class Sink>
  void write_fields(Sink& sink) const;
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// `ParsedExpression::parse` within `options`, then `extract` in `env`; `env` is released on
  /// failure.
  [[nodiscard]] static Result<core::Expression> decode_from_bytes(ByteView bytes,
                                                                  const DecodeOptions& options,
                                                                  core::ArcEnv env);
};

/// `SerExpression`, version 1, as read: every field as the bytes hold it.
struct ParsedExpression : internal::TermLists {
  bool is_new = false;
  std::vector<bool> active;
  std::vector<double> linear_values;
  std::vector<std::uint32_t> linear_indices;

  /// Parses `bytes` whole within `options`; tags other than 1 to 14 and 19 are skipped. Fails
  /// with `Decoding`. `watch`, when given, records whether the outcome hung on the end of
  /// `bytes`.
  [[nodiscard]] static Result<ParsedExpression> parse(ByteView bytes, const DecodeOptions& options,
                                                      EndWatch* watch = nullptr);
  /// The expression over `env`. With `is_new`, the pairs below the shorter of
  /// `linear_indices` and `linear_values` are added in list order (repeated ids summed,
  /// 0.0 not stored); without it, `linear_values` is version 0's dense list masked by
  /// `active`. Then the parts of `TermLists::build`, whose failures it returns.
  [[nodiscard]] Result<core::Expression> extract(core::ArcEnv env) const;
};

}  // namespace zelkmodel::serializer::v1
