/*
 * Checks a reader-writer lock that refuses a conflicting take at once instead of waiting. `take`
 * and `release` bring a lock into a chosen held state and back, and tables of cases try reads and
 * writes against those states. Later tests check the fault texts, the same policy as seen through
 * an environment's guards, and a take made from inside a cancel check, which is reported as a
 * refusal and not as a fault.
 */
#include "zelkmodel/core/rw_lock.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

// The states a lock is put into before a test tries a further take.
enum class Held { Nothing, OneRead, TwoReads, Write };

// Goes through the try calls only, so an unexpected refusal is reported as a test failure and not
// thrown. A failed ASSERT returns from this function alone; the caller carries on.
template <class Lock>
void take(Lock& lock, Held held) {
  switch (held) {
    case Held::Nothing:
      break;
    case Held::TwoReads:
      ASSERT_TRUE(lock.try_lock_shared());
      [[fallthrough]];
    case Held::OneRead:
      ASSERT_TRUE(lock.try_lock_shared());
      break;
    case Held::Write:
      ASSERT_TRUE(lock.try_lock());
      break;
  }
}

// Must get the same `held` as the matching `take`, since it gives back exactly those takes: two
// for `TwoReads`, none for `Nothing`.
template <class Lock>
void release(Lock& lock, Held held) {
  switch (held) {
    case Held::Nothing:
      break;
    case Held::TwoReads:
      lock.unlock_shared();
      [[fallthrough]];
    case Held::OneRead:
      lock.unlock_shared();
      break;
    case Held::Write:
      lock.unlock();
      break;
  }
}

// Both ways of keeping the count follow one policy.
template <class Lock>
class RwLockSharing : public ::testing::Test {};
using Sharings = ::testing::Types<RwLock, BasicRwLock<LockSharing::InterpreterLock>>;
// Runs each typed test below once for each lock type in the list.
TYPED_TEST_SUITE(RwLockSharing, Sharings);

TYPED_TEST(RwLockSharing, ConflictingTakesAreRefusedAtOnceAndChangeNothing) {
  struct Case {
    Held held;
    bool read_granted;
    bool write_granted;
  };
  // Reads share with reads, while a write needs the lock entirely free, so a single read already
  // blocks it.
  const Case cases[] = {
      {Held::Nothing, true, true},
      {Held::OneRead, true, false},
      {Held::TwoReads, true, false},
      {Held::Write, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.held));
    TypeParam lock;
    take(lock, c.held);
    const bool read = lock.try_lock_shared();
    EXPECT_EQ(read, c.read_granted);
    // Given back at once, so that the write attempt below meets only the state set by `take`.
    if (read) lock.unlock_shared();
    const bool write = lock.try_lock();
    EXPECT_EQ(write, c.write_granted);
    if (write) lock.unlock();
    EXPECT_EQ(lock.held_exclusively(), c.held == Held::Write);
    // A refusal left the takes as they were: releasing them frees the lock.
    release(lock, c.held);
    EXPECT_TRUE(lock.free());
    // A real take confirms what `free()` reports.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
  }
}

TEST(RwLock, BlockingTakesFaultInsteadOfWaiting) {
  struct Case {
    Held held;
    bool write;  // else read
    const char* fault;
  };
  const Case cases[] = {
      {Held::OneRead, true, "lock is already held: a write would wait forever"},
      {Held::Write, true, "lock is already held: a write would wait forever"},
      {Held::Write, false, "lock is held exclusively: a read would wait forever"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    RwLock lock;
    take(lock, c.held);
    try {
      // This same thread holds the lock, so waiting for it could never end; the call has to throw.
      c.write ? lock.lock() : lock.lock_shared();
      ADD_FAILURE() << "granted";
    } catch (const error::InternalFault& fault) {
      EXPECT_EQ(std::string(fault.what()), c.fault);
    }
    release(lock, c.held);
    EXPECT_TRUE(lock.free());
  }
}

constexpr LockRefusals kNamed{"named read refused", "named write refused"};

TEST(RwLock, BlockingTakesFaultWithTheTextsTheLockNames) {
  // The refusal texts are part of the lock's type, so each kind of lock can name its own.
  BasicRwLock<LockSharing::Threads, kNamed> lock;
  ASSERT_TRUE(lock.try_lock());
  try {
    lock.lock_shared();
    ADD_FAILURE() << "granted";
  } catch (const error::InternalFault& fault) {
    EXPECT_EQ(std::string(fault.what()), "named read refused");
  }
  try {
    lock.lock();
    ADD_FAILURE() << "granted";
  } catch (const error::InternalFault& fault) {
    EXPECT_EQ(std::string(fault.what()), "named write refused");
  }
  lock.unlock();
  EXPECT_TRUE(lock.free());
}

TEST(RwLock, AnEnvironmentChangedUnderItsOwnReadIsRefused) {
  const ArcEnv env;
  {
    // While this guard lives, the insert below needs a write on a lock that is already read, and
    // must throw.
    const ArcEnv::ReadGuard read = env.read();
    EXPECT_THROW((void)env.insert("x", Vtype::Binary, std::nullopt), error::InternalFault);
    // Reads through the guard already held, without a new take; the refused insert has added
    // nothing.
    EXPECT_EQ(read->size(), 0u);
  }
  {
    const ArcEnv::WriteGuard write = env.write();
    // Even asking for the length takes a read, which the write guard excludes.
    EXPECT_THROW((void)env.len(), error::InternalFault);
  }
  // Both refusals left the lock free.
  EXPECT_TRUE(env.insert("x", Vtype::Binary, std::nullopt));
  EXPECT_EQ(env.len(), 1u);
}

// A check runs code of the embedding program inside the operation that asks it; a take that
// code makes on a lock the operation holds is refused as `LockRefused`, not as a fault.
RwLock held_by_operation;
// The check takes no arguments, so the lock and the outcome are passed through globals.
std::string refusal;
// Both expected exceptions are caught inside, because one leaving a `noexcept` function would end
// the program. The kind of refusal is recorded as text for the test to compare afterwards.
bool taking_check() noexcept {
  EXPECT_TRUE(check_running());
  try {
    held_by_operation.lock();
    held_by_operation.unlock();
    refusal = "granted";
  } catch (const error::LockRefused& refused) {
    refusal = std::string(refused.exclusive() ? "write: " : "read: ") + refused.what();
  } catch (const error::InternalFault&) {
    refusal = "fault";
  }
  // False means that the operation is not cancelled and may go on.
  return false;
}

TEST(RwLock, TakesRefusedInsideTheCancelCheckAreNoFault) {
  // The earlier check is kept and put back below, so that later tests do not run this one.
  const CancelCheck previous = set_cancel_check(taking_check);
  EXPECT_FALSE(check_running());
  // Stands for the read an operation holds while it polls; the write tried inside the check
  // conflicts with it.
  ASSERT_TRUE(held_by_operation.try_lock_shared());
  CancelPoll poll;
  // Reporting this many steps in one call makes the poll run the check; otherwise `refusal` would
  // stay empty.
  EXPECT_FALSE(poll.cancelled(kCancelPollSteps));
  held_by_operation.unlock_shared();
  set_cancel_check(previous);
  EXPECT_EQ(refusal, "write: lock is already held: a write would wait forever");
  // The mark for a running check is cleared again even though a take was refused inside it.
  EXPECT_FALSE(check_running());
}

}  // namespace
}  // namespace zelkmodel::core
