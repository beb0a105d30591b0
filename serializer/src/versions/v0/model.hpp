// model.hpp: the model message, version 0 its only version. It nests the objective, the
// constraints and the environment as bare payload messages of their own.
#pragma once

#include <string>
#include <string_view>

#include "versions/v0/constraint.hpp"
#include "versions/v0/expression.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

/// `SerModel` as written: `objective` (1: expression message), `constraints` (2: constraint
/// collection message), `environment` (3: version-0 environment message), `name` (4) and
/// `sense` (5: "Minimize" or "Maximize"); each left out when empty. A message lives no
/// longer than its model, unchanged.
struct SerModel {
  SerExpression objective;
  SerConstraintCollection constraints;
  /// Encoded at once, under the environment's read lock.
  Bytes environment;
  std::string_view name;
  std::string_view sense;

  /// The message of `model` (filled by `fill`).
  [[nodiscard]] static SerModel create(const core::Model& model);
  /// Fills this empty message from `model`: the objective, the constraints, then the
  /// environment under its read lock.
  void fill(const core::Model& model);
  /// Writes the fields in tag order, empty ones left out.
  template <class Sink>
  void write_fields(Sink& sink) const;
  /// The message's bytes, without envelope, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// `ParsedModel::parse`, then `extract`.
  [[nodiscard]] static Result<core::Model> decode_from_bytes(ByteView bytes);
};

/// `SerModel` as read. Views point into the bytes parsed.
struct ParsedModel {
  ByteView objective;
  ByteView constraints;
  ByteView environment;
  std::string name;
  std::string_view sense;

  /// Parses `bytes` whole; tags other than 1 to 5 are skipped. Fails with `Decoding`.
  /// `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<ParsedModel> parse(ByteView bytes, EndWatch* watch = nullptr);
  /// The model over a new environment read by the version-0 environment reader: the name
  /// as read (absent: empty), the sense ("Minimize" or "Min", "Maximize" or "Max"; any other
  /// text, absence included, fails with `Decoding` "Matching variant not found"), the
  /// objective and the constraints read in the new environment. The nested readers' errors
  /// are returned unchanged; an id the environment does not hold fails with `Decoding`.
  [[nodiscard]] Result<core::Model> extract() const;
};

}  // namespace zelkmodel::serializer::v0
