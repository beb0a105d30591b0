/*
 * Hashes a model by writing its message twice: one pass only counts the bytes, the other drains
 * them into SipHash-1-3, so the message need not be held whole. The hasher takes the size first,
 * as 8 bytes, which is why the counting pass must come before it. A refused expression comes back
 * as an error before either pass runs.
 */
#include "zelkmodel/hashing/hash_model.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "messages.hpp"
#include "zelkmodel/core/siphash.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {
namespace {

// Feeds the message into the hasher as it is written; runs of zeros from a block of them.
class HashDrain final : public serializer::WireDrain {
 public:
  explicit HashDrain(core::SipHasher13& hasher) : hasher_(hasher) {}

  void write(serializer::ByteView bytes) override {
    hasher_.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void zeros(std::uint64_t n) override {
    static constexpr std::array<char, 4096> kZeros{};
    for (; n > 0;) {
      // Splits long runs by the block: 10,000 zeros go in as 4096, 4096 and 1808.
      const std::size_t k = std::min<std::uint64_t>(n, kZeros.size());
      hasher_.write(std::string_view(kZeros.data(), k));
      n -= k;
    }
  }

 private:
  core::SipHasher13& hasher_;
};

}  // namespace

Result<std::uint64_t> hash_model(const core::Model& model) {
  return serializer::stopped_writing([&]() -> Result<std::uint64_t> {
    const Result<HashModel> m = HashModel::create(model);
    if (!m) return std::unexpected(m.error());
    const auto emit = [&](auto& sink) { m->write_fields(sink); };
    serializer::SizeCounter counter;
    emit(counter);

    core::SipHasher13 hasher;
    std::uint64_t length = counter.size();
    // Fixes the prefix as little-endian, so the hash does not depend on the host's byte order.
    if constexpr (std::endian::native == std::endian::big) length = std::byteswap(length);
    char prefix[8];
    std::memcpy(prefix, &length, sizeof prefix);
    hasher.write(std::string_view(prefix, sizeof prefix));

    HashDrain drain(hasher);
    serializer::drain_message(emit, counter, drain);
    return hasher.finish();
  });
}

}  // namespace zelkmodel::hashing
