// The 32-bit DLL unwinds exceptions with DWARF-2 tables, which the startup
// code registers with the statically linked unwinder at load and takes back
// at unload. GCC 12's unwinder guards its list of tables with a lock made on
// first use, a semaphore in the win32 thread model, which nothing ever
// closes: one semaphore more at each load. Both calls run in the loader's
// notifications, under the loader lock, when no other thread can be in this
// library; there they run with the runtime's locks off (_CRT_MT, which the
// runtime reads to know whether threads are in use, set to 0), so the
// semaphore is not made. An exception thrown inside the library later still
// makes it, once.
//
// The link wraps __register_frame_info and __deregister_frame_info
// (-Wl,--wrap): the startup code's calls come here, and __real_* reach the
// unwinder's own.
extern "C" {

extern int _CRT_MT;
void __real___register_frame_info(const void* tables, void* record);
void* __real___deregister_frame_info(const void* tables);

void __wrap___register_frame_info(const void* tables, void* record) {
    const int threads = _CRT_MT;
    _CRT_MT = 0;
    __real___register_frame_info(tables, record);
    _CRT_MT = threads;
}

void* __wrap___deregister_frame_info(const void* tables) {
    const int threads = _CRT_MT;
    _CRT_MT = 0;
    void* record = __real___deregister_frame_info(tables);
    _CRT_MT = threads;
    return record;
}

}  // extern "C"
