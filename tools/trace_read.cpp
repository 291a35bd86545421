// canio-trace's reading loop: the file line by line (followed as it grows
// with --follow) into the trace reader, gathered into export calls with
// their op lines, and each shown as the options ask.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canio_trace.h"

namespace canio_trace {

namespace {

using canio::replay::line_kind;
using canio::trace::json_node;
using canio::trace::json_tree;
using canio::trace::op;
using canio::trace::op_kind;

// ---- output

class printer {
public:
    printer(const options& o, timeline* t) : o_(o), timeline_(t) {}

    void session(const canio::replay::session_line& s, const std::string& line) {
        if (timeline_) return timeline_->session(s, line);
        if (o_.check) return;
        if (o_.json) {
            std::printf("%s\n", line.c_str());
        } else {
            std::printf("session: %s, library %s, pid %llu, started %s\n", printable(s.system.view()).c_str(),
                        printable(s.library.view()).c_str(), static_cast<unsigned long long>(s.pid),
                        printable(s.started.view()).c_str());
            std::printf("%-12s  %-8s  %s\n", "time", "thread", "export / operation -> result");
        }
        flush();
    }

    void show(const unit& u) {
        std::vector<std::size_t> chosen;
        if (!choose(o_, u, &chosen)) return;
        shown_ = true;
        if (timeline_) return timeline_->unit(u, chosen);
        if (o_.check) return;
        if (o_.json) {
            if (u.is_export) std::printf("%s\n", u.call_line.c_str());
            for (const std::string& l : u.op_lines) std::printf("%s\n", l.c_str());
        } else {
            if (u.is_export) {
                char time[32];
                std::snprintf(time, sizeof time, "%llu.%06llu",
                              static_cast<unsigned long long>(u.call.start_us / 1000000),
                              static_cast<unsigned long long>(u.call.start_us % 1000000));
                std::printf("%-12s  %-8llu  %s -> %s\n", time, static_cast<unsigned long long>(u.call.thread),
                            call_text(u).c_str(), result_text(u).c_str());
            }
            for (std::size_t i : chosen)
                std::printf("%-12s  %-8s  %s%s\n", "", "", u.is_export ? "  " : "",
                            op_text(u.ops[i], u.fields[i], u.injected[i], o_.all).c_str());
        }
        flush();
    }

    void lost(std::uint64_t lines, const std::string& line) {
        if (timeline_) return timeline_->lost(lines, line);
        if (o_.check) return;
        if (o_.json)
            std::printf("%s\n", line.c_str());
        else
            std::printf("(the tracer lost %llu lines here: it ran short of memory)\n",
                        static_cast<unsigned long long>(lines));
        flush();
    }

    // A line cut short, read as lost: named once, and never shown as JSON.
    void torn(std::uint64_t line) {
        if (timeline_) return;
        std::fprintf(o_.json ? stderr : stdout, "%s:%llu: a line cut short (its writer ended or its disk filled): taken as lost\n",
                     o_.file.c_str(), static_cast<unsigned long long>(line));
        flush();
    }

    // --check: a request line whose name or fields disagree with its bytes.
    void disagrees(std::uint64_t line, const std::string& why) {
        ++disagreeing_;
        std::printf("%s:%llu: %s\n", o_.file.c_str(), static_cast<unsigned long long>(line), why.c_str());
        flush();
    }

    bool shown() const { return shown_; }
    std::uint64_t disagreeing() const { return disagreeing_; }
    // A write of the standard output failed: reading on is of no use.
    bool broken() const { return broken_; }

private:
    void flush() {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) broken_ = true;
    }

    const options& o_;
    timeline* timeline_;
    bool shown_ = false, broken_ = false;
    std::uint64_t disagreeing_ = 0;
};

// Feeds lines to the reader and gathers them into units for the printer.
class feeder {
public:
    feeder(const options& o, printer* p) : o_(&o), p_(p) {}

