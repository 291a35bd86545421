// canio-info: loads the canio library the way a host does, builds its
// channel table and lists every channel with what its card reported.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "canio.h"
#include "info_report.h"
#include "library_places.h"
#include "loader.h"

namespace canio_info {
namespace {

// Control runs straight through main: the arguments become options, a library file is chosen and
// loaded, its exports are bound to function pointers, and gather copies what they return into a
// report. gather ends by letting the library free its tables, so filtering and printing work on
// the report alone. Messages go to the standard error and results to the standard output, which
// finish flushes and checks before the exit status is settled.
constexpr int exit_found = 0;
constexpr int exit_no_card = 1;
constexpr int exit_usage = 2;

#define CANIO_INFO_USAGE "Usage: canio-info [--json] [--apps] [--debug] [--library PATH] [CHANNEL]...\n"
const char usage_text[] =
    CANIO_INFO_USAGE
    "\n"
    "Loads the canio library, builds its channel table and prints one row per\n"
    "channel: index, channel name, card text, firmware version, status text,\n"
    "bit rate and sample point (bit/s@percent; - where the card's timing words\n"
    "have no known meaning: the virtual cards' have), status bits 3 to 0 and\n"
    "timer eligibility. Each CHANNEL, a channel name (vcan0a) or an index in the\n"
    "table (0), limits the rows to the channels named, in the order given.\n"
    "\n"
    "  --json          print one JSON object instead of the table (its shape in\n"
    "                  canio-info(1)): the library's file and version, and each\n"
    "                  channel with its serial, card and channel number, status\n"
    "                  bits by number and by meaning, raw and decoded timing\n"
    "                  words, bit rate and sample point; null where not known\n"
    "  --apps          add the applications that use the cards\n"
    "  --debug         add the drivers' debug texts\n"
    "  --library PATH  load this library file; by default the one installed or\n"
    "                  built beside canio-info. A name without a directory is\n"
    "                  looked up on the system loader's search path\n"
    "  --version       print the version of canio-info and the file and version\n"
    "                  of the library it loads\n"
    "  --help          print this help\n"
    "\n"
    "With CANIO_TRACE set to a file (or - for the standard error), the library\n"
    "appends a JSON line for each call and each request it sends.\n"
    "\n"
    "When no card answers, canio-info says what the library looked at and what\n"
    "to check.\n"
    "\n"
    "Exit status: 0 channels found, 1 no card answered or a CHANNEL names no\n"
    "channel, 2 bad usage, the library could not be loaded or the standard\n"
    "output could not be written.\n"
    "\n"
    "On Linux the library serves two virtual cards; CANIO_STANDIN_EMPTY=1 in the\n"
    "environment makes it an empty machine instead, without driver or card.\n";

// library and channels point into argv and own nothing, so they hold as long as main runs.
struct options {
    bool json = false;
    bool apps = false;
    bool debug = false;
    bool help = false;
    bool version = false;
    // Empty, never null, when no --library was given: parse refuses an empty PATH, so main can
    // take an empty path as the sign to search for the library.
    const char* library = "";
    list<const char*> channels;  // names or indices, as given
};

// A message to the standard error, written in one piece.
void say(const text& message) { message.write(stderr); }

// False, with the reason printed, for anything it does not know.
bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--json") {
            o->json = true;
        } else if (a == "--apps") {
            o->apps = true;
        } else if (a == "--debug") {
            o->debug = true;
        } else if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--library" || std::strncmp(argv[i], "--library=", 10) == 0) {
            // Both spellings end up here. "--library=" is 10 characters, so "--library=/x" yields
            // "/x"; the separate form takes the next argument and steps i past it, or yields ""
            // when it was the last, which the test below refuses.
            o->library = a == "--library" ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 10;
            if (!*o->library) {
                std::fputs("canio-info: --library needs a PATH\n", stderr);
                return false;
            }
        } else if (a == "--") {
            while (++i < argc) o->channels.push(argv[i]);
            // The arguments after -- have all been taken as channels, so a name that starts with a
            // dash can be given.
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            text message("canio-info: unknown option ");
            say((message += a) += '\n');
            return false;
        } else {
            // A lone "-" and an empty argument come here too; select_channels later refuses the
            // empty one.
            o->channels.push(argv[i]);
        }
    }
    return true;
}

