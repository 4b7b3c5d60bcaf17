#include <windows.h>

#include "base/thread_text.h"

namespace vardelo {

namespace {

// A slot of the system's thread-local storage rather than thread_local: the
// compiler's emulated thread-local storage would leave a block and the
// runtime's thread data behind in every thread at each unload.
DWORD text_slot = TLS_OUT_OF_INDEXES;

}  // namespace

// Called under the library's lock, like every export's work.
std::string& calling_thread_text() {
    if (text_slot == TLS_OUT_OF_INDEXES) text_slot = TlsAlloc();
    if (text_slot == TLS_OUT_OF_INDEXES) {
        // No slot left in the process: one shared buffer, as a last resort.
        static std::string shared;
        return shared;
    }
    auto* text = static_cast<std::string*>(TlsGetValue(text_slot));
    if (text == nullptr) {
        text = new std::string;
        TlsSetValue(text_slot, text);
    }
    return *text;
}

void release_calling_thread_text() {
    if (text_slot == TLS_OUT_OF_INDEXES) return;
    delete static_cast<std::string*>(TlsGetValue(text_slot));
    TlsSetValue(text_slot, nullptr);
}

void release_thread_texts() {
    release_calling_thread_text();
    if (text_slot == TLS_OUT_OF_INDEXES) return;
    TlsFree(text_slot);
    text_slot = TLS_OUT_OF_INDEXES;
}

}  // namespace vardelo
