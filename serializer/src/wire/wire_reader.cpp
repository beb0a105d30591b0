#include "zelkmodel/serializer/wire_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "utils/sparse_list.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const std::uint8_t* p, const std::uint8_t* end) {
  while (p != end) {
    const std::uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += n + 1;
  }
  return true;
}

using internal::SparseList;

template <class Out>
constexpr bool kSparse = false;
template <class T>
constexpr bool kSparse<SparseList<T>> = true;

// Grows geometrically, so that many small occurrences of one field stay linear.
template <class T>
void make_room(std::vector<T>& out, std::size_t extra) {
  const std::size_t want = out.size() + extra;
  if (want > out.capacity()) out.reserve(std::max(want, 2 * out.capacity()));
}
// Room by the run's length would be room for what a sparse list leaves out.
template <class T>
void make_room(SparseList<T>&, std::size_t) {}

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// Appends to `out` the elements of a packed run of `T` from `p` up to the first that does not
// lie wholly before `end` or is a varint of more than one byte, at most `most` of them; returns
// where it stopped. Decoded as one by one, but runs of zeros (false flags, 0.0 and -0.0) are
// passed eight bytes or four words at a time.
template <class T>
const std::uint8_t* pass_elements(const std::uint8_t* p, const std::uint8_t* end,
                                  std::uint64_t most, SparseList<T>& out) {
  const auto bytes = static_cast<std::uint64_t>(end - p);
  if constexpr (std::is_same_v<T, bool>) {
    const std::uint8_t* stop = p + std::min(most, bytes);  // one element per byte at most
    while (p != stop) {
      if (stop - p >= 8) {
        const std::uint64_t word = load_le64(p);
        const int zeros = word == 0 ? 8 : std::countr_zero(word) / 8;
        out.skip(zeros);
        p += zeros;
        if (zeros == 8) continue;
      } else if (*p == 0) {
        out.skip(1);
        ++p;
        continue;
      }
      if (*p >= 0x80) break;
      out.push_back(true);
      ++p;
    }
    return p;
  } else {
    const std::uint8_t* stop = p + 8 * std::min(most, bytes / 8);
    while (p != stop) {
      if (stop - p >= 32) {  // four words of zeros at a time
        const std::uint64_t any =
            load_le64(p) | load_le64(p + 8) | load_le64(p + 16) | load_le64(p + 24);
        if (any << 1 == 0) {
          out.skip(4);
          p += 32;
          continue;
        }
      }
      const std::uint64_t bits = load_le64(p);
      if (bits << 1 == 0) {  // 0.0 or -0.0
        out.skip(1);
      } else {
        out.push_back(std::bit_cast<double>(bits));
      }
      p += 8;
    }
    return p;
  }
}

// A varint's value as a `T`: a bool is whether it is nonzero, an integer keeps the low bits.
template <class T>
T varint_as(std::uint64_t v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v != 0;
  } else {
    return static_cast<T>(v);
  }
}

std::string wire_type_mismatch(WireType got, WireType expected) {
  std::string text = "invalid wire type: ";
  text += wire_type_name(got);
  text += " (expected ";
  text += wire_type_name(expected);
  text += ')';
  return text;
}

constexpr std::string_view kInvalidVarint = "invalid varint";
constexpr std::string_view kBufferUnderflow = "buffer underflow";
constexpr std::string_view kLengthExceeded = "delimited length exceeded";

constexpr std::uint64_t kUnknown = EndWatch::kUnknown;

// The pieces a packed run is decoded in, and a string checked in, between two polls.
constexpr std::size_t kRunPiece = std::size_t{16} << 10;
constexpr std::size_t kStringPiece = std::size_t{1} << 20;

// Units of work for `n` bytes of packed run, string or copy.
constexpr std::uint64_t units_of(std::uint64_t n) { return 1 + n / 8; }

