// Writes the part of the Python module that comes from canio.h, as the C++
// compiler reads the header: the version, the status constants with their
// names and texts (CANIO_STATUS_TABLE), the records as ctypes structures
// (CANIO_FIELDS_<record>, each field's ctypes type from its C type) and
// every export (CANIO_EXPORT_LIST) with its result and argument types. The
// records and exports lay out the same on 64-bit Linux and Windows, so the
// one file serves both.
// usage: canio_python_generate OUTPUT
#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>

#include "canio.h"
#include "canio_export_list.h"

namespace {

template <class>
constexpr bool unmapped = false;

// The record a type is, by name; null for any other type.
template <class T>
struct record_name {
    static constexpr const char* value = nullptr;
};
#define CANIO_PY_RECORD_NAME(record)                 \
    template <>                                      \
    struct record_name<record> {                     \
        static constexpr const char* value = #record; \
    };
CANIO_RECORDS(CANIO_PY_RECORD_NAME)

// Every record's field list covers it whole, without a gap.
#define CANIO_PY_FIELD_SIZE(record, field, offset) +sizeof(record::field)
#define CANIO_PY_COVERED(record)                                                        \
    static_assert(0 CANIO_FIELDS_##record(CANIO_PY_FIELD_SIZE) == sizeof(record), \
                  "the field list of " #record " covers every byte of it");
CANIO_RECORDS(CANIO_PY_COVERED)

// The ctypes type of a C type.
template <class T>
std::string ctype() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_void_v<U>) {
        return "None";
    } else if constexpr (record_name<U>::value != nullptr) {
        return record_name<U>::value;
    } else if constexpr (std::is_same_v<U, char>) {
        return "ctypes.c_char";
    } else if constexpr (std::is_same_v<U, float>) {
        return "ctypes.c_float";
    } else if constexpr (std::is_integral_v<U>) {
        return std::string(std::is_signed_v<U> ? "ctypes.c_int" : "ctypes.c_uint") + std::to_string(8 * sizeof(U));
    } else if constexpr (std::is_array_v<U>) {
        return "(" + ctype<std::remove_extent_t<U>>() + " * " + std::to_string(std::extent_v<U>) + ")";
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_void_v<P>)
            return "ctypes.c_void_p";
        else if constexpr (std::is_same_v<P, char>)
            return "ctypes.c_char_p";
        else
            return "ctypes.POINTER(" + ctype<P>() + ")";
    } else {
        static_assert(unmapped<U>, "a C type the generator has no ctypes type for");
    }
}

// An export's result and argument types.
template <class Function>
struct signature;
template <class Result, class... Arguments>
struct signature<Result (*)(Arguments...) noexcept> {
    static std::string text() {
        std::string arguments;
        ((arguments += ctype<Arguments>() + ", "), ...);
        return ctype<Result>() + ", (" + arguments + ")";
    }
};

// A Python string literal of an ASCII text.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        if (*c >= 0x20 && *c < 0x7f) {
            out += *c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(*c));
            out += escaped;
        }
    }
    return out + "\"";
}

struct writer {
    std::string out;
    bool ok = true;

    void line(const std::string& text) { out += text + "\n"; }

    // One field of a record, which must start where the last one ended.
    template <class Field>
    void field(const char* record, const char* name, std::size_t offset, std::size_t* next) {
        if (offset != *next) {
            std::fprintf(stderr, "canio_python_generate: %s.%s at %zu, not %zu\n", record, name, offset, *next);
            ok = false;
        }
        *next = offset + sizeof(Field);
        line("    (" + quoted(name) + ", " + ctype<Field>() + "),  # " + std::to_string(offset));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: canio_python_generate OUTPUT\n", stderr);
        return 2;
    }
    writer w;
    w.line("# Generated from canio.h by python/generate.cpp; do not edit.");
    w.line("\"\"\"What the canio module takes from canio.h: version, statuses, records, exports.\"\"\"");
    w.line("import ctypes");
    w.line("");
    w.line("VERSION_MAJOR = " + std::to_string(CANIO_VERSION_MAJOR));
    w.line("VERSION_MINOR = " + std::to_string(CANIO_VERSION_MINOR));
    w.line("VERSION_PATCH = " + std::to_string(CANIO_VERSION_PATCH));
    w.line("VERSION_NUMBER = " + std::to_string(CANIO_VERSION));
    w.line("INVALID_HANDLE = " + std::to_string(CANIO_INVALID_HANDLE));
    w.line("");
    w.line("# The status constants, and (value, name, text) of each as");
    w.line("# canio_status_name() and canio_status_text() give them.");
#define CANIO_PY_STATUS_CONSTANT(constant, text) w.line(#constant " = " + std::to_string(constant));
    CANIO_STATUS_TABLE(CANIO_PY_STATUS_CONSTANT)
    w.line("STATUS_TABLE = (");
#define CANIO_PY_STATUS_ROW(constant, text) \
    w.line("    (" + std::to_string(constant) + ", " + quoted(#constant) + ", " + quoted(text) + "),");
    CANIO_STATUS_TABLE(CANIO_PY_STATUS_ROW)
    w.line(")");
    w.line("STATUS_UNKNOWN = (" + quoted(canio_status_name(CANIO_OK + 1000)) + ", " +
           quoted(canio_status_text(CANIO_OK + 1000)) + ")");
    w.line("");
    w.line("");
    // Declared first and laid out after, since records point at records.
#define CANIO_PY_RECORD_CLASS(record)                                                                \
    w.line("class " #record "(ctypes.Structure):");                                                  \
    w.line("    \"\"\"" #record ", " + std::to_string(sizeof(record)) + " bytes, as canio.h lays it out.\"\"\""); \
    w.line("");                                                                                      \
    w.line("");
    CANIO_RECORDS(CANIO_PY_RECORD_CLASS)
#define CANIO_PY_FIELD(record, name, offset) \
    w.field<decltype(record::name)>(#record, #name, offsetof(record, name), &next);
#define CANIO_PY_RECORD_FIELDS(record)      \
    {                                       \
        std::size_t next = 0;               \
        w.line(#record "._fields_ = [");    \
        CANIO_FIELDS_##record(CANIO_PY_FIELD) \
        w.line("]");                        \
    }
    CANIO_RECORDS(CANIO_PY_RECORD_FIELDS)
#define CANIO_PY_RECORD_NAME_LIST(record) #record ", "
    w.line("RECORDS = (" CANIO_RECORDS(CANIO_PY_RECORD_NAME_LIST) ")");
    w.line("");
    w.line("# Every export: name, then its result type and its argument types.");
    w.line("EXPORTS = (");
#define CANIO_PY_EXPORT(name) w.line("    (" + quoted(#name) + ", " + signature<decltype(&::name)>::text() + "),");
    CANIO_EXPORT_LIST(CANIO_PY_EXPORT)
    w.line(")");
    if (!w.ok) return 1;

    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool written = std::fwrite(w.out.data(), 1, w.out.size(), f) == w.out.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
