// env_growth_watch.hpp: which environments gained variables while a caller watched, for
// callers that keep what they read of many environments and must bring it up to date after
// running code that may change any of them, in time that grows with the changes, not with
// the environments kept.
//
//   EnvGrowthWatch watch;           // before reading the environments
//   ... read them, run the caller's code ...
//   if (watch.pending()) {
//     std::vector<std::uint64_t> ids;
//     if (!watch.take(ids)) ...;    // notes were lost: read every environment again
//     for (std::uint64_t id : ids) ...;  // read again the environments of these ids
//   }
#pragma once

#include <cstdint>
#include <vector>

namespace zelkmodel::core {

/// While at least one watch lives, every variable an environment gains (`Environment::insert`,
/// `insert_with_fallback`, `insert_inverted`; not `restore` or `deep_clone`, which make new
/// environments) notes the environment's id in one log of the process, which each watch reads
/// from where it started. Removals are not noted. With no watch alive, an insertion pays one
/// relaxed atomic load for it (`note_env_growth`); while watches live, a lock and eight bytes
/// per variable gained, kept until the last watch ends (`free_log` in `~EnvGrowthWatch`).
///
/// A watch sees the growth that happens after it started on its own thread, and on other
/// threads ordered after that (as the Python interpreter's lock orders its threads); growth
/// racing with its start may or may not be noted.
///
/// A child of `fork` keeps the watches of the thread that forked, which go on there as in the
/// parent; those of other threads, which never end in the child, no longer count, so its growth
/// is noted only while the forking thread's watches live, and with none the log is freed at the
/// fork (`keep_own_watches_in_child`, a `pthread_atfork` handler registered when the library
/// loads). The log's lock is held across the fork, so the child never finds it taken.
class EnvGrowthWatch {
 public:
  /// Starts watching. Throws std::bad_alloc, in every call, when the process lacked the memory
  /// to register the fork handlers as the library loaded: a watch never lives without them.
  EnvGrowthWatch();
  /// Ends watching. Precondition: runs on the thread that started the watch, whose count of
  /// watches a fork keeps.
  ~EnvGrowthWatch();
  EnvGrowthWatch(const EnvGrowthWatch&) = delete;
  EnvGrowthWatch& operator=(const EnvGrowthWatch&) = delete;

  /// Whether an environment was noted since the watch started or last took its notes. Takes
  /// no lock: a caller may ask it as often as it likes.
  [[nodiscard]] bool pending() const noexcept;

  /// Appends to `ids` the ids noted since the watch started or last took its notes, in the
  /// order noted (an id once per variable gained), and moves past them. False when notes were
  /// lost (the log could not grow for want of memory): then any environment may have grown,
  /// and `ids` gained nothing. O(notes taken).
  [[nodiscard]] bool take(std::vector<std::uint64_t>& ids);

 private:
  std::uint64_t next_;  // the position in the log of the first note not taken
};

}  // namespace zelkmodel::core
