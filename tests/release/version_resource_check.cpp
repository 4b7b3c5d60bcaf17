// Reads the version resource of the DLL named on the command line and checks
// it against the project version CMake passes in. Exit status 0 when every
// check holds, 1 otherwise (each failed check is printed).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Raised by check and read at the end of main, so one run prints all the failures it reaches
// instead of stopping at the first.
int failures = 0;

void check(bool holds, const std::string& what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAIL", what.c_str());
    if (!holds) ++failures;
}

// Looks up one string of the block for a language and code page, as in
// \StringFileInfo\040C04E4\ProductName. A missing or empty entry comes back as "<absent>", which
// then shows in the printed line. The value found points into info; the returned string is a copy.
std::string string_value(const std::vector<char>& info, const char* block, const char* name) {
    const std::string path = std::string("\\StringFileInfo\\") + block + "\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || value == nullptr || length == 0) {
        return "<absent>";
    }
    return static_cast<const char*>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_resource_check DLL\n");
        // Wrong usage has its own status, apart from the 1 of a failed check.
        return 2;
    }
    const char* dll = argv[1];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
    check(size > 0, std::string("the DLL has a version resource: ") + dll);
    // Nothing is left to read without a resource; the check above has already printed the failure.
    if (size == 0) return 1;
    std::vector<char> info(size);
    check(GetFileVersionInfoA(dll, 0, size, info.data()) != 0, "the resource can be read");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_length = 0;
    check(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_length) && fixed != nullptr &&
              fixed_length >= sizeof(VS_FIXEDFILEINFO),
          "fixed file information present");
    // The checks below read through this pointer, so a missing block ends the run here.
    if (fixed == nullptr) return 1;
    // Two 16-bit numbers are packed into each DWORD, major and patch in the high halves. Version
    // 1.2.3 gives 0x00010002 and 0x00030000, printed as 1.2.3.0.
    const DWORD expected_ms = (EXPECTED_VERSION_MAJOR << 16) | EXPECTED_VERSION_MINOR;
    const DWORD expected_ls = (EXPECTED_VERSION_PATCH << 16) | 0;
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    check(fixed->dwSignature == 0xFEEF04BD, "fixed information signature");
    check(fixed->dwFileVersionMS == expected_ms && fixed->dwFileVersionLS == expected_ls,
          std::string("file version ") + numbers + " is the project version " EXPECTED_VERSION ".0");
    check(fixed->dwProductVersionMS == expected_ms && fixed->dwProductVersionLS == expected_ls,
          "product version is the project version");
    check(fixed->dwFileType == VFT_DLL, "file type is a DLL");
    // A flag counts only where the mask declares its bit valid: a debug bit set in the flags but
    // clear in the mask passes.
    check((fixed->dwFileFlags & fixed->dwFileFlagsMask & (VS_FF_DEBUG | VS_FF_PRERELEASE)) == 0,
          "not flagged as a debug or pre-release build");

    // Layout of one entry in the translation list: two 16-bit words, language first.
    struct translation_case {
        WORD language;
        WORD code_page;
    }* translations = nullptr;
    UINT translations_length = 0;
    // A length of exactly one entry rules out further translations. The order of the conditions
    // matters: the entry is read only once the query and the length have held.
    check(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                         &translations_length) &&
              translations_length == sizeof(translation_case) && translations->language == 0x040C &&
              translations->code_page == 1252,
          "one translation: French, Windows-1252");

    // The same pair as the translation checked above, in hexadecimal: language 040C, then 04E4,
    // which is 1252.
    const char* block = "040C04E4";
    const struct {
        const char* name;
        const char* expected;  // nullptr: any non-empty text
    } strings[] = {
        {"ProductName", EXPECTED_PRODUCT},
        {"InternalName", EXPECTED_PRODUCT},
        {"OriginalFilename", EXPECTED_PRODUCT ".dll"},
        {"FileVersion", EXPECTED_VERSION},
        {"ProductVersion", EXPECTED_VERSION},
        {"FileDescription", nullptr},
        {"LegalCopyright", nullptr},
    };
    // The version strings must equal the project version without the ".0" that ends the numeric
    // form. Where any text will do, "<absent>" has to be ruled out by name, since it is itself a
    // non-empty text.
    for (const auto& entry : strings) {
        const std::string value = string_value(info, block, entry.name);
        const bool holds = entry.expected != nullptr ? value == entry.expected : value != "<absent>" && !value.empty();
        check(holds, std::string(entry.name) + " = \"" + value + "\"");
    }
    return failures == 0 ? 0 : 1;
}
