#include "versions/v0/environment.hpp"

#include <algorithm>
#include <string>

#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

using core::Variable;
using core::Vtype;

// Links each twin to the binary variable whose name it carries after its "~", and adds it.
Status add_twins(const SerEnvironment& m, internal::Records& records) {
  if (m.inverted_binary_names.size() < m.inverted_binary.size()) {
    return fail(ErrorKind::Decoding, "inverted_binary_names is shorter than inverted_binary");
  }
  if (m.inverted_binary.empty()) return {};
  // Binary records by name; sorted rather than hashed, so that chosen names cannot slow it.
  std::vector<std::pair<std::string_view, std::size_t>> binaries;
  binaries.reserve(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    binaries.emplace_back(records[k].second.name.view(), k);
  }
  std::ranges::sort(binaries);
  for (std::size_t j = 0; j < m.inverted_binary.size(); ++j) {
    const std::string_view name = m.inverted_binary_names[j];
    const auto it = name.starts_with('~') ? std::ranges::lower_bound(
                                                binaries, std::pair{name.substr(1), std::size_t{0}})
                                          : binaries.end();
    if (it == binaries.end() || it->first != name.substr(1)) {
      return fail(ErrorKind::Decoding,
                  "inverted variable " + std::string(name) + " has no binary variable to invert");
    }
    Result<Variable> twin = Variable::create(name, Vtype::InvertedBinary, std::nullopt);
    if (!twin) return std::unexpected(std::move(twin.error()));
    twin->inverted = records[it->second].first;
    records[it->second].second.inverted = m.inverted_binary[j];
    records.emplace_back(m.inverted_binary[j], std::move(*twin));
  }
  return {};
}

}  // namespace

Result<SerEnvironment> SerEnvironment::parse(ByteView bytes, EndWatch* watch) {
  SerEnvironment m;
  WireReader r(bytes, "SerEnvironment", watch);
  while (r.next()) {
    if (m.read_field(r)) continue;
    switch (r.field()) {
      case 2:
        r.read("varcount", m.varcount);
        break;
      case 19:
        r.read("variables_len", m.variables_len);
        break;
      case 20:
        r.read("ghosts", m.ghosts);
        break;
      case 21:
        r.read("inverted_binary", m.inverted_binary);
        break;
      case 22:
        r.read("inverted_binary_names", m.inverted_binary_names);
        break;
      default:
        break;
    }
  }
  if (r.failed()) return std::unexpected(r.error().to_error());
  return m;
}

Result<core::Environment> SerEnvironment::extract() const {
  // varcount and variables_len are untrusted; the lists bound what can be needed.
  internal::Records records;
  records.reserve(num_ids() + inverted_binary.size());
  if (Status s = check_binary_names(); !s) return std::unexpected(std::move(s.error()));
  for (std::size_t j = 0; j < binary.size(); ++j) {
    Result<Variable> v = Variable::create(binary_names[j], Vtype::Binary, std::nullopt);
    if (!v) return std::unexpected(std::move(v.error()));
    records.emplace_back(binary[j], std::move(*v));
  }
  if (Status s = add_twins(*this, records); !s) return std::unexpected(std::move(s.error()));
  if (Status s = add_spin_integer_real(records); !s) return std::unexpected(std::move(s.error()));
  return core::Environment::restore(std::move(records), std::nullopt);
}

Result<core::Environment> SerEnvironment::decode_from_bytes(ByteView bytes) {
  Result<SerEnvironment> m = parse(bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  return m->extract();
}

}  // namespace zelkmodel::serializer::v0
