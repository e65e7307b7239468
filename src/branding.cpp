/*
 * Finds and parses the branding TOML for a language, falling back to built-in defaults, and turns
 * image paths into URIs. load_for_lang tries the candidate files in order; a file that is refused,
 * unreadable or malformed is passed over, and the first that parses supplies the whole result,
 * with no merging between files. Inside parse, from_table starts from a default BrandingConfig and
 * overwrites only what the text contains. Schema errors travel as exceptions up to parse, which
 * turns them, like syntax errors, into a message showing the line concerned.
 */
#include "branding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <toml++/toml.h>

#include "sys/text.h"

std::string default_title() { return "MOLVAR Installation Tool"; }
std::string default_subtitle() { return "VorNa GNU/LINUX"; }
std::string default_logo_dark() { return "assets/vorna-logo-dark.png"; }
std::string default_logo_light() { return "assets/vorna-logo-light.png"; }
std::string default_primary() { return "#1a73e8"; }
std::string default_accent() { return "#34a853"; }
std::string default_background() { return "#181824"; }
std::string default_text() { return "#e2e8f0"; }
// Lives in the global namespace and is separate from autoinstall::default_hostname, which returns
// another name.
std::string default_hostname() { return "vorna-oem"; }

namespace branding {

namespace {

// A schema error, carrying the position of the value it is about.
struct SchemaError {
    std::string message;
    // A begin line of 0 means that the position is unknown; format_error then prints the message
    // alone.
    toml::source_region where;
};

// Each dereference of value() relies on its case label having settled the node's type.
std::string describe(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string \"" + std::string(*n.value<std::string_view>()) + "\"";
        case toml::node_type::integer: return "integer `" + std::to_string(*n.value<int64_t>()) + "`";
        case toml::node_type::floating_point: {
            std::ostringstream s;
            s << *n.value<double>();
            return "floating point `" + s.str() + "`";
        }
        case toml::node_type::boolean: return std::string("boolean `") + (*n.value<bool>() ? "true" : "false") + "`";
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "datetime";
        default: return "value";
    }
}

// Throws in all cases, which is why the readers below can dereference the value straight after
// their type check.
[[noreturn]] void wrong_type(const toml::node& n, const std::string& expected) {
    throw SchemaError{"invalid type: " + describe(n) + ", expected " + expected, n.source()};
}

// An absent section gives nullptr, and the caller then keeps the defaults for it. A key that is
// present but not a table is an error.
const toml::table* section(const toml::table& t, const char* key, const char* record) {
    const toml::node* n = t.get(key);
    if (!n) return nullptr;
    if (!n->is_table()) wrong_type(*n, std::string("struct ") + record);
    return n->as_table();
}

// A missing key leaves out untouched, so the caller's default survives; read_bool and read_u64
// follow the same rule. An empty string in the file does replace the default.
void read_string(const toml::table& t, const char* key, std::string& out) {
    if (const toml::node* n = t.get(key)) {
        if (!n->is_string()) wrong_type(*n, "a string");
        out = *n->value<std::string>();
    }
}

void read_bool(const toml::table& t, const char* key, bool& out) {
    if (const toml::node* n = t.get(key)) {
        if (!n->is_boolean()) wrong_type(*n, "a boolean");
        out = *n->value<bool>();
    }
}

void read_u64(const toml::table& t, const char* key, std::uint64_t& out) {
    if (const toml::node* n = t.get(key)) {
        if (!n->is_integer()) wrong_type(*n, "u64");
        auto v = *n->value<int64_t>();
        // TOML integers are signed, so a negative one has to be refused before the cast: -1 would
        // otherwise become 18446744073709551615.
        if (v < 0) throw SchemaError{"invalid value: integer `" + std::to_string(v) + "`, expected u64", n->source()};
        out = static_cast<std::uint64_t>(v);
    }
}

SlideItem read_slide(const toml::node& n, const toml::source_region& parent) {
    SlideItem item;
    if (n.is_array()) {
        // A slide written as an array of values, in field order.
        const auto& arr = *n.as_array();
        // The first three values are required and the fourth, desktop, is optional, so three are
        // enough although the record has four fields. Values after the fourth are ignored.
        if (arr.size() < 3)
            throw SchemaError{"invalid length " + std::to_string(arr.size()) + ", expected struct SlideItem with 4 elements",
                              n.source()};
        std::string* fields[] = {&item.icon, &item.title, &item.description, &item.desktop};
        for (std::size_t i = 0; i < arr.size() && i < 4; ++i) {
            if (!arr[i].is_string()) wrong_type(arr[i], "a string");
            *fields[i] = *arr[i].value<std::string>();
        }
        return item;
    }
    if (!n.is_table()) wrong_type(n, "struct SlideItem");
    const auto& t = *n.as_table();
    // Required keys are checked here because read_string accepts a missing key silently. If the
    // slide has no position of its own, the error points at the enclosing array.
    for (const char* required : {"icon", "title", "description"})
        if (!t.get(required)) throw SchemaError{std::string("missing field `") + required + "`", n.source().begin.line ? n.source() : parent};
    read_string(t, "icon", item.icon);
    read_string(t, "title", item.title);
    read_string(t, "description", item.description);
    read_string(t, "desktop", item.desktop);
    return item;
}

BrandingConfig from_table(const toml::table& root) {
    BrandingConfig c;
    if (const auto* g = section(root, "general", "GeneralConfig")) {
        read_string(*g, "title", c.general.title);
        read_string(*g, "subtitle", c.general.subtitle);
        read_string(*g, "logo_dark", c.general.logo_dark);
        read_string(*g, "logo_light", c.general.logo_light);
    }
    if (const auto* s = section(root, "slides", "SlidesConfig")) {
        // Set before reading, so a slides section without interval_secs gets 6. When the section
        // is absent, the value BrandingConfig starts with stays.
        c.slides.interval_secs = 6;
        read_u64(*s, "interval_secs", c.slides.interval_secs);
        if (const toml::node* icons = s->get("icons")) {
            if (!icons->is_table()) wrong_type(*icons, "a map");
            for (const auto& [k, v] : *icons->as_table()) {
                if (!v.is_string()) wrong_type(v, "a string");
                c.slides.icons[std::string(k.str())] = *v.value<std::string>();
            }
        }
        if (const toml::node* items = s->get("items")) {
            if (!items->is_array()) wrong_type(*items, "a sequence");
            for (const auto& entry : *items->as_array()) c.slides.items.push_back(read_slide(entry, items->source()));
        }
    }
    if (const auto* t = section(root, "theme", "ThemeConfig")) {
        read_string(*t, "primary", c.theme.primary);
        read_string(*t, "accent", c.theme.accent);
        read_string(*t, "background", c.theme.background);
        read_string(*t, "text", c.theme.text);
    }
    if (const auto* o = section(root, "oem", "OemConfig")) {
        // As with the interval, this default applies only when an oem section exists, and a
        // default_hostname in the file replaces it further down.
        c.oem.default_hostname = default_hostname();
        read_bool(*o, "enabled", c.oem.enabled);
        if (const toml::node* steps = o->get("skip_steps")) {
            if (!steps->is_array()) wrong_type(*steps, "a sequence");
            for (const auto& v : *steps->as_array()) {
                if (!v.is_string()) wrong_type(v, "a string");
                c.oem.skip_steps.push_back(*v.value<std::string>());
            }
        }
        read_string(*o, "default_username", c.oem.default_username);
        read_string(*o, "default_hostname", c.oem.default_hostname);
        read_string(*o, "default_password", c.oem.default_password);
    }
    return c;
}

// "TOML parse error at line L, column C", the line framed by a gutter with a marker, the message.
std::string format_error(const std::string& text, const toml::source_region& where, const std::string& message) {
    std::string out;
    if (where.begin.line > 0) {
        auto lines = sys::split_lines(text);
        // Columns count from 1. A column of 0 is raised to 1, since column - 1 below is unsigned
        // and would wrap into an enormous run of spaces.
        std::size_t line = where.begin.line, column = where.begin.column ? where.begin.column : 1;
        std::string number = std::to_string(line);
        std::string pad(number.size(), ' ');
        out += "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
        out += pad + " |\n";
        // An error at the end of the text can lie past the last split line; an empty line is shown
        // then.
        out += number + " | " + (line <= lines.size() ? lines[line - 1] : std::string()) + "\n";
        // A region from column 9 to 14 on one line gets five markers. One that spans several
        // lines, or has no width, gets a single marker at its start.
        std::size_t width = 1;
        if (where.end.line == where.begin.line && where.end.column > where.begin.column)
            width = where.end.column - where.begin.column;
        out += pad + " | " + std::string(column - 1, ' ') + std::string(width, '^') + "\n";
    }
    out += message + "\n";
    return out;
}

}  // namespace

