// libFuzzer target: every decoder on any input gives an object or an error, never a crash;
// what it gives is used: rendered as text, encoded again and decoded again to an equal
// object. A payload that its reader refuses from a prefix must fail there as it does whole,
// since decompression stops at such a prefix; one whose reader spares bytes of it must read
// as it does whole without them, since decompression leaves them out; and a compressed blob
// must read alike wherever the looks at its payload fall. The faults the
// decoders raise on purpose (an unknown version, comparator or type code, unrepresentable
// seconds) are the internal-fault exception, which the Python layer turns into
// PyInternalPanicError; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hand_made.hpp"
#include "samples.hpp"
#include "versions/v0/timing.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/constraint_collection_text.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/expr_text.hpp"
#include "zelkmodel/io/model_listing.hpp"
#include "zelkmodel/io/model_text.hpp"
#include "zelkmodel/io/solution_table.hpp"
#include "zelkmodel/io/solution_text.hpp"
#include "zelkmodel/io/timing_text.hpp"
#include "zelkmodel/io/var_text.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"
#include "zelkmodel/serializer/encodables/timing.hpp"

namespace {

using namespace zelkmodel;
using serializer::Bytes;
using serializer::ByteView;
using serializer::Versioned;

template <class T>
constexpr const char* kName = "timing";
template <>
constexpr const char* kName<core::Environment> = "environment";
template <>
constexpr const char* kName<core::Expression> = "expression";
template <>
constexpr const char* kName<core::ConstraintCollection> = "constraint collection";
template <>
constexpr const char* kName<core::Model> = "model";
template <>
constexpr const char* kName<core::Solution> = "solution";

template <class T>
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "decode_fuzz: %s: %s\n", kName<T>, what);
  std::abort();
}

// What decoding `blob` as T gives: "read" (the value then goes to `value` when given), the
// error's display, or the text of an intended fault.
template <class T, class... Context>
std::string outcome_of(const Versioned& blob, std::optional<T>* value, Context... context) {
  try {
    Result<T> read = serializer::decode<T>(blob, context...);
    if (!read) {
      std::string shown = read.error().display();
      // A refusal quotes a few pieces of the blob, each escaped and bounded.
      require<T>(error::shows_as_is(shown) && shown.size() <= error::kErrorTextBytes,
                 "a refusal shows a hidden character or runs long");
      return shown;
    }
    if (value != nullptr) *value = std::move(*read);
    return "read";
  } catch (const error::InternalFault& fault) {
    return std::string("fault: ") + fault.what();
  }
}

template <class T, class... Context>
std::string outcome(const Versioned& blob, Context... context) {
  return outcome_of<T>(blob, static_cast<std::optional<T>*>(nullptr), context...);
}

// The shortest prefix the reader refuses (refusal only grows with the prefix) fails with the
// text of the whole payload, whose outcome is `whole`.
template <class T, class... Context>
void check_refused_prefix(const Versioned& blob, const std::string& whole, Context... context) {
  const ByteView payload(blob.data);
  if (!serializer::Decodable<T>::refuses(payload, blob.version, blob.options)) return;
  std::size_t lo = 0, hi = payload.size();  // refused at hi, not known at lo
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (serializer::Decodable<T>::refuses(payload.first(mid), blob.version, blob.options)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const Versioned prefix{Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(hi)),
                         blob.version, nullptr, blob.options};
  require<T>(outcome<T>(prefix, context...) == whole,
             "a refused prefix fails otherwise than its whole payload");
}

