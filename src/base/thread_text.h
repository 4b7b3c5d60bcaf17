// Where a text returned to the host lives: one buffer per calling thread, so
// that a text stays valid until the next call on the same thread, whatever
// other threads call meanwhile.
#pragma once

#include <string>

namespace vardelo {

// Made at load (the Windows module's notification; nothing elsewhere).
void prepare_thread_texts();

// The calling thread's buffer, made on its first use. Called under the
// library's lock.
std::string& calling_thread_text();

// Frees the calling thread's buffer: when the thread ends (Windows tells the
// library), and at unload.
void release_calling_thread_text();

// At unload: every thread's buffer and the per-thread slot itself.
void release_thread_texts();

}  // namespace vardelo
