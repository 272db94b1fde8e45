/*
 * Runs build_app_config on a separate POSIX thread whose stack size is set through thread
 * attributes, and returns its result to the caller. The two threads share one Job in the caller's
 * stack frame, and the caller blocks until the worker has ended.
 */
#include "host/app/config_thread.hpp"

#include <cstring>
#include <optional>
#include <pthread.h>

namespace lumadoc::host {

namespace {

struct Job {
    std::optional<Result<AppConfig>> result;
};

void* run_job(void* data) {
    static_cast<Job*>(data)->result.emplace(build_app_config());
    return nullptr;
}

} // namespace

Result<AppConfig> build_app_config_on_thread() {
    Job job;
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes))
        return make_error(std::string("configuration thread: ") + std::strerror(error));
    pthread_attr_setstacksize(&attributes, CONFIG_THREAD_STACK);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, run_job, &job);
    pthread_attr_destroy(&attributes);
    if (error)
        return make_error(std::string("configuration thread: ") + std::strerror(error));
    // The join must come before job is read or goes out of scope, since the thread writes into
    // this frame.
    pthread_join(thread, nullptr);
    if (!job.result)
        return make_error("configuration thread ended without a record");
    return std::move(*job.result);
}

} // namespace lumadoc::host
