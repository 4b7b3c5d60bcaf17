// Stands in for a compiler runtime DLL, to show that the import check
// refuses a library that needs one at run time.
extern "C" __declspec(dllexport) int runtime_helper() { return 0; }