    bool line(std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::size_t size = text.size();
        text.push_back('\0');  // the byte the reader may overwrite
        // The line is parsed in place: the printer gets the text as read.
        std::string as_read = text.substr(0, size);
        const bool starts_unit = !pending_;
        if (starts_unit) u_ = std::make_unique<unit>();
        if (!reader_.next(text.data(), size, u_->store)) return false;
        const json_tree& tree = reader_.tree();
        switch (reader_.kind()) {
        case line_kind::session:
            p_->session(reader_.last_session(), as_read);
            pending_ = false;
            break;
        case line_kind::lost:
            if (reader_.torn())
                p_->torn(reader_.line());
            else
                p_->lost(reader_.last_lost(), as_read);
            pending_ = false;
            break;
        case line_kind::unknown: break;
        case line_kind::export_call: {
            kept_ = 0;
            u_->is_export = true;
            u_->call = reader_.last_export();
            u_->call_line_number = reader_.line();
            u_->call_line = std::move(as_read);
            const json_node* args = tree.member(tree.root(), key::args);
            u_->has_args = args && args->kind == json_node::object;
            if (u_->has_args) u_->args = arguments(tree, *args);
            u_->call_failed = export_failed(u_->call, tree, u_->has_args ? args : nullptr, false);
            u_->failed_or_all = u_->call_failed || (o_->all && export_failed(u_->call, tree, u_->has_args ? args : nullptr, true));
            left_ = u_->call.ops;
            pending_ = left_ > 0;
            if (left_ == 0) p_->show(*u_);
            break;
        }
        case line_kind::op: {
            if (!reader_.op_in_export()) {
                kept_ = 0;
                left_ = 1;
            }
            // A call's lines are held until its last one: as many as replay
            // keeps of a whole session at most.
            kept_ += size;
            if (kept_ > canio::trace::max_recording) {
                error_ = "line " + std::to_string(reader_.line()) + ": the export on line " +
                         std::to_string(u_->call_line_number) + " has more op lines than canio-trace holds (" +
                         std::to_string(canio::trace::max_recording >> 20) + " MiB)";
                return false;
            }
            const op& o = reader_.last_op();
            if (o_->check && o.kind == op_kind::request) {
                const std::string why = check_request(o, tree, reader_.last_session().version);
                if (!why.empty()) p_->disagrees(reader_.line(), why);
            }
            const json_node* injected = tree.member(tree.root(), key::injected);
            u_->ops.push_back(o);
            u_->op_lines.push_back(std::move(as_read));
            u_->fields.push_back(o.kind == op_kind::request && !o_->check ? request_fields(tree, o, o_->all) : "");
            if (u_->is_export && !o_->check && !o_->json) output_values(tree, o, o_->all, &u_->outputs);
            u_->injected.push_back(injected && injected->kind == json_node::boolean && injected->truth);
            pending_ = --left_ > 0;
            if (left_ == 0) p_->show(*u_);
            break;
        }
        }
        return true;
    }
    bool end() { return reader_.end(); }
    std::string error() const { return error_.empty() ? std::string(reader_.error()) : error_; }

private:
    const options* o_;
    printer* p_;
    canio::replay::line_reader reader_;
    std::unique_ptr<unit> u_;
    bool pending_ = false;
    std::uint32_t left_ = 0;
    std::size_t kept_ = 0;
    std::string error_;
};

namespace os = canio::platform::os;

// How read_all ended: at the end of the file, on a broken line (the feeder
// says where), on a file that could not be opened or read (said here), or
// on a failed write of the standard output.
enum class read_end { whole, broken, unreadable, output_failed };

void say(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "canio-trace: %s: %s\n", file.c_str(), what.c_str());
}

std::string text_of(const os::refusal& why) {
    char text[512];
    os::describe(why, text, sizeof text);
    return text;
}

