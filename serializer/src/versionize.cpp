#include "zelkmodel/serializer/versionize.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "layer_internal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/compress.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"
#include "zstd_stream_internal.hpp"

namespace zelkmodel::serializer {
namespace {

// The next look once `held` bytes are held and `made` were made in all (see `LookSchedule`).
// Every look parses all the bytes held again, so the next comes after at least as many new
// bytes: the looks stay within one more read of the payload in all. Where a look takes most of
// the bytes out, the next comes once the bytes made have doubled, up to a window, so that a
// small payload held is not parsed again for every few bytes made.
std::size_t next_look(const LookSchedule& schedule, std::size_t held, std::uint64_t made) {
  const std::size_t window =
      std::max({schedule.first, held,
                static_cast<std::size_t>(std::min<std::uint64_t>(made, schedule.window))});
  return held > std::numeric_limits<std::size_t>::max() - window
             ? std::numeric_limits<std::size_t>::max()
             : held + window;
}

// The piece of output that discarded bytes pass through.
constexpr std::size_t kDiscardWindow = std::size_t{1} << 16;

// Output made between two questions to the cancellation check.
constexpr std::size_t kPollStep = std::size_t{1} << 18;

// Gives the pages of `buffer` that lie wholly between `from` and `to` back to the system, then
// moves `from` past them: their content, copied elsewhere, is never read again, and the buffer
// is about to be freed. They no longer count towards the memory held (the allocator's own
// words, before and after the buffer, stay); reading them would give zeros.
void give_back(const Bytes& buffer, std::uintptr_t& from, std::uintptr_t to) noexcept {
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(buffer.data());
  from = std::max(from, (base + kPage - 1) & ~(kPage - 1));
  to &= ~(kPage - 1);
  if (from >= to) return;
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  from = to;
}

// The least room whose pages are given back as its bytes move: the C library's allocator maps
// a room this large apart and unmaps it when freed, so giving its pages back early costs
// nothing, whereas a smaller one may be reused as it is, and holding it twice costs less than
// this for a moment. An allocator that keeps a large room for reuse faults those pages in again
// at its next use: time, never content, since that use writes before it reads.
constexpr std::size_t kGiveBackFrom = std::size_t{32} << 20;

// Room for `size` bytes in `out`, grown geometrically: the bytes held move to the new room a
// piece at a time, asking `poll` after each piece, and from `kGiveBackFrom` bytes of room on,
// each piece's pages in the old room are given back once moved, so that growing holds the
// bytes once, not twice. False when it answered stop, `out` then freed. The first room is
// left to the source, which sizes it by what the frames declare.
bool reserve_polled(Bytes& out, std::size_t size, core::CancelPoll& poll) {
  if (out.capacity() >= size || out.capacity() == 0) return true;
  Bytes grown;
  grown.reserve(std::max(size, 2 * out.capacity()));
  const bool give = out.capacity() >= kGiveBackFrom;
  std::uintptr_t given_back = 0;
  for (std::size_t at = 0; at < out.size(); at += kPollStep) {
    const auto piece = static_cast<std::ptrdiff_t>(std::min(kPollStep, out.size() - at));
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(at);
    grown.insert(grown.end(), from, from + piece);
    if (give) give_back(out, given_back, reinterpret_cast<std::uintptr_t>(out.data() + at + piece));
    if (poll.cancelled(kPollStep / 8)) {
      Bytes().swap(out);  // freed now: pages of it were given back
      return false;
    }
  }
  out.swap(grown);
  return true;
}

// `source.fill(out, size)` a step at a time, asking `poll` after each step.
std::expected<bool, IoFailure> fill_polled(internal::ZstdSource& source, Bytes& out,
                                           std::size_t size, core::CancelPoll& poll) {
  for (;;) {
    const std::size_t step = size > out.size() + kPollStep ? out.size() + kPollStep : size;
    if (!reserve_polled(out, step, poll)) return std::unexpected(IoFailure{"interrupted", true});
    const std::expected<bool, IoFailure> ended = source.fill(out, step);
    if (!ended || *ended || step == size) return ended;
    if (poll.cancelled(kPollStep / 8)) return std::unexpected(IoFailure{"interrupted", true});
  }
}

// How much of what `discard` was asked for came.
enum class Discarded : std::uint8_t { Part, Whole, WholeAtTheEnd };

// Decompresses the next `n` bytes of `source` without keeping them.
std::expected<Discarded, IoFailure> discard(internal::ZstdSource& source, std::uint64_t n,
                                            core::CancelPoll& poll) {
  Bytes window;
  window.reserve(kDiscardWindow);
  while (n != 0) {
    if (poll.cancelled(kDiscardWindow / 8)) return std::unexpected(IoFailure{"interrupted", true});
    window.clear();
    const std::expected<bool, IoFailure> ended =
        source.fill(window, static_cast<std::size_t>(std::min<std::uint64_t>(n, kDiscardWindow)));
    if (!ended) return std::unexpected(ended.error());
    n -= window.size();
    if (*ended) return n == 0 ? Discarded::WholeAtTheEnd : Discarded::Part;
  }
  return Discarded::Whole;
}

// A compressed payload inflating for its reader, which looks at it as the schedule of its
// options says: the streamed decoder of wire_pruner.hpp.
class Inflation {
 public:
  Inflation(ByteView frames, PrefixCheck refuses, std::optional<Version> version,
            const DecodeOptions& options)
      : source_(frames), refuses_(refuses), version_(version), options_(options) {}

