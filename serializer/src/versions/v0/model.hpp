// model.hpp: the model message, version 0 its only version. It nests the objective, the
// constraints and the environment as bare payload messages of their own.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "versions/v0/constraint.hpp"
#include "versions/v0/expression.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

/// The fields of the model message: `objective` (1: an `Objective` message), `constraints`
/// (2: a `Constraints` message), `environment` (3: an environment message's bytes), `name`
/// (4) and `sense` (5: "Minimize" or "Maximize"); each left out when empty. The messages
/// are the serializer's own, or ones written in their place (the model hash's). The fields
/// live no longer than their model, unchanged.
template <class Objective, class Constraints>
struct ModelFields {
  Objective objective;
  Constraints constraints;
  /// Encoded at once, under the environment's read lock.
  Bytes environment;
  std::string_view name;
  std::string_view sense;

  /// Fills these empty fields from `model`: the objective (at `ExpressionUse::objective`)
  /// and the constraints by their messages' `create`, whose first refusal it returns, then
  /// the environment as `encode_env(environment)` gives its bytes, under its read lock.
  template <class EncodeEnv>
  [[nodiscard]] Status fill_from(const core::Model& model, EncodeEnv&& encode_env) {
    Result<Objective> o = Objective::create(model.objective, ExpressionUse::objective());
    if (!o) return std::unexpected(std::move(o.error()));
    objective = std::move(*o);
    Result<Constraints> c = Constraints::create(model.constraints);
    if (!c) return std::unexpected(std::move(c.error()));
    constraints = std::move(*c);
    {
      const core::ArcEnv::ReadGuard env = model.env().read();
      environment = encode_env(*env);
    }
    name = model.name;
    sense = types::text(model.sense);
    return {};
  }

  /// Writes the fields in tag order, empty ones left out.
  template <class Sink>
  void write_fields(Sink& sink) const {
    sink.nested(1, [this](auto& inner) { objective.write_fields(inner); }, Presence::WhenNotEmpty);
    sink.nested(
        2, [this](auto& inner) { constraints.write_fields(inner); }, Presence::WhenNotEmpty);
    sink.bytes_field(3, environment);
    sink.string_field(4, name);
    sink.string_field(5, sense);
  }
};

/// `SerModel` as written: the fields over the version-0 expression, constraint collection
/// and environment messages.
struct SerModel : ModelFields<SerExpression, SerConstraintCollection> {
  /// The message of `model` (filled by `fill`), or the refusal `fill` gives.
  [[nodiscard]] static Result<SerModel> create(const core::Model& model);
  /// Fills this empty message from `model`: the objective, the constraints, then the
  /// environment under its read lock. Fails with the `unheld_variable` of the first
  /// expression (objective, then constraints in order) storing an id the environment no
  /// longer holds.
  [[nodiscard]] Status fill(const core::Model& model);
  /// The message's bytes, without envelope, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// `ParsedModel::parse`, then `extract` in `stash` (the blob's, as
  /// `SerExpression::decode_from_bytes` takes it), both within `options`.
  [[nodiscard]] static Result<core::Model> decode_from_bytes(ByteView bytes,
                                                             const DecodeOptions& options,
                                                             StashView stash);
};

/// `SerModel` as read. Views point into the bytes parsed.
struct ParsedModel {
  ByteView objective;
  ByteView constraints;
  ByteView environment;
  std::string name;
  std::string_view sense;

  /// Parses `bytes` whole within `options`; tags other than 1 to 5 are skipped. Fails with
  /// `Decoding`. `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<ParsedModel> parse(ByteView bytes, const DecodeOptions& options,
                                                 EndWatch* watch = nullptr);
  /// The model over a new environment read by the version-0 environment reader (its nested
  /// messages all read within `options`): the name
  /// as read (absent: empty), the sense ("Minimize" or "Min", "Maximize" or "Max"; any other
  /// text, absence included, fails with `Decoding` "Matching variant not found"), the
  /// objective and the constraints read in the new environment (and `stash`). The nested
  /// readers' errors are returned unchanged; an id the environment does not hold fails with
  /// `Decoding`.
  [[nodiscard]] Result<core::Model> extract(const DecodeOptions& options, StashView stash) const;
};

}  // namespace zelkmodel::serializer::v0
