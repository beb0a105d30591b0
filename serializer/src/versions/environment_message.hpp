// environment_message.hpp: the environment message's codec, one for both versions. The
// versions differ only in how they carry twins and the next id (tags 19 and up): each
// version's message supplies those parts, the template does the rest.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "versions/typed_variable_lists.hpp"
#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::internal {

template <class Version>
struct EnvironmentMessage;

/// A version of `SerEnvironment`: a message deriving from `EnvironmentMessage<V>` that
/// supplies the parts of its own fields (tags after 18):
///   `note(ids, k, variable)`, called for each variable in table order before it is
///     appended to the typed lists;
///   `finish(env)`, once after the last;
///   `write_own_fields(sink)`, the tags after 18, on either pass's sink;
///   `read_own_field(reader)`, which reads the current field when its tag is one of them
///     (a field left unread is skipped by the reader);
///   `add_binaries(records, poll)`, the Binary variables and their twins, one unit of `poll`
///     each (`Interrupted` when it answers stop);
///   `next_id()`, the id to hand out next (none: 1 + the largest id);
///   `skipped_ids()`, the ids it lists as skipped;
///   `inverted_binary`, the twins' ids, whose count sizes the records `extract` makes.
/// Each version asserts it beside its definition.
template <class V>
concept EnvironmentVersion =
    std::derived_from<V, EnvironmentMessage<V>> &&
    requires(V& m, const V& cm, std::span<const core::VarId> ids, std::size_t k,
             const core::Variable& variable, const core::Environment& env, SizeCounter& counter,
             WireWriter& writer, WireReader& reader, Records& records, core::CancelPoll& poll) {
      { m.note(ids, k, variable) } -> std::same_as<void>;
      { m.finish(env) } -> std::same_as<void>;
      cm.write_own_fields(counter);
      cm.write_own_fields(writer);
      { m.read_own_field(reader) } -> std::same_as<void>;
      { cm.add_binaries(records, poll) } -> std::same_as<Status>;
      { cm.next_id() } -> std::same_as<std::optional<core::VarId>>;
      { cm.skipped_ids() } -> std::same_as<std::span<const std::uint32_t>>;
      { cm.inverted_binary.size() } -> std::convertible_to<std::size_t>;
    };

/// `SerEnvironment` of either version: `varcount` (2), the typed lists (3 to 18) and the
/// version's own fields, which `Version` (an `EnvironmentVersion`) supplies.
/// Names are views: a message made by `create` lives no longer than its environment
/// unchanged, one made by `parse` no longer than the bytes.
template <class Version>
struct EnvironmentMessage : TypedVariableLists {
  std::uint32_t varcount = 0;
  /// The bytes of the fields it knows, as parsed (0 for a message made by `create`): what pays
  /// for the ids it leaves unlisted (see `UnlistedIds`). Fields it does not know pay for
  /// nothing, so that a message reads alike whether or not a look has cut them
  /// (wire_pruner.hpp).
  std::uint64_t known_bytes = 0;

  /// The message of `env` (filled by `fill`). The caller holds `env` unchanged (its read
  /// lock) while the message is used.
  [[nodiscard]] static Version create(const core::Environment& env);
  /// Fills this empty message from `env`'s variables in table order.
  void fill(const core::Environment& env);
  /// Writes the fields in tag order, defaults left out.
  template <class Sink>
  void write_fields(Sink& sink) const;
  /// The message's bytes, without envelope, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// Parses `bytes` whole within `options`; tags the version does not know are skipped. Fails
  /// with `Decoding`. `watch`, when given, records whether the outcome hung on the end of
  /// `bytes`.
  [[nodiscard]] static Result<Version> parse(ByteView bytes, const DecodeOptions& options,
                                             EndWatch* watch = nullptr);
  /// The environment the message describes, with a fresh environment id. Fails with
  /// `Decoding` for lists too short for their ids or flags, a twin whose binary variable is
  /// missing, a repeated id or name and the id 2^32 - 1, and for ids the message does not
  /// pay for (the `UnlistedIds` of `options`); with `InvalidBounds` for an Integer bound that
  /// is not whole; with `Interrupted` when the cancellation check stops it. O(n log n).
  [[nodiscard]] Result<core::Environment> extract(const DecodeOptions& options) const;
  /// `parse`, then `extract`.
  [[nodiscard]] static Result<core::Environment> decode_from_bytes(ByteView bytes,
                                                                   const DecodeOptions& options);

 private:
  [[nodiscard]] Version& self() noexcept { return static_cast<Version&>(*this); }
  [[nodiscard]] const Version& self() const noexcept { return static_cast<const Version&>(*this); }
};

template <class Version>
Version EnvironmentMessage<Version>::create(const core::Environment& env) {
  return filled<Version>(env);
}

template <class Version>
void EnvironmentMessage<Version>::fill(const core::Environment& env) {
  const std::span<const core::VarId> ids = env.ids();
  const std::span<const core::Variable> records = env.records();
  for (std::size_t k = 0; k < ids.size(); ++k) {
    self().note(ids, k, records[k]);
    append(ids[k], records[k]);  // twins are skipped: each version lists them its own way
  }
  varcount = static_cast<std::uint32_t>(env.size());
  self().finish(env);
}

template <class Version>
template <class Sink>
void EnvironmentMessage<Version>::write_fields(Sink& sink) const {
  sink.uint32_field(2, varcount);
  TypedVariableLists::write_fields(sink);
  self().write_own_fields(sink);
}

template <class Version>
Bytes EnvironmentMessage<Version>::encode_to_bytes() const {
  return encode_message([&](auto& sink) { write_fields(sink); });
}

template <class Version>
Result<Version> EnvironmentMessage<Version>::parse(ByteView bytes, const DecodeOptions& options,
                                                   EndWatch* watch) {
  Version m;
  WireReader r(bytes, "SerEnvironment", options, watch);
  while (r.next()) {
    if (r.field() == 2) {
      r.read("varcount", m.varcount);
    } else if (!m.read_field(r)) {
      m.read_own_field(r);  // a tag neither knows stays unread, so the reader skips it
    }
  }
  if (r.failed()) return std::unexpected(r.error().to_error());
  m.known_bytes = bytes.size() - r.skipped_bytes();
  return m;
}

template <class Version>
Result<core::Environment> EnvironmentMessage<Version>::extract(const DecodeOptions& options) const {
  // The counts the message states are untrusted; the lists bound what can be needed.
  Records records;
  records.reserve(num_ids() + self().inverted_binary.size());
  core::CancelPoll poll;
  if (Status s = self().add_binaries(records, poll); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (Status s = add_spin_integer_real(records, poll); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (Status s = check_id_span(records, self().next_id(), self().skipped_ids(), known_bytes,
                               options.unlisted_ids(), poll);
      !s) {
    return std::unexpected(std::move(s.error()));
  }
  return core::Environment::restore(std::move(records), self().next_id(), &poll);
}

template <class Version>
Result<core::Environment> EnvironmentMessage<Version>::decode_from_bytes(
    ByteView bytes, const DecodeOptions& options) {
  return parse_then_extract<core::Environment, Version>(bytes, options);
}

}  // namespace zelkmodel::serializer::internal
