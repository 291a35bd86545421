// Writes the part of the Python module that comes from canio.h, as the C++
// compiler reads the header: the version, the status constants with their
// names and texts (CANIO_STATUS_TABLE), the records as ctypes structures
// (CANIO_FIELDS_<record>, each field's ctypes type from its C type) and
// every export (CANIO_EXPORT_LIST) with its result and argument types, and
// what each export's documentation in the header says of it: its one-line
// summary, its result convention, the rule by which its result says it
// failed (the export list's, CANIO_TRACE_RESULTS), and per parameter its name, its C width or
// the memory a pointer must give (which pointers may be null, which length
// goes with a buffer, how many bytes it must hold). The records and exports
// lay out the same on 64-bit Linux and Windows, so the one file serves both.
// usage: canio_python_generate OUTPUT HEADER
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "canio.h"
#include "canio_export_list.h"
#include "canio_results.h"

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
        else if constexpr (std::is_same_v<std::remove_pointer_t<U>, const char>)
            return "ctypes.c_char_p";  // a text the library only reads
        else if constexpr (std::is_same_v<P, char>)
            return "ctypes.POINTER(ctypes.c_char)";  // memory the library writes: never an immutable bytes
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

// What a parameter is, as a Python dict's first entries: an integer's width
// and sign, a real, a text the library reads, or a pointer with the type it
// points at (None for void) and the size of one element.
template <class T>
std::string kind() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_pointer_v<U>) {
        using Pointee = std::remove_pointer_t<U>;
        using P = std::remove_cv_t<Pointee>;
        if constexpr (std::is_same_v<Pointee, const char>) {
            return "\"kind\": \"text\"";
        } else {
            std::string element = "1";
            if constexpr (!std::is_void_v<P>) element = std::to_string(sizeof(P));
            return std::string("\"kind\": \"pointer\", \"target\": ") + ctype<P>() + ", \"element\": " + element +
                   ", \"const\": " + (std::is_const_v<Pointee> ? "True" : "False");
        }
    } else if constexpr (std::is_floating_point_v<U>) {
        return "\"kind\": \"float\", \"bits\": " + std::to_string(8 * sizeof(U));
    } else if constexpr (std::is_integral_v<U>) {
        return "\"kind\": \"int\", \"bits\": " + std::to_string(8 * sizeof(U)) +
               ", \"signed\": " + (std::is_signed_v<U> ? "True" : "False");
    } else {
        static_assert(unmapped<U>, "a C parameter type the generator has no kind for");
    }
}

template <class Function>
struct parameter_kinds;
template <class Result, class... Arguments>
struct parameter_kinds<Result (*)(Arguments...) noexcept> {
    static std::vector<std::string> list() { return {kind<Arguments>()...}; }
};

// ---- what the header's documentation of an export says

std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

struct param_doc {
    std::string name;
    std::string direction;  // "in", "out" or "in,out"
    std::string text;
};

struct export_doc {
    bool found = false;
    std::string summary;
    std::string result;
    std::vector<param_doc> params;
    std::vector<std::string> names;  // the parameters' names in the declaration
};

// The doc comment right before an export's declaration and the parameter
// names of the declaration.
export_doc document(const std::string& header, const std::string& name) {
    export_doc doc;
    std::size_t at = header.find("CANIO_CALL " + name + "(");
    if (at == std::string::npos) return doc;
    std::size_t open = at + std::string("CANIO_CALL ").size() + name.size();
    std::size_t close = header.find(')', open);
    std::size_t decl = header.rfind("CANIO_API", at);
    std::size_t end = header.rfind("*/", decl);
    std::size_t start = header.rfind("/**", end);
    if (close == std::string::npos || decl == std::string::npos || end == std::string::npos ||
        start == std::string::npos || squeezed(header.substr(end + 2, decl - end - 2)) != "")
        return doc;
    // Parameter names: the last word of each declaration before any bounds.
    std::string list = header.substr(open + 1, close - open - 1);
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        part = squeezed(part.substr(0, part.find('[')));
        std::size_t word = part.find_last_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
        std::string last = word == std::string::npos ? part : part.substr(word + 1);
        if (last != "void" && !last.empty()) doc.names.push_back(last);
    }
    // The comment's text without its leading stars, then split at its tags.
    std::string body;
    std::stringstream lines(header.substr(start + 3, end - start - 3));
    for (std::string line; std::getline(lines, line);) {
        std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '*') line = line.substr(first + 1);
        body += line + "\n";
    }
    // A tag starts a line ("@param", "@return", "@since"); "@ref" within a
    // sentence does not.
    std::vector<std::string> sections;
    std::size_t from = 0;
    bool line_start = true;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || (body[i] == '@' && line_start)) {
            sections.push_back(body.substr(from, i - from));
            from = i;
        }
        if (i < body.size()) line_start = body[i] == '\n' || (line_start && body[i] == ' ');
    }
    // The summary: the first sentence before any tag.
    std::string intro = squeezed(sections[0]);
    for (std::size_t i = 0; i < intro.size(); ++i) {
        if (intro[i] == '.' && (i + 1 == intro.size() || (intro[i + 1] == ' ' && i + 2 < intro.size() &&
                                                          intro[i + 2] >= 'A' && intro[i + 2] <= 'Z'))) {
            intro = intro.substr(0, i + 1);
            break;
        }
    }
    // Without doxygen's marks of a link ("::CANIO_OK").
    for (std::size_t mark = intro.find("::"); mark != std::string::npos; mark = intro.find("::", mark))
        intro.erase(mark, 2);
    doc.summary = intro;
    for (std::size_t k = 1; k < sections.size(); ++k) {
        std::string s = squeezed(sections[k]);
        if (starts_with(s, "@return")) {
            doc.result = squeezed(s.substr(7));
        } else if (starts_with(s, "@param")) {
            param_doc p;
            std::string rest = s.substr(6);
            if (starts_with(rest, "[")) {
                std::size_t shut = rest.find(']');
                p.direction = rest.substr(1, shut - 1);
                rest = rest.substr(shut + 1);
            } else {
                p.direction = "in";
            }
            rest = squeezed(rest);
            if (!rest.empty() && rest[0] == ' ') rest = rest.substr(1);
            std::size_t space = rest.find(' ');
            p.name = rest.substr(0, space);
            p.text = space == std::string::npos ? "" : rest.substr(space + 1);
            doc.params.push_back(p);
        }
    }
    doc.found = true;
    return doc;
}

