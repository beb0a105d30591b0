#include "zelkmodel/serializer/wire_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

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

// Grows geometrically, so that many small occurrences of one field stay linear.
template <class V>
void make_room(V& out, std::size_t extra) {
  const std::size_t want = out.size() + extra;
  if (want > out.capacity()) out.reserve(std::max(want, 2 * out.capacity()));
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

}  // namespace

ZelkModelError WireError::to_error() const { return error::decoding_error(context, description); }

Status WireReader::status() const {
  if (error_) return std::unexpected(error_->to_error());
  return {};
}

bool WireReader::next() {
  if (error_) return false;
  if (pending_) {
    pending_ = false;
    skip_field(field_, wire_type_, depth_);
    if (error_) return false;
  }
  if (pos_ >= limit_) {
    if (limit_ == end_) reach_end();
    if (pos_ != limit_) fail(std::string(kLengthExceeded));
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
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (pos_ == end_) return reach_end(), std::nullopt;
    const std::uint8_t b = *pos_++;
    value |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if (b < 0x80) {
      if (i == 9 && b > 1) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> WireReader::fixed64() {
  if (!within_input(8)) return std::nullopt;
  std::uint64_t v;
  std::memcpy(&v, pos_, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  pos_ += 8;
  return v;
}

void WireReader::skip_field(std::uint32_t field, WireType type, int depth) {
  if (depth == 0) return fail("recursion limit reached");
  std::uint64_t length = 0;
  switch (type) {
    case WireType::Varint:
      if (!varint()) return fail(std::string(kInvalidVarint));
      break;
    case WireType::SixtyFourBit:
      length = 8;
      break;
    case WireType::ThirtyTwoBit:
      length = 4;
      break;
    case WireType::LengthDelimited: {
      const std::optional<std::uint64_t> n = varint();
      if (!n) return fail(std::string(kInvalidVarint));
      length = *n;
      // A field of the outermost message (not one inside a skipped group).
      if (watch_ != nullptr && depth == kDepth && depth_ == kDepth &&
          length > static_cast<std::uint64_t>(end_ - pos_)) {
        watch_->skipped = EndWatch::Skipped{key_at_, pos_, length};
      }
      break;
    }
    case WireType::StartGroup:
      for (;;) {
        if (!read_key()) return;
        if (wire_type_ == WireType::EndGroup) {
          if (field_ != field) return fail("unexpected end group tag");
          break;
        }
        skip_field(field_, wire_type_, depth - 1);
        if (error_) return;
      }
      break;
    case WireType::EndGroup:
      return fail("unexpected end group tag");
  }
  if (!within_input(length)) return fail(std::string(kBufferUnderflow));
  pos_ += length;
}

bool WireReader::within_input(std::uint64_t length) {
  if (length <= static_cast<std::uint64_t>(end_ - pos_)) return true;
  reach_end();
  return false;
}

void WireReader::reach_end() noexcept {
  if (watch_ != nullptr) watch_->reached = true;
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

std::optional<std::uint64_t> WireReader::record_length(std::string_view name) {
  const std::optional<std::uint64_t> length = varint();
  if (!length) return fail_in(name, std::string(kInvalidVarint)), std::nullopt;
  if (!within_input(*length)) return fail_in(name, std::string(kBufferUnderflow)), std::nullopt;
  return length;
}

bool WireReader::read_record(std::string_view name, ByteView& out) {
  if (!claim() || !expect(name, WireType::LengthDelimited)) return false;
  const std::optional<std::uint64_t> length = record_length(name);
  if (!length) return false;
  out = ByteView(pos_, static_cast<std::size_t>(*length));
  pos_ += *length;
  return true;
}

bool WireReader::read_utf8(std::string_view name, std::string_view& out) {
  ByteView bytes;
  if (!read_record(name, bytes)) return false;
  if (!is_utf8(bytes.data(), bytes.data() + bytes.size())) {
    return fail_in(name, "invalid string value: data is not UTF-8 encoded"), false;
  }
  out = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

void WireReader::read(std::string_view name, std::string& out) {
  std::string_view view;
  if (read_utf8(name, view)) out.assign(view);
}

void WireReader::read(std::string_view name, std::string_view& out) {
  std::string_view view;
  if (read_utf8(name, view)) out = view;
}

void WireReader::read(std::string_view name, Bytes& out) {
  ByteView view;
  if (read_record(name, view)) out.assign(view.begin(), view.end());
}

void WireReader::read(std::string_view name, ByteView& out) {
  ByteView view;
  if (read_record(name, view)) out = view;
}

template <class T, class One>
void WireReader::read_repeated_scalars(std::string_view name, WireType single,
                                       std::size_t least_bytes, std::vector<T>& out, One&& one) {
  if (!claim()) return;
  if (wire_type_ != WireType::LengthDelimited) {
    if (expect(name, single)) one();
    return;
  }
  const std::optional<std::uint64_t> length = record_length(name);
  if (!length) return;
  const std::uint8_t* run_end = pos_ + *length;
  make_room(out, static_cast<std::size_t>((*length + least_bytes - 1) / least_bytes));
  while (pos_ < run_end) {
    if (!one()) return;
  }
  if (pos_ != run_end) fail_in(name, std::string(kLengthExceeded));
}

template <class T>
void WireReader::read_repeated_varints(std::string_view name, std::vector<T>& out) {
  read_repeated_scalars(name, WireType::Varint, 1, out, [&] {
    const std::optional<std::uint64_t> v = varint();
    if (!v) return fail_in(name, std::string(kInvalidVarint)), false;
    out.push_back(varint_as<T>(*v));
    return true;
  });
}

void WireReader::read(std::string_view name, std::vector<std::uint32_t>& out) {
  read_repeated_varints(name, out);
}
void WireReader::read(std::string_view name, std::vector<std::uint64_t>& out) {
  read_repeated_varints(name, out);
}
void WireReader::read(std::string_view name, std::vector<std::int32_t>& out) {
  read_repeated_varints(name, out);
}
void WireReader::read(std::string_view name, std::vector<std::int64_t>& out) {
  read_repeated_varints(name, out);
}
void WireReader::read(std::string_view name, std::vector<bool>& out) {
  read_repeated_varints(name, out);
}

void WireReader::read(std::string_view name, std::vector<double>& out) {
  read_repeated_scalars(name, WireType::SixtyFourBit, 8, out, [&] {
    const std::optional<std::uint64_t> bits = fixed64();
    if (!bits) return fail_in(name, std::string(kBufferUnderflow)), false;
    out.push_back(std::bit_cast<double>(*bits));
    return true;
  });
}

template <class T>
void WireReader::read_repeated_records(std::string_view name, std::vector<T>& out) {
  T value{};
  read(name, value);
  if (!error_) out.push_back(std::move(value));
}

void WireReader::read(std::string_view name, std::vector<std::string>& out) {
  read_repeated_records(name, out);
}
void WireReader::read(std::string_view name, std::vector<std::string_view>& out) {
  read_repeated_records(name, out);
}
void WireReader::read(std::string_view name, std::vector<Bytes>& out) {
  read_repeated_records(name, out);
}
void WireReader::read(std::string_view name, std::vector<ByteView>& out) {
  read_repeated_records(name, out);
}

bool WireReader::enter_message(std::string_view name, const std::uint8_t*& limit) {
  if (!claim() || !expect(name, WireType::LengthDelimited)) return false;
  if (depth_ == 0) return fail_in(name, "recursion limit reached"), false;
  const std::optional<std::uint64_t> length = record_length(name);
  if (!length) return false;
  limit = pos_ + *length;
  return true;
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
