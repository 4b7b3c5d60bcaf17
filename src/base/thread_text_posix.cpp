#include <pthread.h>

#include "base/thread_text.h"

namespace vardelo {

namespace {

// A key rather than thread_local: glibc keeps a shared object with
// thread_local destructors loaded until every thread that used it has
// ended, so unloading the library would leave it, its ports and its state
// in place. A key deleted at unload calls nothing afterwards.
pthread_key_t text_key;
bool key_made = false;

void free_text(void* text) { delete static_cast<std::string*>(text); }

}  // namespace

// Called under the library's lock, like every export's work.
std::string& calling_thread_text() {
    if (!key_made) key_made = pthread_key_create(&text_key, free_text) == 0;
    if (!key_made) {
        // No key left in the process: one shared buffer, as a last resort.
        static std::string shared;
        return shared;
    }
    auto* text = static_cast<std::string*>(pthread_getspecific(text_key));
    if (text == nullptr) {
        text = new std::string;
        pthread_setspecific(text_key, text);
    }
    return *text;
}

void release_calling_thread_text() {
    if (!key_made) return;
    free_text(pthread_getspecific(text_key));
    pthread_setspecific(text_key, nullptr);
}

void release_thread_texts() {
    release_calling_thread_text();
    if (!key_made) return;
    pthread_key_delete(text_key);
    key_made = false;
}

}  // namespace vardelo
