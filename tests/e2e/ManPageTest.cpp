// The manual page against the program: every command has its section, and each section
// names exactly the options that the command's --help lists, so neither can drift.
#include "LumorProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using OptionSet = std::set<std::string>;

std::string ManPagePath()
{
    return (fs::path(LUMOR_SOURCE_DIR) / "docs/lumor.1").string();
}

// Option names in a piece of text: "--name" and the one-letter "-o".
OptionSet OptionNames(const std::string& text)
{
    OptionSet names;
    static const std::regex option(R"((^|[\s,|\[])(--?[a-zA-Z][a-zA-Z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        names.insert((*it)[2]);
    return names;
}

// The options of each command section (.SS) under COMMANDS, read from the tag lines of
// its .TP paragraphs. roff writes a hyphen as "\-".
std::map<std::string, OptionSet> ManPageOptions(const std::string& page)
{
    std::map<std::string, OptionSet> sections;
    std::istringstream lines(page);
    std::string line;
    std::string command;
    bool inCommands = false;
    bool tagNext = false;
    while (std::getline(lines, line)) {
        std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        if (plain.rfind(".SH", 0) == 0) {
            inCommands = plain == ".SH COMMANDS";
            command.clear();
        } else if (inCommands && plain.rfind(".SS ", 0) == 0) {
            command = plain.substr(4);
            sections[command];
        } else if (!command.empty() && plain == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            tagNext = false;
            // ".BI --plugin " PATH"": drop the macro, keep the words.
            const size_t space = plain.find(' ');
            for (const std::string& name :
                 OptionNames(space == std::string::npos ? "" : plain.substr(space)))
                sections[command].insert(name);
        }
    }
    return sections;
}

// Options listed by --help: lines that start with two blanks and a dash; the names come
// before the description, which is set off by two or more blanks.
OptionSet HelpOptions(const std::string& help)
{
    OptionSet names;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("  -", 0) != 0)
            continue;
        const size_t gap = line.find("  ", 2);
        const OptionSet found =
            OptionNames(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2));
        names.insert(found.begin(), found.end());
    }
    names.erase("--help");
    return names;
}

// The command names in "Commands:" of lumor --help.
std::vector<std::string> Commands(const std::string& help)
{
    std::vector<std::string> commands;
    std::istringstream lines(help);
    std::string line;
    bool inList = false;
    static const std::regex entry(R"(^  ([a-z]+)\s{2,})");
    while (std::getline(lines, line)) {
        if (line == "Commands:") {
            inList = true;
            continue;
        }
        std::smatch match;
        if (inList && std::regex_search(line, match, entry))
            commands.push_back(match[1]);
        else if (inList && line.empty())
            break;
    }
    return commands;
}

std::string Join(const OptionSet& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

}  // namespace

TEST(E2eManPage, EachCommandsOptionsMatchItsHelp)
{
    LumorProcess lumor;
    const LumorResult top = lumor.Run({"--help"});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    std::vector<std::string> commands = Commands(top.out);
    ASSERT_GE(commands.size(), 7u) << top.out;
    commands.push_back("--headless");

    const std::map<std::string, OptionSet> page = ManPageOptions(ReadFile(ManPagePath()));
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const auto section = page.find(command);
        ASSERT_NE(section, page.end())
            << "docs/lumor.1 has no \".SS " << command << "\" under COMMANDS";
        const LumorResult help = lumor.Run({command, "--help"});
        ASSERT_EQ(help.exitCode, 0) << help.err;
        const OptionSet inHelp = HelpOptions(help.out);
        OptionSet missing;
        OptionSet extra;
        for (const std::string& name : inHelp)
            if (!section->second.count(name))
                missing.insert(name);
        for (const std::string& name : section->second)
            if (!inHelp.count(name) && !(command == "--headless" && name == "--headless"))
                extra.insert(name);
        EXPECT_TRUE(missing.empty())
            << "in '" << command << " --help' but not in docs/lumor.1: " << Join(missing);
        EXPECT_TRUE(extra.empty())
            << "in docs/lumor.1 but not in '" << command << " --help': " << Join(extra);
    }
}

// The synopsis has a line for every command, and one that spells its options out (no
// "options") names all that its --help lists; the variables only tests set are not there.
TEST(E2eManPage, TheSynopsisNamesEveryCommandAndItsOptions)
{
    LumorProcess lumor;
    const LumorResult top = lumor.Run({"--help"});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    const std::string page = ReadFile(ManPagePath());
    const size_t begin = page.find(".SH SYNOPSIS");
    const size_t end = page.find(".SH DESCRIPTION");
    ASSERT_LT(begin, end);
    const std::string synopsis =
        std::regex_replace(page.substr(begin, end - begin), std::regex(R"(\\-)"), "-");
    std::map<std::string, std::string> entries;  // command: its synopsis
    std::istringstream lines(synopsis);
    std::string line;
    std::string command;
    static const std::regex start(R"(^\.B lumor ([a-z]+|--headless)\b)");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (line == ".br")
            command.clear();
        else if (std::regex_search(line, match, start))
            command = match[1];
        if (!command.empty())
            entries[command] += line + "\n";
    }
    for (const std::string& name : Commands(top.out)) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(entries.count(name)) << "no synopsis line for " << name;
        if (entries[name].find("options") != std::string::npos)
            continue;
        const LumorResult help = lumor.Run({name, "--help"});
        const OptionSet shown = OptionNames(entries[name]);
        OptionSet missing;
        std::istringstream helpLines(help.out);
        // An option by any of its names ("-o, --output").
        for (std::string entry; std::getline(helpLines, entry);) {
            const OptionSet names = HelpOptions(entry);
            if (!names.empty() && std::none_of(names.begin(), names.end(),
                                               [&](const auto& n) { return shown.count(n) > 0; }))
                missing.insert(*names.begin());
        }
        EXPECT_TRUE(missing.empty()) << "not in the synopsis of " << name << ": " << Join(missing);
    }
    EXPECT_EQ(page.find("LUMOR_TEST"), std::string::npos) << "a variable only tests set";
}

TEST(E2eManPage, RendersWithoutWarnings)
{
    if (std::system("command -v man >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "man is not installed";
    LumorProcess lumor;
    const fs::path warnings = lumor.Dir() / "warnings.txt";
    const fs::path text = lumor.Dir() / "page.txt";
    const std::string command = "MANWIDTH=80 man --warnings -l '" + ManPagePath() + "' >'" +
                                text.string() + "' 2>'" + warnings.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(warnings);
    EXPECT_EQ(ReadFile(warnings), "");
    const std::string page = ReadFile(text);
    for (const char* heading :
         {"NAME", "SYNOPSIS", "COMMANDS", "KEYS", "SETTINGS", "FILES", "ENVIRONMENT"})
        EXPECT_NE(page.find(heading), std::string::npos) << heading;
}