// A look at the payload's first half and first seven eighths, as decompression takes one:
// what the reader's check finds it can do without (and parses aside) leaves a payload that
// reads as the whole.
template <class T, class... Context>
void check_spared_prefix(const Versioned& blob, const std::string& whole, Context... context) {
  const ByteView payload(blob.data);
  for (const std::size_t cut : {payload.size() / 2, payload.size() - payload.size() / 8}) {
    Bytes looked(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
    const serializer::DecodeOptions options = serializer::testing::stash_everything();
    serializer::Pruner pruner(options);
    serializer::EndWatch watch{.pruner = &pruner};
    if (serializer::Decodable<T>::refuses(looked, blob.version, options, &watch) ||
        pruner.empty()) {
      continue;
    }
    const Versioned spared =
        serializer::testing::spared_blob(payload, looked, pruner, blob.version, options);
    require<T>(outcome<T>(spared, context...) == whole,
               "a payload less what its reader spares reads otherwise than the whole");
  }
}

std::string text(const core::Environment& env) { return io::str(env) + io::repr(env); }
std::string text(const core::Expression& e) { return io::str(e) + io::repr(e); }
std::string text(const core::ConstraintCollection& cc) { return io::str(cc) + io::repr(cc); }
std::string text(const core::Timing& t) { return io::str(t) + io::repr(t); }
std::string text(const core::Model& m) {
  return io::str(m) + io::repr(m) + io::write_model(io::ModelWriter{}, m).text();
}
std::string text(const core::Solution& s) {
  const io::SolutionPrintOptions options;
  return io::str(s) + io::repr(s) + io::print_rows(s, options) + io::print_columns(s, options);
}

// The text of a decoded value. A time beyond the calendar cannot be rendered: that fault is
// the formatter's rule, not a finding, and stands in for the text.
template <class T>
std::string rendered(const T& value) {
  try {
    return text(value);
  } catch (const error::InternalFault& fault) {
    if (std::string_view(fault.what()) != "overflow adding duration to date") throw;
    return fault.what();
  }
}

// Structural equality where a value equals itself (no NaN inside), content equality for
// values rebuilt over new environments.
bool same(const core::Expression& a, const core::Expression& b) { return !(a == a) || a == b; }
bool same(const core::ConstraintCollection& a, const core::ConstraintCollection& b) {
  return !(a == a) || a == b;
}
bool same(const core::Solution& a, const core::Solution& b) { return !(a == a) || a == b; }
bool same(const core::Timing& a, const core::Timing& b) { return !(a == a) || a == b; }
bool same(const core::Model& a, const core::Model& b) {
  return !a.equal_contents(a) || a.equal_contents(b);
}
bool same(const core::Environment&, const core::Environment&) { return true; }  // bytes tell

template <class T>
Bytes encoded(const T& value, bool compress) {
  Result<Bytes> blob = serializer::encode(value, compress, 1);
  require<T>(blob.has_value(), "a decoded value does not encode");
  return std::move(*blob);
}

Bytes encoded(const core::Timing& value, bool compress) {
  const Bytes payload = serializer::v0::SerTiming::create(value).value().encode_to_bytes();
  return serializer::encode_blob(serializer::Version::V0, compress, 1,
                                 [&](auto& sink) { sink.raw_bytes(ByteView(payload)); })
      .value();
}

template <class T, class... Context>
T read_back(const Bytes& blob, Context... context) {
  std::expected<Versioned, serializer::IoFailure> opened = serializer::open_blob<T>(blob);
  require<T>(opened.has_value(), "an encoded value does not decompress");
  std::optional<T> back;
  (void)outcome_of<T>(*opened, &back, context...);
  require<T>(back.has_value(), "an encoded value does not decode");
  return std::move(*back);
}

// The value is rendered, then encoded both ways and read back. What was read from any
// input encodes to the bytes it was read from once written: the first writing may settle
// what the format cannot tell apart (a version-0 solution's present but empty lists), so the
// copy read back then reads back to an equal value, by text too.
template <class T, class... Context>
void use(const T& value, Context... context) {
  (void)rendered(value);
  const Bytes plain = encoded(value, false);
  const T copy = read_back<T>(plain, context...);
  require<T>(encoded(copy, false) == plain, "a value read back encodes otherwise");
  const std::string copy_text = rendered(copy);
  for (const bool compress : {false, true}) {
    const T again = read_back<T>(encoded(copy, compress), context...);
    require<T>(encoded(again, false) == plain, "a value read back encodes otherwise");
    // Environments and models are rebuilt over new environments, whose ids their texts show.
    if constexpr (!std::is_same_v<T, core::Environment> && !std::is_same_v<T, core::Model>) {
      require<T>(rendered(again) == copy_text, "a value read back reads otherwise");
    }
    require<T>(same(copy, again), "a value read back differs");
  }
}

// Questions the cancellation check answers before it stops a streamed read under a swept
// schedule: a run of looks at a few bytes each stays short.
std::uint64_t questions_left = 0;
bool out_of_budget() noexcept { return questions_left == 0 || --questions_left == 0; }

// The blob streamed under a schedule that the input picks (looks from every byte or so,
// parsing every nested expression aside) reads as under the default one: where the looks
// fall changes nothing. Only a broken frame may tell them apart, which the one that inflated
// further fails on and the other never reaches, having refused the payload before it.
template <class T, class... Context>
void check_schedule(ByteView input, const std::string& by_default, Context... context) {
  const std::vector<serializer::DecodeOptions> schedules = serializer::testing::swept_schedules();
  std::size_t pick = input.size();
  for (const std::uint8_t b : input) pick = pick * 31 + b;
  questions_left = 32;
  const core::CancelCheck previous = core::set_cancel_check(&out_of_budget);
  const std::expected<Versioned, serializer::IoFailure> blob =
      Versioned::from_bytes(input, schedules[pick % schedules.size()])
          .decompress(&serializer::Decodable<T>::refuses);
  const std::string swept = blob ? outcome<T>(*blob, context...) : "io: " + blob.error().message;
  core::set_cancel_check(previous);
  const std::string interrupted = core::interrupted().error().display();
  if (swept == interrupted || swept == "io: interrupted" || by_default == interrupted) return;
  const bool io = swept.starts_with("io: ") || by_default.starts_with("io: ");
  require<T>(swept == by_default || (io && swept != "read" && by_default != "read"),
             "a blob streamed under another look schedule reads otherwise");
}

template <class T, class... Context>
void read_as(ByteView input, Context... context) {
  std::expected<Versioned, serializer::IoFailure> blob;
  try {
    blob = serializer::open_blob<T>(input);
  } catch (const error::InternalFault&) {
    return;  // an unknown version
  }
  std::optional<T> value;
  const std::string whole =
      blob ? outcome_of<T>(*blob, &value, context...) : "io: " + blob.error().message;
  check_schedule<T>(input, whole, context...);
  if (!blob) return;
  check_refused_prefix<T>(*blob, whole, context...);
  check_spared_prefix<T>(*blob, whole, context...);
  if (value) use(*value, context...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  read_as<core::Environment>(input);
  read_as<core::Model>(input);
  read_as<core::Solution>(input);
  read_as<core::Timing>(input);
  // The ids the sample expressions and collections use, as the seeds hold them.
  const core::ArcEnv env = serializer::samples::environment();
  read_as<core::Expression>(input, env);
  read_as<core::ConstraintCollection>(input, env);
  return 0;
}
