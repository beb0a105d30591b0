#include "zelkmodel/hashing/hash_model.hpp"

#include <bit>
#include <cstring>
#include <string_view>

#include "hashing_sink.hpp"
#include "messages.hpp"

namespace zelkmodel::hashing {

Result<std::uint64_t> hash_model(const core::Model& model) {
  return serializer::stopped_writing([&]() -> Result<std::uint64_t> {
    const HashModel m = HashModel::create(model);
    serializer::SizeCounter counter;
    m.write_fields(counter);

    core::SipHasher13 hasher;
    std::uint64_t length = counter.size();
    if constexpr (std::endian::native == std::endian::big) length = std::byteswap(length);
    char prefix[8];
    std::memcpy(prefix, &length, sizeof prefix);
    hasher.write(std::string_view(prefix, sizeof prefix));

    HashingSink sink(hasher, counter.lengths());
    m.write_fields(sink);
    sink.finish(counter.size());
    return hasher.finish();
  });
}

}  // namespace zelkmodel::hashing
