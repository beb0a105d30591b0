// latest_entry.hpp: what the indexes of the LP expression builder share. Each tells where
// the latest entry of a key sits in a list that grows at its end and shrinks back to earlier
// lengths: `IdIndex` for variables, `PairIndex` for pairs of variables and `KeyIndex` for
// higher-order keys. The builder asks, for each key it meets, whether an entry of that key is
// still held, in expected O(1) a question (O(k) for a higher-order key of k ids, which is
// hashed and compared whole) however many keys there are, however far apart their ids and
// whatever the input chose them to be: their hashes are keyed (keyed_hash.hpp).
//
// Each index maps a key to an entry number, `kNoEntry` for none. Setting `kNoEntry` forgets
// the key. The caller keeps the rest: which entry came before (to restore when entries leave
// the list), and whether an entry still counts.
#pragma once

#include <cstdint>

namespace zelkmodel::translate::lp::internal {

/// No entry.
inline constexpr std::uint32_t kNoEntry = UINT32_MAX;

}  // namespace zelkmodel::translate::lp::internal