// Reads the file line by line into the feeder. A line longer than the
// reader takes goes to it as soon as it is that long, so that an endless
// input without line breaks (/dev/zero) stops there. With --follow it keeps
// reading at the end as tail -F does: it waits for a file that is not there
// yet (or has gone), and reads a file that was truncated, or the other file
// the name names once it was replaced, from its start as a new trace. The
// standard input ("-") has no name to follow: it is read on at its end
// when it is a file, and to its end when it is a pipe.
read_end read_all(const options& o, printer* out, feeder* in) {
    constexpr unsigned poll_interval_ms = 200;
    const bool standard_input = o.file == "-";
    const char* name = o.file.c_str();
    os::refusal why;
    os::file f = standard_input ? os::standard_input() : os::open_read(name, false, &why);
    if (f == os::no_file) {
        if (!o.follow || standard_input) {
            std::fprintf(stderr, "canio-trace: cannot open %s: %s\n", name, text_of(why).c_str());
            return read_end::unreadable;
        }
        say(o.file, text_of(why) + "; waiting for it");
    }
    os::file_identity id;
    if (f != os::no_file && !os::identify(f, &id)) id = {};
    std::uint64_t offset = 0;
    std::string line;
    // Opens the name again and starts a new trace there: only a regular
    // file, looked at without waiting (a FIFO put in its place would block
    // the open for good); what is refused is said once and waited past.
    bool refused = false;
    os::file_identity refused_id;
    const auto reopen = [&](const char* what) {
        if (f != os::no_file) os::close(f);
        say(o.file, what);
        f = os::open_read(name, true, &why);
        refused = f == os::no_file && os::identify(name, &refused_id);
        if (refused) say(o.file, text_of(why) + "; waiting for a regular file");
        if (f != os::no_file && !os::identify(f, &id)) id = {};
        *in = feeder(o, out);
        line.clear();
        offset = 0;
    };
    char piece[4096];
    for (;;) {
        if (f != os::no_file) {
            std::uint32_t error = 0;
            const std::int64_t n = os::read(f, piece, sizeof piece, &error);
            if (n < 0) {
                say(o.file, text_of({"read error", error}));
                os::close(f);
                return read_end::unreadable;
            }
            offset += static_cast<std::uint64_t>(n);
            for (std::string_view rest(piece, static_cast<std::size_t>(n)); !rest.empty();) {
                const std::size_t end = rest.find('\n');
                const bool whole = end != std::string_view::npos;
                line.append(rest.substr(0, whole ? end : rest.size()));
                rest.remove_prefix(whole ? end + 1 : rest.size());
                // A part of a line is kept up to the reader's limit and a "\r".
                if (!whole && line.size() <= canio::trace::max_line + 1) break;
                if (!in->line(std::move(line))) {
                    os::close(f);
                    return read_end::broken;
                }
                if (out->broken()) {
                    os::close(f);
                    return read_end::output_failed;
                }
                line.clear();
            }
            if (n > 0) continue;
        }
        if (!o.follow || (standard_input && !id.regular)) break;
        pause_ms(poll_interval_ms);
        if (standard_input) continue;
        // What the name names now: nothing, the same file shorter than what
        // was read of it, or another file. A pipe or device is read on.
        os::file_identity now;
        const bool there = os::identify(name, &now);
        if (f == os::no_file) {
            if (there && !(refused && now.device == refused_id.device && now.index == refused_id.index))
                reopen("has appeared; following it");
        } else if (!id.regular) {
            continue;
        } else if (!there) {
            say(o.file, "has gone; waiting for it to come back");
            os::close(f);
            f = os::no_file;
        } else if (now.device != id.device || now.index != id.index) {
            reopen("has been replaced; following the new file");
        } else if (now.size < offset) {
            reopen("file truncated; reading it from the start");
        }
    }
    os::close(f);
    // A last line without its line break: the host may still be writing it.
    if (!line.empty() && !in->line(std::move(line))) return read_end::broken;
    if (out->broken()) return read_end::output_failed;
    return in->end() ? read_end::whole : read_end::broken;
}

}  // namespace

int show_trace(const options& o) {
    std::unique_ptr<timeline> events;
    if (!o.trace_event.empty()) {
        events = std::make_unique<timeline>(o.trace_event);
        if (!events->open()) {
            std::fprintf(stderr, "canio-trace: --trace-event: cannot write %s.partial: %s\n", o.trace_event.c_str(),
                         std::strerror(errno));
            return exit_usage;
        }
    }
    printer out(o, events.get());
    feeder in(o, &out);
    const read_end end = read_all(o, &out, &in);
    if (end == read_end::unreadable) return exit_usage;
    if (end == read_end::output_failed) return finish(exit_usage);
    if (end == read_end::broken) {
        std::fprintf(stderr, "canio-trace: %s:%s\n", o.file.c_str(), in.error().substr(5).c_str());
        return finish(exit_usage);
    }
    if (events) {
        const std::string failed = events->commit();
        if (!failed.empty()) {
            std::fprintf(stderr, "canio-trace: --trace-event: %s\n", failed.c_str());
            return exit_usage;
        }
        return finish(out.shown() ? exit_found : exit_nothing);
    }
    if (o.check) {
        if (out.disagreeing() == 0) {
            std::printf("%s: a valid trace\n", o.file.c_str());
            return finish(exit_found);
        }
        std::printf("%s: a valid trace, but %llu request lines disagree with their bytes\n", o.file.c_str(),
                    static_cast<unsigned long long>(out.disagreeing()));
        return finish(exit_nothing);
    }
    return finish(out.shown() ? exit_found : exit_nothing);
}

os::file open_input(const std::string& name) {
    if (name == "-") return os::standard_input();
    os::refusal why;
    const os::file f = os::open_read(name.c_str(), false, &why);
    if (f == os::no_file) std::fprintf(stderr, "canio-trace: cannot open %s: %s\n", name.c_str(), text_of(why).c_str());
    return f;
}

int finish(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "canio-trace: cannot write the standard output: %s\n", std::strerror(errno));
    return exit_usage;
}

}  // namespace canio_trace
