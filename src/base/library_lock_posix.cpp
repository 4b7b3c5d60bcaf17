#include <pthread.h>

#include "base/library_lock.h"

namespace vardelo {

namespace {

// Plain data, initialised statically: nothing to construct before the first
// export or to destroy before the unload.
pthread_mutex_t library_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

}  // namespace

void prepare_library_lock() {}
void release_library_lock() {}

void lock_library() { pthread_mutex_lock(&library_mutex); }
void unlock_library() { pthread_mutex_unlock(&library_mutex); }

}  // namespace vardelo