// `path` with "." and empty parts dropped and each ".." taken back, joined
// by the system's separator, into *out; a leading root (and a drive, "C:")
// is kept.
void normal_path(std::string_view path, text* out) {
    const char sep = path_separator();
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    // The result is appended, so the length at entry is what tells later whether this call wrote
    // anything.
    const std::size_t start = out->size();
    bool rooted = false;
    std::size_t at = 0;
    // Each leading separator is kept, not just one, so that a network path such as \\server\share
    // keeps its two.
    for (; at < path.size() && is_sep(path[at]); ++at) {
        *out += sep;
        rooted = true;
    }
    // Parts are views into `path`, and ".." is resolved by name alone, without asking the file
    // system. "bin/../lib/./x" gives lib and x. In "/../x" or "C:/../x" the ".." is dropped, as
    // nothing lies above a root, while in "../x" it stays, because a relative path may well climb.
    list<std::string_view> parts;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !is_sep(path[end])) ++end;
        const std::string_view part(path.data() + at, end - at);
        // Steps over the separator. After the last part this is one past the end of `path`, which
        // ends the loop.
        at = end + 1;
        // True while a drive such as "C:" is the only part so far; a ".." must not take it back
        // like a folder.
        const bool drive = parts.size() == 1 && !rooted && parts[0].size() == 2 && parts[0][1] == ':';
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != ".." && !drive) {
            parts.pop();
        } else if (part != ".." || (!rooted && !drive)) {
            parts.push(part);
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) *out += sep;
        *out += parts[i];
    }
    // A path that cancels itself out, such as "a/..", names the current directory and must not
    // come out empty.
    if (out->size() == start) *out += '.';
}

// The library file next to the program: beside it, where the install puts
// it, or where the build tree has it, into *found. False, with the places
// tried listed in *tried, when none holds the file.
bool default_library(const char* argv0, text* found, text* tried) {
    text program;
    executable_path(argv0, &program);
    const std::string_view p = program.view();
    const std::size_t last = p.find_last_of("/\\");
    // The directory keeps its trailing separator and another "/" is added below; normal_path drops
    // the empty part between them. From /opt/x/bin/canio-info, the relative "../lib" leads to
    // /opt/x/lib.
    const std::string_view dir = last == std::string_view::npos ? std::string_view(".") : std::string_view(p.data(), last + 1);
    const char* const relatives[] = {".", CANIO_INFO_INSTALL_DIR, CANIO_INFO_BUILD_DIR};
    // One slot for each entry of relatives; a fourth directory needs a fourth slot.
    text places[3];
    std::size_t count = 0;
    for (const char* relative : relatives) {
        // An absolute directory (the /usr install's) stands alone.
        const bool absolute = relative[0] == '/' || relative[0] == '\\' || (relative[0] && relative[1] == ':');
        text joined;
        if (!absolute) (joined += dir) += '/';
        ((joined += relative) += '/') += CANIO_INFO_LIBRARY_FILE;
        text& place = places[count];
        normal_path(joined.view(), &place);
        bool seen = false;
        // Two of the directories can come to the same place, for instance when the install
        // directory is ".". The repeated slot is cleared and used again, since normal_path
        // appends, and so the message lists each place once.
        for (std::size_t k = 0; k < count; ++k) seen = seen || places[k].view() == place.view();
        if (seen)
            place.clear();
        else
            ++count;
    }
    for (std::size_t k = 0; k < count; ++k) {
        // The first file that exists wins, so the order of relatives is the order of preference.
        if (file_exists(places[k].c_str())) {
            *found += places[k].view();
            return true;
        }
        (*tried += tried->empty() ? "" : ", ") += places[k].view();
    }
    return false;
}

// The exports the tool uses, each looked up by its name.
#define CANIO_INFO_EXPORT(name) decltype(&::name) name = nullptr
// Each pointer takes its type from the declaration in canio.h, so a call that no longer fits a
// changed signature fails to compile. Pointers that bind_api skips stay null, and gather calls
// those only under the option that binds them.
struct library_api {
    CANIO_INFO_EXPORT(canio_build_channel_list);
    CANIO_INFO_EXPORT(canio_get_channel);
    CANIO_INFO_EXPORT(canio_get_last_error);
    CANIO_INFO_EXPORT(canio_deallocate);
    CANIO_INFO_EXPORT(canio_build_app_info_list);
    CANIO_INFO_EXPORT(canio_delete_app_info_list);
    CANIO_INFO_EXPORT(canio_get_debug_strings);
};
#undef CANIO_INFO_EXPORT

