#include <windows.h>

#include <string>
#include <vector>

#include "base/thread_text.h"

namespace vardelo {

namespace {

// A slot of the system's thread-local storage rather than thread_local: the
// compiler's emulated thread-local storage would leave a block, a semaphore
// and a slot behind at each unload, and a thread_local std::string would keep
// the library loaded for as long as any thread that used it lives.
DWORD text_slot = TLS_OUT_OF_INDEXES;

// Every thread's buffer, so that the unload frees them all. Guarded by a
// lock of its own: a thread's end is notified under the loader's lock, which
// must never wait for the library's.
CRITICAL_SECTION buffers_section;
std::vector<std::string*>* buffers = nullptr;

// When no slot is left in the process: one shared buffer, as a last resort.
std::string shared_text;

// Frees a thread's buffer unless the unload has freed them all already.
void forget(std::string* text) {
    if (buffers == nullptr) return;
    EnterCriticalSection(&buffers_section);
    const bool listed = std::erase(*buffers, text) > 0;
    LeaveCriticalSection(&buffers_section);
    if (listed) delete text;
}

}  // namespace

void prepare_thread_texts() {
    InitializeCriticalSection(&buffers_section);
    buffers = new std::vector<std::string*>;
    text_slot = TlsAlloc();
}

std::string& calling_thread_text() {
    if (text_slot == TLS_OUT_OF_INDEXES) return shared_text;
    auto* text = static_cast<std::string*>(TlsGetValue(text_slot));
    if (text == nullptr) {
        text = new std::string;
        EnterCriticalSection(&buffers_section);
        buffers->push_back(text);
        LeaveCriticalSection(&buffers_section);
        TlsSetValue(text_slot, text);
    }
    return *text;
}

void release_calling_thread_text() {
    if (text_slot == TLS_OUT_OF_INDEXES) return;
    auto* text = static_cast<std::string*>(TlsGetValue(text_slot));
    if (text == nullptr) return;
    TlsSetValue(text_slot, nullptr);
    forget(text);
}

void release_thread_texts() {
    if (text_slot != TLS_OUT_OF_INDEXES) {
        TlsFree(text_slot);
        text_slot = TLS_OUT_OF_INDEXES;
    }
    if (buffers != nullptr) {
        for (std::string* text : *buffers) delete text;
        delete buffers;
        buffers = nullptr;
        DeleteCriticalSection(&buffers_section);
    }
    std::string().swap(shared_text);
}

}  // namespace vardelo
