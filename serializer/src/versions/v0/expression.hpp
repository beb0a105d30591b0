// expression.hpp (version 0): the expression message every expression is written with,
// alone or nested in constraint collection and model messages. The linear part is a dense
// list indexed by id, masked by `active`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "utils/sparse_list.hpp"
#include "versions/v0/expression_terms.hpp"
#include "versions/v0/expression_use.hpp"
#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

/// `SerExpression`, version 0, as written: the scalar fields, computed once, and the
/// expression whose stores the lists are written from while encoding, never copied into
/// lists first. Tags: `num_variables` (1), `active` (2: one flag per id up to the largest id
/// stored in any part), `offset` (3), `linear` (4: one coefficient per id up to the largest
/// linear id), then the quadratic (5 to 9) and higher-order (10 to 13) fields.
/// A message lives no longer than its expression, unchanged.
struct SerExpression {
  std::uint32_t num_variables = 0;
  double offset = 0.0;
  const core::Expression* expr = nullptr;
  /// The distinct ids of the quadratic and higher-order entries, ascending: with the linear
  /// ids they give `active`. Sized by the entries, not by the largest id.
  std::vector<core::VarId> other_ids;

  /// The message of `expr` (filled by `fill`), or the refusal `fill` gives.
  [[nodiscard]] static Result<SerExpression> create(const core::Expression& expr,
                                                    ExpressionUse use = {});
  /// Fills this empty message from `expr`. `num_variables` is `expr.num_vars()` (under the
  /// environment's read lock). Fails with `unheld_variable` (the smallest such id, at `use`)
  /// when a stored id names no variable of the environment: no reader could rebuild it.
  /// O(n) in the stored ids.
  [[nodiscard]] Status fill(const core::Expression& expr, ExpressionUse use = {});
  /// Writes the fields in tag order, defaults left out (an offset of -0.0 too, NaN written).
  /// O(stored ids): the runs of false flags and 0.0 between them are written as runs.
  template <class Sink>
  void write_fields(Sink& sink) const;
  /// Writes `active` (tag 2), nothing when no part holds an entry.
  template <class Sink>
  void write_active(Sink& sink) const;
  /// Writes `linear` (tag 4) over ids 0 .. `stop` - 1, `stop` above every linear id; nothing
  /// when `stop` is 0.
  template <class Sink>
  void write_linear(Sink& sink, std::uint64_t stop) const;
  /// The length of `active`: one more than the largest id stored in any part, 0 without.
  [[nodiscard]] std::uint64_t active_length() const noexcept;
  /// The message's bytes, without envelope, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// `ParsedExpression::parse` within `options`, then `extract` in `env`; `env` is released
  /// on failure. An expression that `stash` holds for `bytes` is not parsed again (see
  /// `stash_expression`). `stash` is that of the blob the bytes lie in (`Versioned::stashed`):
  /// an expression parsed aside has left its bytes, so without it the expression would read
  /// as empty.
  [[nodiscard]] static Result<core::Expression> decode_from_bytes(ByteView bytes,
                                                                  const DecodeOptions& options,
                                                                  core::ArcEnv env,
                                                                  StashView stash);
};

/// `SerExpression`, version 0, as read: every field as the bytes hold it, bar the dense
/// lists, which keep their lengths and only their true flags and coefficients other than 0.0.
struct ParsedExpression : internal::TermLists {
  internal::SparseList<bool> active;
  internal::SparseList<double> linear;

  /// Parses `bytes` whole within `options`; tags other than 1 to 13 are skipped. Fails with
  /// `Decoding`. `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<ParsedExpression> parse(ByteView bytes, const DecodeOptions& options,
                                                      EndWatch* watch = nullptr);
  /// Reads the reader's current field when its tag is 1 to 13; false otherwise.
  bool read_field(WireReader& reader);
  /// The expression over `env`: linear entries at the positions both `active` (true) and
  /// `linear` (not 0.0) cover, then the parts of `TermLists::build`, whose failures it
  /// returns.
  [[nodiscard]] Result<core::Expression> extract(core::ArcEnv env) const;
};

/// An expression message parsed aside while its payload inflated (see wire_pruner.hpp): its
/// terms as read and its linear part already masked by `active` (`internal::for_each_masked`),
/// or the failure of its parse.
struct StashedExpression final : Stashed {
  /// The linear part in the smaller of two forms: the coefficients of the ids from `first`
  /// on, one per id up to the last entry (0.0 where there is none, as no entry holds 0.0), or
  /// else the ids and coefficients of its entries, ascending.
  struct Linear {
    std::size_t entries = 0;  // in either form
    std::uint64_t first = 0;
    std::vector<double> dense;
    std::vector<core::VarId> ids;
    std::vector<double> values;
  };
  struct Parsed {
    internal::TermLists terms;
    Linear linear;
  };
  Result<Parsed> parsed;

  explicit StashedExpression(Result<Parsed> p) : parsed(std::move(p)) {}
  [[nodiscard]] std::size_t nbytes() const noexcept override;
  /// What `ParsedExpression::extract` gives of the message.
  [[nodiscard]] Result<core::Expression> extract(core::ArcEnv env) const;
};

/// The `StashParse` of expression messages nested in constraint collection and model
/// messages: `ParsedExpression::parse` of the whole message within `options`, null once what
/// it keeps would take more than `most` bytes (a list of one-byte ids takes four times them,
/// say), which it then stops at. Once `poll` answers stop, what it gives is not to be kept.
[[nodiscard]] std::unique_ptr<Stashed> stash_expression(ByteView bytes,
                                                        const DecodeOptions& options,
                                                        std::size_t most, core::CancelPoll* poll);

}  // namespace zelkmodel::serializer::v0
