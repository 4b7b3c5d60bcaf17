// Stands in for a shared object that takes the C++ runtime from the system
// (libstdc++.so.6, libgcc_s.so.1), to show that the needs check refuses it.
extern "C" __attribute__((visibility("default"))) int stand_in_throws(int value) {
    try {
        if (value != 0) throw value;
    } catch (int caught) {
        return caught;
    }
    return 0;
}
