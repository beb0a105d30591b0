// The seeds of the fuzz targets, made fresh from the writers so that they follow the formats:
// blobs of every message in each of its versions (plain, compressed and bare), and the LP and
// MPS texts of a model. Usage: serializer_fuzz_seeds DECODE_DIR LP_DIR MPS_DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "samples.hpp"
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
  const core::Model model = text_model();
  write_text<translate::LpTranslator>(fs::path(argv[2]) / "seed.lp", model);
  write_text<translate::MpsTranslator>(fs::path(argv[3]) / "seed.mps", model);
  return 0;
}