  // Inflates the payload to its end, or until a look stops it.
  std::expected<void, IoFailure> run() {
    const LookSchedule& schedule = options_.schedule();
    for (std::size_t at = schedule.first;; at = next_look(schedule, payload.size(), made_)) {
      const std::size_t held = payload.size();
      const std::expected<bool, IoFailure> ended = fill_polled(source_, payload, at, poll_);
      if (!ended) return std::unexpected(ended.error());
      made_ += payload.size() - held;
      // Once looks have taken bytes out, the last bytes made are looked at too when they
      // outnumber those looked at before, so that what the reader can do without stays held
      // only up to what is held anyway.
      const bool last_look = made_ > payload.size() && payload.size() - looked_ > looked_;
      if (refuses_ != nullptr && (!*ended || last_look)) {
        const std::expected<bool, IoFailure> read_on = look(*ended);
        if (!read_on) return std::unexpected(read_on.error());
        if (!*read_on) return {};
      }
      if (*ended) return {};
    }
  }

  Bytes payload;
  std::shared_ptr<Stash> stash = std::make_shared<Stash>();

 private:
  // Shows the payload to its reader and takes out what the reader can do without: whether
  // inflating goes on (not once the reader refuses the bytes held, nor once nothing that
  // follows them matters).
  std::expected<bool, IoFailure> look(bool ended) {
    // A look's own work, whatever it reads, counts as a few keys: many looks at a few bytes
    // each (a schedule of short windows) still stop when asked.
    if (poll_.cancelled(DecodeOptions::kLookUnits)) {
      return std::unexpected(IoFailure{"interrupted", true});
    }
    Pruner pruner(options_, payload.data() + looked_);
    // Once the frames have ended, the reader knows that nothing follows the bytes held.
    EndWatch watch{.beyond = ended ? 0 : EndWatch::kUnknown, .pruner = &pruner, .poll = &poll_};
    const bool refused = refuses_(payload, version_, options_, &watch);
    if (poll_.stopped()) return std::unexpected(IoFailure{"interrupted", true});
    if (refused) return false;
    looked_ = payload.size();
    if (pruner.empty()) return true;
    // The bytes of a tail that runs on past those held go by unkept. When the frames end
    // first, the payload stays the bytes looked at, which fail where the whole does.
    Discarded gone = Discarded::Whole;
    const std::optional<Pruner::Tail>& tail = pruner.tail();
    if (tail) {
      const std::expected<Discarded, IoFailure> discarded = discard(source_, tail->beyond, poll_);
      if (!discarded) return std::unexpected(discarded.error());
      gone = *discarded;
      if (gone == Discarded::Part) return false;
    }
    pruner.apply(payload, *stash);
    looked_ = payload.size();
    return gone != Discarded::WholeAtTheEnd && !(tail && tail->last);
  }

  internal::ZstdSource source_;
  core::CancelPoll poll_;
  PrefixCheck refuses_;
  std::optional<Version> version_;
  DecodeOptions options_;
  std::size_t looked_ = 0;  // the bytes an earlier look parsed
  std::uint64_t made_ = 0;  // the bytes inflated, those taken out included
};

}  // namespace

Version version_from(std::uint32_t number) {
  switch (number) {
    case 0:
      return Version::V0;
    case 1:
      return Version::V1;
    default:
      // The misspelling is the established text that callers and tests match.
      error::internal_fault("unkown version");
  }
}

Bytes SerVersioned::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

std::expected<SerVersioned, WireError> SerVersioned::decode_from_bytes(
    ByteView bytes, const DecodeOptions& options) {
  return internal::parse_layer(bytes, "SerVersioned", options, "version", &SerVersioned::version);
}

Versioned Versioned::from_bytes(ByteView input, const DecodeOptions& options) {
  const std::expected<SerVersioned, WireError> outer =
      SerVersioned::decode_from_bytes(input, options);
  if (!outer) return Versioned{Bytes(input.begin(), input.end()), std::nullopt, nullptr, options};
  return Versioned{Bytes(outer->data.begin(), outer->data.end()), version_from(outer->version),
                   nullptr, options};
}

std::expected<Versioned, IoFailure> Versioned::decompress(PrefixCheck refuses) && {
  const std::expected<SerCompressed, WireError> layer =
      SerCompressed::decode_from_bytes(data, options);
  if (!layer) return std::move(*this);
  if (!layer->compressed) {
    // The payload is a piece of the data (an absent one views nothing): moved to its front,
    // not copied.
    const std::size_t size = layer->data.size();
    if (size != 0) data.erase(data.begin(), data.begin() + (layer->data.data() - data.data()));
    data.resize(size);
    return std::move(*this);
  }
  Inflation inflation(layer->data, refuses, version, options);
  if (const std::expected<void, IoFailure> done = inflation.run(); !done) {
    return std::unexpected(done.error());
  }
  if (!inflation.stash->empty()) stash = std::move(inflation.stash);
  return std::move(*this).finalize(std::move(inflation.payload));
}

}  // namespace zelkmodel::serializer