std::vector<std::string> candidate_paths(const std::string& lang) {
    // The order is the priority: files for the language come before the general ones, and within
    // each group /etc precedes /usr/share and the working directory.
    return {"/etc/molvar/branding_" + lang + ".toml", "/usr/share/molvar/branding_" + lang + ".toml",
            "branding_" + lang + ".toml",             "/etc/molvar/branding.toml",
            "/usr/share/molvar/branding.toml",       "branding.toml"};
}

ParseResult parse(const std::string& text) {
    ParseResult r;
    try {
        toml::table root = toml::parse(text);
        try {
            // from_table may throw halfway, but the assignment happens only after it returns, so a
            // failed parse leaves no partly filled config in r.
            r.config = from_table(root);
            r.ok = true;
        } catch (const SchemaError& e) {
            r.error = format_error(text, e.where, e.message);
        }
    } catch (const toml::parse_error& e) {
        r.error = format_error(text, e.source(), std::string(e.description()));
    }
    return r;
}

bool file_is_trusted(const std::string& path, std::string& why) {
    struct stat st {};
    // why stays untouched here, and the caller prints nothing for an empty reason; the refusals
    // below do set it and are reported.
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        why = "not owned by root or by the running user; skipped";
        return false;
    }
    // One of the two bits is enough for refusal: mode 0664 is turned down, 0644 passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = "writable by group or others; skipped";
        return false;
    }
    return true;
}

}  // namespace branding

