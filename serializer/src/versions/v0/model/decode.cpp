/*
 * Reads a model message in two stages. Parsing keeps the objective, constraints and environment as
 * views into the input, which must therefore outlive the parsed form. Extraction then decodes the
 * environment first and reads the objective and the constraints over it, so that they share the
 * new model's environment.
 */
#include <utility>

#include "utils/solution_reading.hpp"
#include "versions/v0/environment.hpp"
#include "versions/v0/model.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

Result<ParsedModel> ParsedModel::parse(ByteView bytes, const DecodeOptions& options,
                                       EndWatch* watch) {
  return read_message<ParsedModel>(
      bytes, "SerModel", options, watch, [](ParsedModel& m, WireReader& r) {
        switch (r.field()) {
          case 1:
            r.read<Occurrence::Singular>("objective", m.objective,
                                         nested_parse<&ParsedExpression::parse>, &stash_expression);
            break;
          case 2:
            r.read<Occurrence::Singular>("constraints", m.constraints,
                                         nested_parse<&ParsedConstraintCollection::parse>);
            break;
          case 3:
            r.read<Occurrence::Singular>("environment", m.environment,
                                         nested_parse<&SerEnvironment::parse>);
            break;
          case 4:
            r.read("name", m.name);
            break;
          case 5:
            // Any text is taken at this stage; extract decides whether it names a sense.
            r.read("sense", m.sense);
            break;
          default:
            break;
        }
      });
}

Result<core::Model> ParsedModel::extract(const DecodeOptions& options, StashView stash) const {
  // Settled before any nested message is decoded, so a bad sense is the error returned even if
  // others would follow. The member needs this-> because the local of the same name hides it.
  const Result<types::Sense> sense = internal::sense_from_text(this->sense);
  if (!sense) return std::unexpected(sense.error());
  Result<core::Environment> decoded = SerEnvironment::decode_from_bytes(environment, options);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // The environment moves into the shared handle here; everything read below must use model.env(),
  // not decoded, which is left moved-from.
  core::Model model = core::Model::with_env(name, *sense, core::ArcEnv(std::move(*decoded)));

  // Read before the constraints, so when both are faulty the objective's error is the one
  // returned.
  Result<core::Expression> objective_read =
      SerExpression::decode_from_bytes(objective, options, model.env(), stash);
  if (!objective_read) return std::unexpected(std::move(objective_read.error()));
  model.objective = std::move(*objective_read);

  Result<core::ConstraintCollection> constraints_read =
      SerConstraintCollection::decode_from_bytes(constraints, options, model.env(), stash);
  if (!constraints_read) return std::unexpected(std::move(constraints_read.error()));
  model.constraints = std::move(*constraints_read);
  return model;
}

Result<core::Model> SerModel::decode_from_bytes(ByteView bytes, const DecodeOptions& options,
                                                StashView stash) {
  return parse_then_extract<core::Model, ParsedModel>(bytes, options, stash);
}

}  // namespace zelkmodel::serializer::v0
