#include "autoinstall/answer_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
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

struct ReadError {
    std::string message;
    toml::source_position where{};
};

std::string describe(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string \"" + std::string(*n.value<std::string_view>()) + "\"";
        case toml::node_type::integer: return "integer `" + std::to_string(*n.value<int64_t>()) + "`";
        case toml::node_type::floating_point: return "floating point";
        case toml::node_type::boolean: return std::string("boolean `") + (*n.value<bool>() ? "true" : "false") + "`";
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        default: return "datetime";
    }
}

struct Field {
    const char* key;
    std::string* target;
    bool required;
    bool secret;
};

// Reads a value into a text field; the password's value is never described.
void read_text(const toml::node& n, const Field& f) {
    if (!n.is_string()) {
        if (f.secret)
            throw ReadError{std::string("invalid type for `") + f.key + "`, expected a string", n.source().begin};
        throw ReadError{"invalid type: " + describe(n) + ", expected a string", n.source().begin};
    }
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
        throw ReadError{"invalid type: " + describe(*n) + ", expected struct " + record, n->source().begin};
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
                        {{"disk", &a.install.disk, true, false},
                         {"timezone", &a.install.timezone, false, false},
                         {"locale", &a.install.locale, false, false},
                         {"keyboard", &a.install.keyboard, false, false},
                         {"keyboard_variant", &a.install.keyboard_variant, false, false},
                         {"source", &a.install.source, false, false},
                         {"mount", &a.install.mount, false, false}},
                        1);
            read_record(root, "user", "UserConfig",
                        {{"username", &a.user.username, true, false},
                         {"password", &a.user.password, true, true},
                         {"hostname", &a.user.hostname, false, false}},
                        2);
        } catch (const ReadError& e) {
            return std::unexpected("Answer file ayrıştırılamadı: " + position(e.where) + e.message);
        }
    } catch (const toml::parse_error& e) {
        // The reader's message may quote the text it stumbled on; on a line that names the
        // password that text could be the password itself, so it is not passed on there.
        std::string message(e.description());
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
        return std::unexpected("Answer file okunamadı '" + path + "': " + why);
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno ? errno : EACCES));
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return fail(std::strerror(EIO));
    std::string text = buf.str();
    if (!sys::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    return parse(text);
}

}  // namespace autoinstall