// The result convention the @return text names first.
std::string convention(const export_doc& doc) {
    for (const char* c : {"plain", "translated", "reply", "value"})
        if (starts_with(doc.result, c)) return c;
    return "status";  // a list of statuses of the export's own
}

// The first count of bytes a parameter's text names ("4 bytes", "Exactly 256 bytes").
int fixed_bytes(const std::string& text) {
    for (std::size_t at = text.find(" bytes"); at != std::string::npos; at = text.find(" bytes", at + 1)) {
        std::size_t digits = at;
        while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
        if (digits < at && (digits == 0 || text[digits - 1] == ' ')) return std::stoi(text.substr(digits, at - digits));
    }
    return 0;
}

// A Python string literal of a UTF-8 text (the generated file is UTF-8).
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        if ((*c >= 0x20 && *c < 0x7f) || (*c & 0x80)) {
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

    // An export's entry of CONTRACTS: its summary, result convention, value
    // on failure and its parameters, each a dict of what it is and, for a
    // pointer, what the header lets it be.
    template <class Function>
    void contract(const char* name, const char* failure, const std::string& header) {
        export_doc doc = document(header, name);
        std::vector<std::string> kinds = parameter_kinds<Function>::list();
        if (!doc.found || doc.names.size() != kinds.size()) {
            std::fprintf(stderr, "canio_python_generate: no documented declaration of %s with %zu parameters\n", name,
                         kinds.size());
            ok = false;
            return;
        }
        line("    " + quoted(name) + ": {\"summary\": " + quoted(doc.summary.c_str()) + ", \"convention\": " +
             quoted(convention(doc).c_str()) + ", \"failure\": " + quoted(failure) + ", \"parameters\": (");
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const std::string& pname = doc.names[i];
            std::string entry = "        {\"name\": " + quoted(pname.c_str()) + ", " + kinds[i];
            if (kinds[i].find("\"pointer\"") != std::string::npos || kinds[i].find("\"text\"") != std::string::npos) {
                const param_doc* pd = nullptr;
                for (const param_doc& d : doc.params)
                    if (d.name == pname) pd = &d;
                std::string nullable;
                if (pd && pd->text.find("must not be null") != std::string::npos)
                    nullable = "no";
                else if (pd && pd->text.find("may be null when") != std::string::npos)
                    nullable = "empty";  // only with a length of 0
                else if (pd && pd->text.find("may be null") != std::string::npos)
                    nullable = "yes";
                if (nullable.empty()) {
                    std::fprintf(stderr, "canio_python_generate: %s: the documentation of %s says neither "
                                 "\"must not be null\" nor \"may be null\"\n", name, pname.c_str());
                    ok = false;
                }
                std::string length = "None", count = "None";
                for (std::size_t k = i + 1; k < kinds.size(); ++k) {
                    const std::string& n = doc.names[k];
                    if (kinds[k].find("\"int\"") == std::string::npos) continue;
                    if (length == "None" && (n == "size" || n == "len" || n == "length")) length = quoted(n.c_str());
                    if (count == "None" && n == "count") count = quoted(n.c_str());
                }
                bool table = pd && pd->text.find("the table's count") != std::string::npos;
                std::string direction = pd ? pd->direction : "in";
                entry += ", \"direction\": " + quoted(direction.c_str()) + ", \"nullable\": " + quoted(nullable.c_str()) +
                         ", \"bytes\": " + std::to_string(pd ? fixed_bytes(pd->text) : 0) + ", \"length\": " + length +
                         ", \"count\": " + count + ", \"table\": " + (table ? "True" : "False");
            }
            line(entry + "},");
        }
        line("    )},");
    }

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
    if (argc != 3) {
        std::fputs("usage: canio_python_generate OUTPUT HEADER\n", stderr);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    if (!in) {
        std::perror(argv[2]);
        return 1;
    }
    const std::string header = read.str();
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
    w.line("");
    w.line("# What the header's documentation says of each export and its parameters.");
    w.line("CONTRACTS = {");
#define CANIO_PY_CONTRACT(name, is_status, rule) w.contract<decltype(&::name)>(#name, #rule, header);
    CANIO_TRACE_RESULTS(CANIO_PY_CONTRACT)
    w.line("}");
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