// Collects the missing names instead of stopping at the first, so that one message can report them
// all. The cast is unchecked: the export is taken to have the type that canio.h declares.
template <class Function>
void bind(void* library, const char* name, Function* out, text* missing) {
    *out = reinterpret_cast<Function>(find_export(library, name));
    if (!*out) (*missing += missing->empty() ? "" : ", ") += name;
}
// Turns one name into both the string looked up and the member filled. It relies on locals called
// library and missing where it is used.
#define CANIO_INFO_BIND(api, name) bind(library, #name, &(api).name, &missing)

// Binds what the options need; false, with every missing export named, when
// any is missing.
bool bind_api(void* library, const text& path, const options& o, library_api* api) {
    text missing;
    CANIO_INFO_BIND(*api, canio_build_channel_list);
    CANIO_INFO_BIND(*api, canio_get_channel);
    CANIO_INFO_BIND(*api, canio_get_last_error);
    CANIO_INFO_BIND(*api, canio_deallocate);
    // Bound only on request, so a library without these exports can still list its channels.
    if (o.apps) {
        CANIO_INFO_BIND(*api, canio_build_app_info_list);
        CANIO_INFO_BIND(*api, canio_delete_app_info_list);
    }
    if (o.debug) CANIO_INFO_BIND(*api, canio_get_debug_strings);
    if (missing.empty()) return true;
    text message("canio-info: ");
    say((((message += path.view()) += " does not export ") += missing.view()) += '\n');
    return false;
}
#undef CANIO_INFO_BIND

void gather(const library_api& api, const options& o, report* r) {
    // A failure is only recorded here; the walk below runs in any case, and an empty table is
    // explained by main at the end.
    r->build_status = api.canio_build_channel_list();
    // Asked at once: the failure of the last open or request the build made.
    r->last_error = api.canio_get_last_error();
    for (int i = 0;; ++i) {
        const canio_channel_entry* e = api.canio_get_channel(i);
        if (!e) break;
        // The row keeps a copy of the entry and its table index. The copy must outlast
        // canio_deallocate below, and the index must stay right after select_channels has dropped
        // or reordered rows.
        r->channels.push({i, *e});
    }
    if (o.apps) {
        canio_app_info* apps = api.canio_build_app_info_list();
        for (const canio_app_info* a = apps; a; a = a->next) {
            app_row row{};
            const std::string_view name = field_text(a->name, sizeof a->name);
            std::memcpy(row.name, name.data(), name.size());
            row.name_size = name.size();
            // All applications share one entries list, and each row marks its slice of it. If the
            // first has 2 entries and the second 1, their first and count are 0, 2 and 2, 1.
            row.first = r->entries.size();
            for (const canio_app_entry* e = a->first; e; e = e->next) r->entries.push(*e);
            row.count = r->entries.size() - row.first;
            r->apps.push(row);
        }
        api.canio_delete_app_info_list(apps);
    }
    if (o.debug) {
        char* strings = r->debug_strings;
        if (api.canio_get_debug_strings(strings, sizeof r->debug_strings) == CANIO_OK)
            r->debug = field_text(strings, sizeof r->debug_strings);
    }
    // Comes last because the entries read above belong to the library.
    api.canio_deallocate();
}

// Keeps the rows the CHANNEL arguments name, in their order; false, with
// each one that names no channel printed, when any does not.
bool select_channels(const list<const char*>& wanted, report* r) {
    if (wanted.empty()) return true;
    list<channel_row> kept;
    bool all_found = true;
    for (const char* w : wanted) {
        const std::string_view name = w;
        if (name.empty()) {
            std::fputs("canio-info: an empty CHANNEL names no channel\n", stderr);
            all_found = false;
            continue;
        }
        // Fewer than 10 digits keeps the value at 999999999 or below, which fits an int; a longer
        // run of digits is looked up as a name.
        const bool is_index = name.find_first_not_of("0123456789") == std::string_view::npos && name.size() < 10;
        int index = 0;
        for (char c : is_index ? name : std::string_view()) index = index * 10 + (c - '0');
        // Points into r->channels, which stays unchanged until the swap at the end; the copies go
        // into the separate list kept.
        const channel_row* match = nullptr;
        for (const channel_row& c : r->channels) {
            if (is_index ? c.index == index : name == field_text(c.e.channel_name, sizeof c.e.channel_name)) {
                match = &c;
                break;
            }
        }
        if (!match) {
            text message("canio-info: no channel ");
            printable(name, &(message += is_index ? "at index " : "named "));
            (message += " (the table has ").number(r->channels.size()) += ")\n";
            say(message);
            all_found = false;
            continue;
        }
        bool kept_already = false;
        // A channel asked for twice, say once by index and once by name, gets one row, at the
        // place of its first mention.
        for (const channel_row& c : kept) kept_already = kept_already || c.index == match->index;
        if (!kept_already) kept.push(*match);
    }
    // Done even when some arguments matched nothing: the rows that were found are still printed,
    // and the false result only changes the exit status.
    r->channels.swap(kept);
    return all_found;
}

