// Every job the window sends to a worker comes back as an answer, never as an exception.
#include <gtest/gtest.h>

#include <QFuture>
#include <QPromise>
#include <expected>
#include <memory>
#include <new>
#include <stdexcept>

#include "guarded_run.hpp"

using namespace zandolo::studio;

namespace {

using Answer = std::expected<std::shared_ptr<int>, JobFailure>;

Answer failed(JobFailure why) { return Answer(std::unexpect, why); }

}  // namespace

TEST(GuardedRun, AWorkerThatThrowsEndsInAFailedAnswer) {
  const struct {
    int throws;
    std::optional<JobFailure> why;
  } cases[] = {{0, std::nullopt}, {1, JobFailure::OutOfMemory}, {2, JobFailure::Other}};
  for (const auto& c : cases) {
    QFuture<Answer> future = run_guarded(
        [throws = c.throws]() -> Answer {
          if (throws == 1) throw std::bad_alloc();
          if (throws == 2) throw std::runtime_error("a frame gone wrong");
          return std::make_shared<int>(7);
        },
        failed);
    future.waitForFinished();
    const Answer answer = result_of(future);  // result() would rethrow a kept exception
    if (c.why) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), *c.why);
    } else {
      ASSERT_TRUE(answer && *answer);
      EXPECT_EQ(**answer, 7);
    }
  }
  // Even the failure cannot be made: the answer is an empty one, which counts as failed.
  QFuture<Answer> worst = run_guarded([]() -> Answer { throw std::runtime_error("x"); },
                                      [](JobFailure) -> Answer { throw std::bad_alloc(); });
  worst.waitForFinished();
  const Answer empty = result_of(worst);
  EXPECT_TRUE(empty.has_value() && !*empty);
}

// A job that ended without any answer (cancelled, never run) is a failed one.
TEST(GuardedRun, NoResultIsAnEmptyAnswer) {
  QPromise<Answer> promise;
  QFuture<Answer> future = promise.future();
  promise.start();
  promise.finish();
  const Answer answer = result_of(future);
  EXPECT_TRUE(answer.has_value() && !*answer);
}