// Where a piece of at most `piece` bytes from `p` ends, short of `end`, at a byte that no
// UTF-8 sequence continues into (unless three continuation bytes lead up to it, which no
// valid text holds): checked piece by piece, text passes or fails as it does whole.
const std::uint8_t* utf8_piece_end(const std::uint8_t* p, const std::uint8_t* end,
                                   std::size_t piece) {
  if (static_cast<std::size_t>(end - p) <= piece) return end;
  const std::uint8_t* at = p + piece;
  for (int k = 0; k < 3 && (*at & 0xC0) == 0x80; ++k) --at;
  return at;
}

// A varint from `p`, which it moves past it; nullopt when it is longer than ten bytes or its
// tenth byte is above 1 (`ran_out` false), or when `end` comes first (`ran_out` true).
// Inlined: packed runs read one per value.
[[gnu::always_inline]] inline std::optional<std::uint64_t> parse_varint(const std::uint8_t*& p,
                                                                        const std::uint8_t* end,
                                                                        bool& ran_out) {
  std::uint64_t value = 0;
  ran_out = false;
  for (unsigned i = 0; i < 10; ++i) {
    if (p == end) return ran_out = true, std::nullopt;
    const std::uint8_t b = *p++;
    value |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if (b < 0x80) {
      if (i == 9 && b > 1) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

// The element of a packed run of `T` at `p`, which it moves past it; nullopt for a varint
// that is too long (`ran_out` false) or when `end` comes first (`ran_out` true).
template <class T>
std::optional<T> element(const std::uint8_t*& p, const std::uint8_t* end, bool& ran_out) {
  if constexpr (std::is_same_v<T, double>) {
    ran_out = end - p < 8;
    if (ran_out) return std::nullopt;
    const std::uint64_t bits = load_le64(p);
    p += 8;
    return std::bit_cast<double>(bits);
  } else {
    const std::optional<std::uint64_t> v = parse_varint(p, end, ran_out);
    if (!v) return std::nullopt;
    return varint_as<T>(*v);
  }
}

// Whether the elements of `least_bytes` each (1: varints) that end in [p, end) number more
// than `room`.
bool holds_more(const std::uint8_t* p, const std::uint8_t* end, std::size_t least_bytes,
                std::uint64_t room) {
  const auto bytes = static_cast<std::uint64_t>(end - p);
  if (least_bytes != 1) return bytes / least_bytes > room;
  if (bytes <= room) return false;
  std::uint64_t ended = 0;  // a varint ends at its byte below 0x80
  for (; p != end; ++p) {
    ended += *p < 0x80 ? 1 : 0;
    if (ended > room) return true;
  }
  return false;
}

}  // namespace

ZelkModelError WireError::to_error() const {
  if (interrupted) return core::interrupted().error();
  return error::decoding_error(context, description);
}

WireReader::WireReader(ByteView input, std::string_view message, const DecodeOptions& options,
                       EndWatch* watch)
    : base_(input.data()),
      pos_(input.data()),
      end_(input.data() + input.size()),
      limit_(input.size()),
      input_end_(input.size()),
      contained_(false),
      scan_(watch != nullptr && watch->scan),
      message_(message),
      depth_(static_cast<int>(options.depth())),
      watch_(watch),
      poll_(watch != nullptr && watch->poll != nullptr ? watch->poll : &own_poll_) {
  if (watch != nullptr && watch->beyond != kUnknown) {
    // Saturated short of kUnknown: an end this far is still known to lie beyond any value.
    const std::uint64_t size = input.size();
    input_end_ = watch->beyond > kUnknown - 1 - size ? kUnknown - 1 : size + watch->beyond;
    limit_ = input_end_;
  } else if (watch != nullptr) {
    input_end_ = kUnknown;
    limit_ = kUnknown;
  }
}

WireReader::WireReader(const WireReader& parent, const Embedded& embedded, std::string_view message)
    : base_(parent.base_),
      pos_(embedded.record.content_at),
      end_(parent.end_),
      limit_(parent.offset_of(embedded.record.content_at) + embedded.record.length),
      input_end_(parent.input_end_),
      contained_(true),
      scan_(parent.scan_),
      message_(message),
      depth_(parent.depth_ - 1),
      watch_(parent.watch_),
      poll_(parent.poll_) {}

bool WireReader::next() {
  if (error_) return false;
  if (pending_) {
    pending_ = false;
    skip_field(key_at_, field_, wire_type_, depth_);
    if (error_) return false;
    skipped_ += static_cast<std::uint64_t>(pos_ - key_at_);
  }
  if (!poll(1)) return false;
  const std::uint64_t at = offset_of(pos_);
  if (at >= limit_) {
    if (at != limit_) {
      fail(std::string(kLengthExceeded));
    } else if (limit_ == available()) {
      reach_end();
    }
    return false;
  }
  if (pos_ == end_) {  // the message goes on past the bytes given
    reach_end();
    return false;
  }
  key_at_ = pos_;
  pending_ = read_key();
  return pending_;
}

bool WireReader::read_key() {
  const std::optional<std::uint64_t> key = varint();
  if (!key) return fail(std::string(kInvalidVarint)), false;
  if (*key > std::numeric_limits<std::uint32_t>::max()) {
    return fail("invalid key value: " + std::to_string(*key)), false;
  }
  const auto type = static_cast<std::uint8_t>(*key & 7);
  if (type > 5) return fail("invalid wire type value: " + std::to_string(type)), false;
  const auto field = static_cast<std::uint32_t>(*key >> 3);
  if (field == 0) return fail("invalid tag value: 0"), false;
  field_ = field;
  wire_type_ = static_cast<WireType>(type);
  return true;
}

std::optional<std::uint64_t> WireReader::varint() {
  bool ran_out = false;
  const std::optional<std::uint64_t> v = parse_varint(pos_, end_, ran_out);
  if (ran_out) reach_end();
  return v;
}

std::optional<std::uint64_t> WireReader::fixed64() {
  if (!within_input(8)) return std::nullopt;
  const std::uint64_t v = load_le64(pos_);
  pos_ += 8;
  return v;
}

void WireReader::skip_field(const std::uint8_t* key_at, std::uint32_t field, WireType type,
                            int depth) {
  if (depth == 0) return fail("recursion limit reached");
  switch (type) {
    case WireType::Varint:
      if (!varint()) return fail(std::string(kInvalidVarint));
      break;
    case WireType::SixtyFourBit:
    case WireType::ThirtyTwoBit: {
      const std::uint64_t length = type == WireType::SixtyFourBit ? 8 : 4;
      if (!within_input(length)) return fail(std::string(kBufferUnderflow));
      pos_ += length;
      break;
    }
    case WireType::LengthDelimited: {
      const std::optional<std::uint64_t> n = varint();
      if (!n) return fail(std::string(kInvalidVarint));
      if (!skip_length(key_at, *n)) return;
      break;
    }
    case WireType::StartGroup:
      for (;;) {
        const std::uint8_t* inner = pos_;
        if (!poll(1) || !read_key()) return;
        if (wire_type_ == WireType::EndGroup) {
          if (field_ != field) return fail("unexpected end group tag");
          break;
        }
        skip_field(inner, field_, wire_type_, depth - 1);
        if (error_) return;
      }
      break;
    case WireType::EndGroup:
      return fail("unexpected end group tag");
  }
  // A group that straddles an embedded message's end fails there: nothing is passed over.
  if (Pruner* p = pruner(); p != nullptr && offset_of(pos_) <= limit_) p->passed_over(key_at, pos_);
}

bool WireReader::skip_length(const std::uint8_t* key_at, std::uint64_t length) {
  switch (fit(pos_, length)) {
    case Fit::Within:
      pos_ += length;
      return true;
    case Fit::PastMessage:
      return fail(std::string(kLengthExceeded)), false;
    case Fit::PastBytes:
      if (!past_input(pos_, length)) {
        reach_end();
        const auto held = static_cast<std::uint64_t>(end_ - pos_);
        if (Pruner* p = pruner()) p->runs_past(key_at, length - held);
      }
      return fail(std::string(kBufferUnderflow)), false;
  }
  return false;
}

WireReader::Fit WireReader::fit(const std::uint8_t* from, std::uint64_t length) const noexcept {
  const std::uint64_t at = offset_of(from);
  if (contained_ && (at > limit_ || length > limit_ - at)) return Fit::PastMessage;
  if (length <= available() - at) return Fit::Within;
  return Fit::PastBytes;
}

bool WireReader::past_input(const std::uint8_t* from, std::uint64_t length) const noexcept {
  return input_end_ != kUnknown && length > input_end_ - offset_of(from);
}

bool WireReader::within_input(std::uint64_t length) {
  if (length <= static_cast<std::uint64_t>(end_ - pos_)) return true;
  if (!past_input(pos_, length)) reach_end();
  return false;
}

void WireReader::reach_end() noexcept {
  if (watch_ != nullptr && available() < input_end_) watch_->reached = true;
}

bool WireReader::claim() {
  if (error_) return false;
  if (!pending_) error::internal_fault("a message reader read a field twice or before next()");
  pending_ = false;
  return true;
}

bool WireReader::expect(std::string_view name, WireType type) {
  if (wire_type_ == type) return true;
  fail_in(name, wire_type_mismatch(wire_type_, type));
  return false;
}

template <class T>
void WireReader::read_varint_field(std::string_view name, T& out) {
  if (!claim() || !expect(name, WireType::Varint)) return;
  const std::optional<std::uint64_t> v = varint();
  if (!v) return fail_in(name, std::string(kInvalidVarint));
  out = varint_as<T>(*v);
}

void WireReader::read(std::string_view name, std::uint32_t& out) { read_varint_field(name, out); }
void WireReader::read(std::string_view name, std::uint64_t& out) { read_varint_field(name, out); }
void WireReader::read(std::string_view name, std::int32_t& out) { read_varint_field(name, out); }
void WireReader::read(std::string_view name, std::int64_t& out) { read_varint_field(name, out); }
void WireReader::read(std::string_view name, bool& out) { read_varint_field(name, out); }

void WireReader::read(std::string_view name, double& out) {
  if (!claim() || !expect(name, WireType::SixtyFourBit)) return;
  const std::optional<std::uint64_t> bits = fixed64();
  if (!bits) return fail_in(name, std::string(kBufferUnderflow));
  out = std::bit_cast<double>(*bits);
}

std::optional<std::uint64_t> WireReader::record_length(std::string_view name, Most most) {
  const std::optional<std::uint64_t> length = varint();
  if (!length) return fail_in(name, std::string(kInvalidVarint)), std::nullopt;
  const Fit where = fit(pos_, *length);
  if (where != Fit::PastMessage && most && !scan_ && *length > *most) {
    return fail_more(name, *most), std::nullopt;
  }
  switch (where) {
    case Fit::Within:
      return length;
    case Fit::PastMessage:
      return fail(std::string(kLengthExceeded)), std::nullopt;
    case Fit::PastBytes:
      if (!past_input(pos_, *length)) reach_end();
      return fail_in(name, std::string(kBufferUnderflow)), std::nullopt;
  }
  return std::nullopt;
}

bool WireReader::read_record(std::string_view name, ByteView& out, Most most) {
  if (!claim() || !expect(name, WireType::LengthDelimited)) return false;
  const std::optional<std::uint64_t> length = record_length(name, most);
  if (!length) return false;
  out = ByteView(pos_, static_cast<std::size_t>(*length));
  pos_ += *length;
  return true;
}

bool WireReader::read_utf8(std::string_view name, std::string_view& out) {
  ByteView bytes;
  if (!read_record(name, bytes)) return false;
  if (!scan_) {
    const std::uint8_t* end = bytes.data() + bytes.size();
    for (const std::uint8_t* p = bytes.data(); p != end;) {
      const std::uint8_t* piece_end = utf8_piece_end(p, end, kStringPiece);
      if (!poll(units_of(static_cast<std::uint64_t>(piece_end - p)))) return false;
      if (!is_utf8(p, piece_end)) {
        return fail_in(name, "invalid string value: data is not UTF-8 encoded"), false;
      }
      p = piece_end;
    }
  }
  out = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

void WireReader::read(std::string_view name, std::string& out) {
  std::string_view view;
  if (read_utf8(name, view) && !scan_) out.assign(view);
}

void WireReader::read(std::string_view name, std::string_view& out) {
  std::string_view view;
  if (read_utf8(name, view)) out = view;
}

void WireReader::read(std::string_view name, Bytes& out, Most most) {
  ByteView view;
  if (!read_record(name, view, most) || scan_ || !poll(units_of(view.size()))) return;
  out.assign(view.begin(), view.end());
}

void WireReader::read(std::string_view name, ByteView& out) {
  ByteView view;
  if (read_record(name, view)) out = view;
}

template <class Out, class One>
void WireReader::read_repeated_scalars(std::string_view name, WireType single,
                                       std::size_t least_bytes, Out& out, Most most, One&& one) {
  using T = typename Out::value_type;
  if (!claim()) return;
  if (scan_) most.reset();
  if (wire_type_ != WireType::LengthDelimited) {
    if (!expect(name, single)) return;
    if (most && out.size() >= *most) return fail_more(name, *most);
    one();
    return;
  }
  const std::uint8_t* length_at = pos_;
  const std::optional<std::uint64_t> length = varint();
  if (!length) return fail_in(name, std::string(kInvalidVarint));
  const std::uint8_t* run_at = pos_;
  switch (fit(pos_, *length)) {
    case Fit::Within:
      break;
    case Fit::PastMessage:
      return fail(std::string(kLengthExceeded));
    case Fit::PastBytes:
      // What the bytes given hold of the run may refuse it already: decoded only when they
      // end more elements than there is room for, so that a run that fits costs each look
      // a count, not a decoding.
      if (most && holds_more(run_at, end_, least_bytes, *most - out.size()) &&
          !read_run(name, end_, least_bytes, out, most,
                    [&] {
                      const std::uint8_t* p = pos_;
                      bool ran_out = false;
                      const std::optional<T> v = element<T>(p, end_, ran_out);
                      if (ran_out) return false;
                      if (!v) return fail_in(name, std::string(kInvalidVarint)), false;
                      pos_ = p;
                      out.push_back(*v);
                      return true;
                    }) &&
          error_) {
        if (Pruner* p = pruner()) p->refused_run({length_at, run_at, *length});
        return;
      }
      if (!past_input(run_at, *length)) reach_end();
      return fail_in(name, std::string(kBufferUnderflow));
  }
  const std::uint8_t* run_end = pos_ + *length;
  if (scan_) {
    // Passed over, but failing where a last value would straddle the run's end: reading it
    // would look past the run, at bytes the scan may find it can spare.
    const bool straddles =
        least_bytes == 1 ? *length != 0 && (run_end[-1] & 0x80) != 0 : *length % least_bytes != 0;
    if (straddles) return fail_in(name, std::string(kLengthExceeded));
    pos_ = run_end;
    return;
  }
  const std::uint64_t fits = (*length + least_bytes - 1) / least_bytes;
  make_room(out, static_cast<std::size_t>(most ? std::min(fits, *most - out.size()) : fits));
  if (!read_run(name, run_end, least_bytes, out, most, one)) return;
  if (pos_ != run_end) fail_in(name, std::string(kLengthExceeded));
}

template <class Out, class One>
bool WireReader::read_run(std::string_view name, const std::uint8_t* stop, std::size_t least_bytes,
                          Out& out, Most most, One&& one) {
  while (pos_ < stop) {
    const std::size_t left = std::min(static_cast<std::size_t>(stop - pos_), kRunPiece);
    const std::uint8_t* piece_end = pos_ + left;
    if (!poll(units_of(left))) return false;
    // Count elements only in a piece that could hold more than there is room for.
    const bool count = most && *most - out.size() < (left + least_bytes - 1) / least_bytes;
    while (pos_ < piece_end) {
      if constexpr (kSparse<Out>) {
        pos_ = pass_elements(pos_, piece_end, count ? *most - out.size() : UINT64_MAX, out);
        if (pos_ == piece_end) break;
      }
      if (count && out.size() == *most) return fail_more(name, *most), false;
      if (!one()) return false;
    }
  }
  return true;
}

template <class Out>
void WireReader::read_repeated_varints(std::string_view name, Out& out, Most most) {
  read_repeated_scalars(name, WireType::Varint, 1, out, most, [&] {
    const std::optional<std::uint64_t> v = varint();
    if (!v) return fail_in(name, std::string(kInvalidVarint)), false;
    out.push_back(varint_as<typename Out::value_type>(*v));
    return true;
  });
}

template <class Out>
void WireReader::read_repeated_doubles(std::string_view name, Out& out, Most most) {
  read_repeated_scalars(name, WireType::SixtyFourBit, 8, out, most, [&] {
    const std::optional<std::uint64_t> bits = fixed64();
    if (!bits) return fail_in(name, std::string(kBufferUnderflow)), false;
    out.push_back(std::bit_cast<double>(*bits));
    return true;
  });
}

void WireReader::read(std::string_view name, std::vector<std::uint32_t>& out, Most most) {
  read_repeated_varints(name, out, most);
}
void WireReader::read(std::string_view name, std::vector<std::uint64_t>& out, Most most) {
  read_repeated_varints(name, out, most);
}
void WireReader::read(std::string_view name, std::vector<std::int32_t>& out, Most most) {
  read_repeated_varints(name, out, most);
}
void WireReader::read(std::string_view name, std::vector<std::int64_t>& out, Most most) {
  read_repeated_varints(name, out, most);
}
void WireReader::read(std::string_view name, std::vector<bool>& out, Most most) {
  read_repeated_varints(name, out, most);
}

void WireReader::read(std::string_view name, SparseList<bool>& out, Most most) {
  read_repeated_varints(name, out, most);
}

void WireReader::read(std::string_view name, std::vector<double>& out, Most most) {
  read_repeated_doubles(name, out, most);
}
void WireReader::read(std::string_view name, SparseList<double>& out, Most most) {
  read_repeated_doubles(name, out, most);
}

template <class T>
void WireReader::read_repeated_records(std::string_view name, std::vector<T>& out, Most most) {
  if (!room_for(name, out.size(), most)) return;
  T value{};
  read(name, value);
  if (!error_ && !scan_) out.push_back(std::move(value));
}

void WireReader::read(std::string_view name, std::vector<std::string>& out, Most most) {
  read_repeated_records(name, out, most);
}
void WireReader::read(std::string_view name, std::vector<std::string_view>& out, Most most) {
  read_repeated_records(name, out, most);
}
void WireReader::read(std::string_view name, std::vector<Bytes>& out) {
  read_repeated_records(name, out, std::nullopt);
}
void WireReader::read(std::string_view name, std::vector<ByteView>& out) {
  read_repeated_records(name, out, std::nullopt);
}

bool WireReader::room_for(std::string_view name, std::uint64_t have, Most most) {
  if (!most || scan_ || have < *most) return true;
  if (claim()) fail_more(name, *most);
  return false;
}

bool WireReader::enter_message(std::string_view name, Embedded& embedded) {
  if (!claim() || !expect(name, WireType::LengthDelimited)) return false;
  if (depth_ == 0) return fail_in(name, "recursion limit reached"), false;
  WireRecord& record = embedded.record;
  record.length_at = pos_;
  const std::optional<std::uint64_t> length = varint();
  if (!length) return fail_in(name, std::string(kInvalidVarint)), false;
  record.content_at = pos_;
  record.length = *length;
  Pruner* p = pruner();
  switch (fit(pos_, *length)) {
    case Fit::Within:
      break;
    case Fit::PastMessage:
      return fail(std::string(kLengthExceeded)), false;
    case Fit::PastBytes:
      // A parse watched with a pruner reads on into a message that runs on past the bytes
      // given (but not past the input).
      if (past_input(pos_, *length) || p == nullptr) {
        if (!past_input(pos_, *length)) reach_end();
        return fail_in(name, std::string(kBufferUnderflow)), false;
      }
      embedded.open = true;
      break;
  }
  if (p != nullptr) {
    // Whether its own reading reaches the end is told apart from what came before.
    embedded.reached_before = watch_->reached;
    watch_->reached = false;
    embedded.before = p->mark();
  }
  return true;
}

void WireReader::leave_message(std::string_view name, const Embedded& embedded,
                               const WireReader& sub) {
  Pruner* p = pruner();
  if (p != nullptr) {
    const bool sub_reached = watch_->reached;
    watch_->reached = embedded.reached_before || sub_reached;
    p->read(embedded.record, embedded.open, embedded.before);
    if (embedded.open) {
      // It fails inside, whatever follows: where the input's end is known, the message lies
      // within it, so that is this reader's failure too. Otherwise the reading fails there
      // once the bytes up to the message's end exist (before, it fails on the message's
      // length), and so does a failure deeper inside that it encloses.
      const WireRecord& record = embedded.record;
      const std::uint64_t rest = record.length - (offset_of(end_) - offset_of(record.content_at));
      if (sub.failed() && !sub_reached) {
        if (input_end_ != kUnknown) return fail_inside(name, *sub.error_);
        p->fails_inside(end_, rest);
      } else if (sub.failed()) {
        p->encloses(rest);
      }
      reach_end();
      return fail_in(name, std::string(kBufferUnderflow));
    }
  }
  if (sub.failed()) return fail_inside(name, *sub.error_);
  pos_ = sub.pos_;
}

void WireReader::read_ahead(Occurrence occurrence, NestedParse parse, StashParse stash) {
  if (occurrence == Occurrence::Singular) supersede_earlier();
  if (error_ || !pending_ || wire_type_ != WireType::LengthDelimited) return;
  WireRecord record;
  record.length_at = pos_;
  const std::uint8_t* p = pos_;
  bool ran_out = false;
  const std::optional<std::uint64_t> length = parse_varint(p, end_, ran_out);
  if (!length) return;
  record.content_at = p;
  record.length = *length;
  // What the reading of the field itself fails at is left to it.
  const Fit where = fit(p, *length);
  if (where == Fit::PastMessage || (where == Fit::PastBytes && past_input(p, *length))) return;
  const std::uint64_t held = std::min<std::uint64_t>(*length, static_cast<std::uint64_t>(end_ - p));
  if (occurrence == Occurrence::Singular && where == Fit::Within) {
    singular_.emplace_back(field_, ByteView(p, static_cast<std::size_t>(*length)));
  }
  pruner()->read_ahead(record, ByteView(p, static_cast<std::size_t>(held)), parse, stash,
                       occurrence, poll_);
}

void WireReader::supersede_earlier() {
  const auto earlier =
      std::ranges::find(singular_, field_, [](const auto& seen) { return seen.first; });
  if (earlier == singular_.end()) return;
  pruner()->supersede(earlier->second);
  singular_.erase(earlier);
}

bool WireReader::poll(std::uint64_t units) {
  if (!poll_->cancelled(units)) [[likely]]
    return true;
  if (!error_) error_ = WireError{"interrupted", {}, true};
  return false;
}

void WireReader::fail_more(std::string_view name, std::uint64_t most) {
  std::string text = "more values than the ";
  text += std::to_string(most);
  text += " expected";
  fail_in(name, std::move(text));
}

void WireReader::fail(std::string description) {
  if (!error_) error_ = WireError{std::move(description), {}};
}

void WireReader::fail_in(std::string_view name, std::string description) {
  if (!error_) error_ = WireError{std::move(description), {{message_, name}}};
}

void WireReader::fail_inside(std::string_view name, const WireError& inner) {
  if (error_) return;
  error_ = inner;
  error_->context.push_back({message_, name});
}

}  // namespace zelkmodel::serializer
