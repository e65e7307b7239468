#include "autoinstall/answer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <toml++/toml.h>

#include "sys/text.h"

namespace autoinstall {

std::string default_timezone() { return "Europe/Istanbul"; }
std::string default_locale() { return "tr_TR.UTF-8"; }
std::string default_keyboard() { return "tr"; }
std::string default_source() { return "/run/livecd/squashfs-root/"; }
std::string default_mount() { return "/mnt"; }
std::string default_hostname() { return "vornalinux"; }

namespace {

// An answer file is a few hundred bytes; the limit keeps a wrong path (a device, a huge log)
// from filling the memory before the parser could refuse it.
constexpr std::size_t kMaxAnswerFileBytes = 1 << 20;

struct ReadError {
    std::string message;
    toml::source_position where{};
};

// The kind of a value, never the value itself: a password typed in the wrong place must not
// come back on the console.
std::string kind(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "floating point";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        default: return "datetime";
    }
}

struct Field {
    const char* key;
    std::string* target;
    bool required;
};

void read_text(const toml::node& n, const Field& f) {
    if (!n.is_string())
        throw ReadError{std::string("invalid type for `") + f.key + "`: " + kind(n) + ", expected a string",
                        n.source().begin};
    *f.target = *n.value<std::string>();
}

void read_record(const toml::table& root, const char* key, const char* record, std::vector<Field> fields,
                 std::size_t required_count) {
    const toml::node* n = root.get(key);
    if (!n) throw ReadError{std::string("missing field `") + key + "`"};
    if (n->is_array()) {
        const auto& arr = *n->as_array();
        if (arr.size() < required_count)
            throw ReadError{"invalid length " + std::to_string(arr.size()) + ", expected struct " + record + " with " +
                                std::to_string(fields.size()) + " elements",
                            n->source().begin};
        for (std::size_t i = 0; i < arr.size() && i < fields.size(); ++i) read_text(arr[i], fields[i]);
        return;
    }
    if (n->is_date_time() || n->is_date() || n->is_time()) {
        // A date-time reads as a table holding none of the record's keys.
        throw ReadError{std::string("missing field `") + fields[0].key + "`", n->source().begin};
    }
    if (!n->is_table())
        throw ReadError{std::string("invalid type for `") + key + "`: " + kind(*n) + ", expected struct " + record,
                        n->source().begin};
    const auto& t = *n->as_table();
    for (const auto& f : fields) {
        const toml::node* v = t.get(f.key);
        if (!v) {
            if (f.required) throw ReadError{std::string("missing field `") + f.key + "`", n->source().begin};
            continue;
        }
        read_text(*v, f);
    }
}

// The reader's message up to where it quotes the text it stumbled on ("..., saw 'x'", an
// unknown escape sequence): that text may be part of a value, the password's included.
std::string without_quoted_input(std::string message) {
    for (const char* quote : {", saw ", " saw ", "unknown escape sequence"}) {
        const auto at = message.find(quote);
        if (at == std::string::npos) continue;
        const bool keep_phrase = quote[0] == 'u';
        message.erase(keep_phrase ? at + std::string_view(quote).size() : at);
    }
    return message;
}

std::string position(const toml::source_position& p) {
    if (!p.line) return "";
    return "TOML parse error at line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + "\n";
}

}  // namespace

std::expected<AnswerFile, std::string> parse(const std::string& text) {
    AnswerFile a;
    try {
        toml::table root = toml::parse(text);
        try {
            read_record(root, "install", "InstallConfig",
                        {{"disk", &a.install.disk, true},
                         {"timezone", &a.install.timezone, false},
                         {"locale", &a.install.locale, false},
                         {"keyboard", &a.install.keyboard, false},
                         {"keyboard_variant", &a.install.keyboard_variant, false},
                         {"source", &a.install.source, false},
                         {"mount", &a.install.mount, false}},
                        1);
            read_record(root, "user", "UserConfig",
                        {{"username", &a.user.username, true},
                         {"password", &a.user.password, true},
                         {"hostname", &a.user.hostname, false}},
                        2);
        } catch (const ReadError& e) {
            return std::unexpected("Answer file ayrıştırılamadı: " + position(e.where) + e.message);
        }
    } catch (const toml::parse_error& e) {
        // The reader's message goes without the text it quotes; on a line that names the
        // password even the rest could tell something of it, so none of it is passed on there.
        std::string message = without_quoted_input(std::string(e.description()));
        auto lines = sys::split_lines(text);
        auto line = e.source().begin.line;
        if (line >= 1 && line <= lines.size() && sys::contains(lines[line - 1], "password"))
            message = "the value on this line could not be read";
        return std::unexpected("Answer file ayrıştırılamadı: " + position(e.source().begin) + message);
    }
    return a;
}

std::expected<AnswerFile, std::string> load(const std::string& path) {
    auto fail = [&](const std::string& why) {
        return std::unexpected("Answer file okunamadı '" + sys::escape_control(path) + "': " + why);
    };
    // Opened without waiting, so that a FIFO with no writer is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_size > static_cast<off_t>(kMaxAnswerFileBytes)) return fail("larger than 1 MiB");
    // Read to the end, but never more than the limit: a file may grow while it is read.
    std::string text;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxAnswerFileBytes) return fail("larger than 1 MiB");
    }
    if (!sys::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    return parse(text);
}

}  // namespace autoinstall
