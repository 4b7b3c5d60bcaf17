#include <pthread.h>

#include <string>
#include <vector>

#include "base/thread_text.h"

namespace vardelo {

namespace {

// A key rather than thread_local: glibc keeps a shared object with
// thread_local destructors loaded until every thread that used it has
// ended, so unloading the library would leave it, its ports and its state
// in place. A key deleted at unload calls nothing afterwards.
pthread_key_t text_key;
bool key_made = false;

// Every thread's buffer, so that the unload frees them all; a thread's end
// takes its own out.
pthread_mutex_t buffers_mutex = PTHREAD_MUTEX_INITIALIZER;
std::vector<std::string*>* buffers = nullptr;

// When no key is left in the process: one shared buffer, as a last resort.
std::string shared_text;

// Frees a thread's buffer unless the unload has freed them all already.
void forget(void* text) {
    pthread_mutex_lock(&buffers_mutex);
    const bool listed = buffers != nullptr && std::erase(*buffers, static_cast<std::string*>(text)) > 0;
    pthread_mutex_unlock(&buffers_mutex);
    if (listed) delete static_cast<std::string*>(text);
}

}  // namespace

void prepare_thread_texts() {}

// Called under the library's lock, like every export's work.
std::string& calling_thread_text() {
    if (!key_made) {
        key_made = pthread_key_create(&text_key, forget) == 0;
        if (key_made) buffers = new std::vector<std::string*>;
    }
    if (!key_made) return shared_text;
    auto* text = static_cast<std::string*>(pthread_getspecific(text_key));
    if (text == nullptr) {
        text = new std::string;
        pthread_mutex_lock(&buffers_mutex);
        buffers->push_back(text);
        pthread_mutex_unlock(&buffers_mutex);
        pthread_setspecific(text_key, text);
    }
    return *text;
}

void release_calling_thread_text() {
    if (!key_made) return;
    void* text = pthread_getspecific(text_key);
    if (text == nullptr) return;
    pthread_setspecific(text_key, nullptr);
    forget(text);
}

void release_thread_texts() {
    if (key_made) {
        pthread_key_delete(text_key);
        key_made = false;
    }
    pthread_mutex_lock(&buffers_mutex);
    if (buffers != nullptr) {
        for (std::string* text : *buffers) delete text;
        delete buffers;
        buffers = nullptr;
    }
    pthread_mutex_unlock(&buffers_mutex);
    std::string().swap(shared_text);
}

}  // namespace vardelo
