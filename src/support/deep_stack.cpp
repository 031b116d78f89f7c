/*
 * Moves a call onto a new pthread with a chosen stack size and hands any exception back through a
 * Job on the caller's stack, which the caller reads only after joining the thread.
 */
#include "support/deep_stack.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>

namespace vz::support {

namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr error;
};

void* run_job(void* argument) {
  auto* job = static_cast<Job*>(argument);
  try {
    (*job->work)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is stored for
    // the caller to rethrow.
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void run_on_deep_stack(const std::function<void()>& work, std::size_t stack_bytes) {
  Job job{&work, nullptr};
  pthread_attr_t attributes;
  bool started = false;
  pthread_t thread{};
  if (::pthread_attr_init(&attributes) == 0) {
    started = ::pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
              ::pthread_create(&thread, &attributes, run_job, &job) == 0;
    ::pthread_attr_destroy(&attributes);
  }
  if (!started) return work();
  if (const int status = ::pthread_join(thread, nullptr); status != 0)
    throw std::system_error(status, std::generic_category(), "cannot wait for a thread");
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace vz::support