// What was asked and what answered, with the statuses named, and what the
// library looked at.
void explain_no_card(const text& path, const report& r) {
    // `path` is the file loaded, as --version names it.
    text message("canio-info: no card answered: the channel table of ");
    (message += path.view()) += " is empty\n";
    const struct {
        const char* call;
        canio_status status;
    } answers[] = {{"canio_build_channel_list", r.build_status}, {"canio_get_last_error", r.last_error}};
    for (const auto& a : answers) {
        (((message += "  ") += a.call) += ": ") += canio_status_name(a.status);
        (message += " (").signed_number(a.status) += "): ";
        (message += canio_status_text(a.status)) += '\n';
    }
    text looked_at;
    discovery_report(path.c_str(), &looked_at);
    each_line(looked_at.view(), [&](std::string_view line) { ((message += "  ") += line) += '\n'; });
    say(message);
}

// The exit status, once standard output is written out: a write that failed
// (a full disk, a closed pipe) is a message and exit 2.
int finish(int status) {
    // Both tests are needed: fflush reports a failure of what is still buffered, ferror one from
    // an earlier write that emptied a full buffer.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    text message("canio-info: cannot write the standard output: ");
    say((message += std::strerror(errno)) += '\n');
    return exit_usage;
}

}  // namespace
}  // namespace canio_info

int main(int argc, char** argv) {
    using namespace canio_info;
    options o;
    if (!parse(argc, argv, &o)) {
        std::fputs(CANIO_INFO_USAGE "Run canio-info --help for more.\n", stderr);
        return exit_usage;
    }
    if (o.help) {
        std::fputs(usage_text, stdout);
        return finish(exit_found);
    }
    // Printed before the search for the library, so the tool's own version appears even when no
    // library can be loaded.
    if (o.version) std::fputs("canio-info " CANIO_INFO_VERSION "\n", stdout);

    text path(o.library);
    if (path.empty()) {
        text tried;
        if (!default_library(argc > 0 ? argv[0] : nullptr, &path, &tried)) {
            text message("canio-info: no " CANIO_INFO_LIBRARY_FILE " found (looked for ");
            say((message += tried.view()) += "); name one with --library PATH\n");
            return exit_usage;
        }
    }
    text error;
    void* library = load_library(path.c_str(), &error);
    if (!library) {
        // A bare name is not a file here: the system's loader looked for it.
        text message("canio-info: cannot load ");
        message += path.view();
        if (is_bare_name(path.c_str()))
            message += " (a name without a directory, looked up on the loader's search path)";
        say(((message += ": ") += error.view()) += '\n');
        return exit_usage;
    }
    library_api api;
    if (!bind_api(library, path, o, &api)) return exit_usage;
    library_file file;
    // Asks which file the loaded export came from, as a bare name given to --library does not tell
    // where the loader found it. When there is no answer, the path that was asked for stands in.
    loaded_file(library, "canio_get_channel", &file.path);
    if (file.path.empty()) file.path += path.view();
    library_version(library, &file.version);
    if (o.version) {
        text line("library ");
        ((line += file.path.view()) += ", version ") += file.version.empty() ? "unknown" : file.version.c_str();
        (line += '\n').write(stdout);
        return finish(exit_found);
    }

    report r{};
    gather(api, o, &r);
    // Taken before the selection, which can empty the list by itself: a mistyped CHANNEL must not
    // be explained as a machine without cards.
    const bool table_empty = r.channels.empty();
    const bool all_found = select_channels(o.channels, &r);
    if (o.json)
        print_json(file, r, o.apps, o.debug);
    else
        print_table(r, o.apps, o.debug);
    // Comes after the printing, so --json yields its object for an empty table too.
    if (table_empty) {
        explain_no_card(file.path, r);
        return finish(exit_no_card);
    }
    return finish(all_found ? exit_found : exit_no_card);
}