BrandingConfig BrandingConfig::load_for_lang(const std::string& lang) {
    for (const auto& path : branding::candidate_paths(lang)) {
        struct stat st {};
        // stat follows symbolic links, so a link is judged by its target. Absent files are normal
        // here and are skipped without a message.
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        std::string why;
        if (!branding::file_is_trusted(path, why)) {
            if (!why.empty()) std::cerr << "[branding] " << path << ": " << why << "\n";
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream buf;
        // Inserting nothing sets the fail bit of buf, not of in, so an empty file does not count
        // as a read error in the next check.
        buf << in.rdbuf();
        if (in.bad()) continue;
        std::string text = buf.str();
        if (!sys::is_valid_utf8(text)) continue;
        auto parsed = branding::parse(text);
        if (parsed.ok) return parsed.config;
        std::cerr << "[branding] " << path << ": " << parsed.error << "\n";
    }
    // Reached when no candidate could be used.
    return BrandingConfig{};
}

std::string path_to_file_uri(const std::string& path) {
    if (path.size() >= 7 && path.compare(0, 7, "file://") == 0) return path;
    // The four letters cover both http and https addresses, which are passed through unchanged.
    if (path.size() >= 4 && path.compare(0, 4, "http") == 0) return path;
    if (!path.empty() && path[0] == '/') return "file://" + path;
    char buf[4096];
    // Without a known working directory the relative path is kept as it is behind the scheme.
    if (!::getcwd(buf, sizeof buf)) return "file://" + path;
    std::string dir = buf;
    if (dir.empty() || dir.back() != '/') dir += '/';
    return "file://" + dir + path;
}

std::map<std::string, std::string> slide_icon_uris(const std::map<std::string, std::string>& icons) {
    std::map<std::string, std::string> out;
    // The icon names stay as keys; only the paths are converted.
    for (const auto& [name, path] : icons) out[name] = path_to_file_uri(path);
    return out;
}
