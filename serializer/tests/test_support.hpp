// test_support.hpp: hex fixtures, blob mutations and the whole road from a blob to an
// environment.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"

namespace zelkmodel::serializer::testing {

/// Bytes from hex pairs; blanks and '|' separate them ("10 04 | 1A 01 00").
inline Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

/// "10 04 1A" for readable failure output.
inline std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

/// Virtual memory in use, from /proc; 0 where there is none.
inline std::size_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

/// Runs `body` in a child process that may map no more than 100 MB beyond what this one
/// holds and run no longer than `seconds` (by default a minute, generous for a loaded
/// machine): its exit code, 0 when it returned true; -1 when it died of a signal (the time
/// limit's among them); 3 when it threw (`bad_alloc` past the limit, say).
template <class Body>
int run_limited(Body&& body, unsigned seconds = 60) {
  const std::size_t before = mapped_bytes();
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{before + (100u << 20), before + (100u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    alarm(seconds);
    try {
      _exit(body() ? 0 : 1);
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  if (child == -1 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// Calls `check` on every truncation of `blob`, then on every byte flipped by each of nine
/// masks; stops at the first fatal failure.
template <class Check>
void mutate(const Bytes& blob, Check&& check) {
  SCOPED_TRACE(to_hex(blob));
  for (std::size_t n = 0; n < blob.size(); ++n) {
    check(Bytes(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(n)));
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (std::size_t i = 0; i < blob.size(); ++i) {
    for (const std::uint8_t mask : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF}) {
      Bytes flipped = blob;
      flipped[i] ^= mask;
      check(flipped);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

/// What reading a blob gives: an environment, a decoding error or a decompression failure.
using EnvOutcome = std::variant<core::Environment, ZelkModelError, IoFailure>;

/// `from_bytes`, `decompress`, `decode<Environment>`: the road the Python layer takes.
inline EnvOutcome read_environment(ByteView blob) {
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
  if (!v) return v.error();
  Result<core::Environment> env = decode<core::Environment>(*v);
  if (!env) return env.error();
  return std::move(*env);
}

/// The environment of a blob that must decode.
inline core::Environment must_read(ByteView blob) {
  EnvOutcome out = read_environment(blob);
  if (auto* e = std::get_if<ZelkModelError>(&out)) ADD_FAILURE() << e->display();
  if (auto* f = std::get_if<IoFailure>(&out)) ADD_FAILURE() << f->message;
  if (auto* env = std::get_if<core::Environment>(&out)) return std::move(*env);
  return core::Environment();
}

/// The display text of the error that reading `blob` must give.
inline std::string read_error(ByteView blob) {
  EnvOutcome out = read_environment(blob);
  if (auto* e = std::get_if<ZelkModelError>(&out)) return e->display();
  ADD_FAILURE() << "expected a decoding error for " << to_hex(blob);
  return {};
}

/// Same ids and records (names, types, bounds, twin links).
inline void expect_same_records(const core::Environment& got, const core::Environment& want) {
  EXPECT_EQ(std::vector(got.ids().begin(), got.ids().end()),
            std::vector(want.ids().begin(), want.ids().end()));
  ASSERT_EQ(got.records().size(), want.records().size());
  for (std::size_t k = 0; k < got.records().size(); ++k) {
    const core::Variable& g = got.records()[k];
    const core::Variable& w = want.records()[k];
    SCOPED_TRACE(w.name.str());
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.vtype, w.vtype);
    EXPECT_EQ(g.bounds.debug(), w.bounds.debug());  // text: NaN and -0.0 bounds compare too
    EXPECT_EQ(g.inverted, w.inverted);
  }
}

/// Same ids, records and next id; environment ids aside.
inline void expect_same_variables(const core::Environment& got, const core::Environment& want) {
  expect_same_records(got, want);
  EXPECT_EQ(got.next_id(), want.next_id());
}

}  // namespace zelkmodel::serializer::testing
