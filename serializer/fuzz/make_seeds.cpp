// The seeds of the fuzz targets, made fresh from the writers so that they follow the formats:
// blobs of every message in each of its versions (plain, compressed and bare), hand-made blobs
// of shapes that once cost seconds or gigabytes, a model wide enough that its expressions are
// parsed aside, and the LP and MPS texts of a model.
// Usage: serializer_fuzz_seeds DECODE_DIR LP_DIR MPS_DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "hand_made.hpp"
#include "samples.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/translate/lp_translator.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace {

using namespace zelkmodel;
namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
}

void write(const fs::path& path, const serializer::Bytes& bytes) {
  write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void write_blobs(const fs::path& dir) {
  const core::ArcEnv env = serializer::samples::environment();
  for (const serializer::samples::Payload& p : serializer::samples::payloads(env)) {
    write(dir / (p.name + ".bare"), p.bytes);
    for (const bool compress : {false, true}) {
      const serializer::Bytes blob =
          serializer::encode_blob(p.version, compress, std::nullopt, [&](auto& sink) {
            sink.raw_bytes(serializer::ByteView(p.bytes));
          }).value();
      write(dir / (p.name + (compress ? ".zst" : ".blob")), blob);
    }
  }
}

// Shapes that once took seconds or gigabytes, each in small: an unknown field of 4 MiB of
// zeros inside a model's environment and inside a group, ten million results named by
// position over one row of a version-1 solution, 20,000 over one row of a version-0 one, an
// environment that states an id of 2e8 in either version, lists of 4 MiB of zeros longer
// than the one row they are for, and a row of results that fails inside while it goes on
// past the first look. Each is smaller than the largest sample, which stays the fuzz
// script's measure of an ordinary input's time.
void write_hostile(const fs::path& dir) {
  using serializer::Bytes;
  using namespace serializer::testing;
  const core::ArcEnv env = serializer::samples::environment();
  const Bytes environment = serializer::v0::SerEnvironment::create(*env.read()).encode_to_bytes();
  const Bytes name_sense = cat(record(4, Bytes{'m'}), record(5, Bytes{'M', 'a', 'x'}));
  constexpr std::uint64_t kZeros = std::uint64_t{4} << 20;
  write(dir / "hostile-model-unknown-in-environment.zst",
        blob_with_zeros({}, {{3, environment}}, kZeros, name_sense));
  write(dir / "hostile-model-unknown-in-group.zst",
        blob_with_zeros(varint(102 << 3 | 3), {}, kZeros,
                        cat(varint(102 << 3 | 4), record(3, environment), name_sense)));

  const auto envelope = [](serializer::Version version, bool compress, const Bytes& payload) {
    return serializer::encode_blob(
               version, compress, std::nullopt,
               [&](auto& sink) { sink.raw_bytes(serializer::ByteView(payload)); })
        .value();
  };
  const std::uint64_t n = 10'000'000;
  const Bytes numbered = serializer::encode_message([&](auto& sink) {
    sink.uint64_field(1, 1);
    sink.repeated_strings(2, std::vector<std::string>{"x"});
    sink.string_field(3, "Min");
    sink.bytes_field(5, Bytes{0});
    sink.bytes_field(6, Bytes{1});
    sink.uint64_field(7, 1);
    sink.bytes_field(17, Bytes(n / 8, 0xFF));
    sink.uint64_field(18, n);
  });
  write(dir / "hostile-solution-v1-numbered-results.zst",
        envelope(serializer::Version::V1, true, numbered));
  serializer::v0::SerSolution one_row;
  one_row.num_samples = 1;
  one_row.sample_types = {0};
  one_row.variable_names = {"x"};
  one_row.bins = {1};
  one_row.constraints = {{serializer::v0::BoolVec{std::vector<bool>(20'000, true)}}};
  write(dir / "hostile-solution-v0-numbered-results.zst",
        envelope(serializer::Version::V0, true, one_row.encode_to_bytes()));

  for (const LongList& list : long_lists()) {
    write(dir / (std::string("hostile-solution-") + list.name + "-long-list.zst"),
          list.compressed(kZeros));
  }
  write(dir / "hostile-solution-v0-failing-row.zst",
        envelope(serializer::Version::V0, true, cat(failing_row(1 << 20), record(16, Bytes{}))));

  const Bytes far_id{0x1A, 0x04, 0x80, 0x84, 0xAF, 0x5F, 0x3A, 0x01, 'x'};  // binary x, id 2e8
  for (const serializer::Version version : {serializer::Version::V0, serializer::Version::V1}) {
    const std::string name = version == serializer::Version::V0 ? "v0" : "v1";
    write(dir / ("hostile-environment-" + name + "-far-id.blob"), envelope(version, false, far_id));
  }
}

// A model whose objective and constraints each run over ids up to 199, so that their
// expressions (1.8 KB of dense lists) are parsed aside while the payload inflates.
void write_wide(const fs::path& dir) {
  core::Model m = core::Model::create("wide", types::Sense::Maximize);
  for (int k = 0; k < 200; ++k) {
    (void)m.add_var("w" + std::to_string(k), core::Vtype::Binary, std::nullopt);
  }
  const auto ends = [&](double a, double b) {
    core::Expression e(m.env());
    e.linear_part().add(0, a);
    e.linear_part().add(199, b);
    return e;
  };
  m.set_objective(ends(1.0, -2.0));
  for (int k = 0; k < 3; ++k) {
    (void)m.constraints.add_constraint(
        core::Constraint::create(ends(k, 1.0), types::Comparator::Le, 1.0, "c" + std::to_string(k))
            .value());
  }
  write(dir / "wide-model.zst", serializer::encode(m, true, std::nullopt).value());
  write(dir / "wide-model.blob", serializer::encode(m, false, std::nullopt).value());
}

// Binary, integer and real variables, quadratic terms and named and unnamed constraints:
// what both text formats can hold.
core::Model text_model() {
  core::Model m = core::Model::create("seed", types::Sense::Minimize);
  const auto add = [&](const char* name, core::Vtype vtype, std::optional<core::LazyBounds> b) {
    return m.add_var(name, vtype, b).value().id();
  };
  const core::VarId x = add("x", core::Vtype::Binary, std::nullopt);
  const core::VarId y = add("y", core::Vtype::Binary, std::nullopt);
  const core::VarId n = add("n", core::Vtype::Integer,
                            core::LazyBounds{core::Bound::bounded(-3), core::Bound::bounded(7)});
  const core::VarId r =
      add("r", core::Vtype::Real, core::LazyBounds{core::Bound(), core::Bound::bounded(2.5)});
  core::Expression objective(m.env(), 1.5);
  objective.linear_part().add(x, 2.0);
  objective.linear_part().add(r, -0.25);
  core::Quadratic q;
  q.add(x, y, 3.0);
  q.add(n, n, -1.0);
  objective.quadratic_part() = std::move(q);
  m.set_objective(std::move(objective));
  const types::Comparator comparators[] = {types::Comparator::Le, types::Comparator::Eq,
                                           types::Comparator::Ge};
  for (int k = 0; k < 3; ++k) {
    core::Expression lhs(m.env());
    lhs.linear_part().add(k == 0 ? x : n, 1.0 + k);
    lhs.linear_part().add(r, -1.0);
    std::optional<std::string> name;
    if (k != 1) name = k == 0 ? "cap" : "floor";
    (void)m.constraints.add_constraint(
        core::Constraint::create(std::move(lhs), comparators[k], 2.0 * k, name).value());
  }
  return m;
}

template <class Translator>
void write_text(const fs::path& path, const core::Model& model) {
  const Result<std::string> text = Translator::build_string(model);
  if (!text) {
    std::fprintf(stderr, "make_seeds: %s\n", text.error().display().c_str());
    return;
  }
  write(path, *text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DECODE_DIR LP_DIR MPS_DIR\n", argv[0]);
    return 2;
  }
  for (int k = 1; k < 4; ++k) fs::create_directories(argv[k]);
  write_blobs(argv[1]);
  write_hostile(argv[1]);
  write_wide(argv[1]);
  const core::Model model = text_model();
  write_text<translate::LpTranslator>(fs::path(argv[2]) / "seed.lp", model);
  write_text<translate::MpsTranslator>(fs::path(argv[3]) / "seed.mps", model);
  return 0;
}
