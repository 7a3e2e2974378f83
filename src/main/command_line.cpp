/*
 * Turns the argument list into an options record, and a preview into the JSON text printed for it.
 * One table drives both the parser and the usage text: a row ties an option name to the member it
 * fills, so a new row is recognised and documented together. Parsing ends at the first help
 * request or error, and the values read so far are then dropped. The JSON side builds ordered
 * objects and passes them through one writer, which replaces invalid UTF-8 instead of throwing.
 */
#include "main/command_line.h"

#include <nlohmann/json.hpp>

#include <array>

#include "base/strings.h"

namespace app {
namespace {

struct optionSpec {
    const char* name;
    std::string options::*field;
    const char* help;
};

const std::array<optionSpec, 2> optionSpecs{{
    {"collect", &options::collect, "只读收集 Axure Preview 资源并输出统计"},
    {"inspect", &options::inspect, "只读检查 Axure Preview 地址并输出 JSON"},
}};

parsedArguments failed(std::string line) { return {parsedArguments::outcome::error, {}, std::move(line)}; }

}  // namespace

parsedArguments parseArguments(const std::vector<std::string>& args) {
    parsedArguments result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg == "--") break;
        std::string_view name(arg);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        if (name.empty() || name[0] == '-' || name[0] == '=') return failed("选项格式错误：" + arg);

        std::optional<std::string> value;
        // Splits at the first equals sign, so -inspect=a=b gives the name inspect and the value
        // a=b, and -inspect= gives an empty value that counts as present.
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
        }
        if (name == "h" || name == "help") return {parsedArguments::outcome::help, {}, ""};
        const optionSpec* spec = nullptr;
        for (const auto& s : optionSpecs) {
            if (name == s.name) spec = &s;
        }
        if (spec == nullptr) return failed("未知选项：-" + std::string(name));
        if (!value) {
            if (i + 1 >= args.size()) return failed("选项缺少值：-" + std::string(name));
            // Takes the next argument as it stands, even one that begins with a dash; the
            // increment keeps the loop from reading it as an option.
            value = args[++i];
        }
        // A repeated option overwrites the earlier value.
        result.values.*(spec->field) = std::move(*value);
    }
    return result;
}

std::string usage() {
    std::string text = "用法：tessradrop [选项]\n";
    for (const auto& s : optionSpecs) text += std::string("  -") + s.name + " 地址\n    \t" + s.help + "\n";
    return text;
}

namespace {

nlohmann::ordered_json previewObject(const axure::Preview& preview) {
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const auto& page : preview.Pages) pages.push_back({{"name", page.Name}, {"path", page.Path}});
    nlohmann::ordered_json json;
    json["root"] = preview.Root;
    json["fileName"] = preview.FileName;
    json["pages"] = std::move(pages);
    // The two name keys are left out when empty, not written as empty strings.
    if (!preview.NameSource.empty()) json["nameSource"] = preview.NameSource;
    if (!preview.NameWarning.empty()) json["nameWarning"] = preview.NameWarning;
    return json;
}

// Compact JSON; "<", ">" and "&" occur only inside strings, where their escapes mean the same.
std::string write(const nlohmann::ordered_json& json) {
    std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text = base::replaceAll(text, "<", "\\u003c");
    text = base::replaceAll(text, ">", "\\u003e");
    return base::replaceAll(text, "&", "\\u0026");
}

}  // namespace

std::string previewJson(const axure::Preview& preview) { return write(previewObject(preview)); }

std::string collectJson(std::uint64_t bytes, std::size_t fileCount, const axure::Preview& preview) {
    nlohmann::ordered_json json;
    json["bytes"] = bytes;
    json["fileCount"] = fileCount;
    json["preview"] = previewObject(preview);
    return write(json);
}

}  // namespace app
