// SPDX-License-Identifier: MIT
// command_table_test.cpp - the usage, the help and the bash completion are made from the command
// table, and the manual's and the README's synopses name, for each command, exactly what it
// gives: its options, and for the README the usage itself.
#include "command_line.h"
#include "command_table.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using Names = std::set<std::string>;

// The options as the usage and the completion name them: -v rather than --verbose.
Names tableOptions(const CommandRule& command, bool withVolume)
{
    Names names;
    for (int i = 0; i < command.optionCount; ++i) {
        const OptionRule& rule = optionRule(command.options[i].name);
        names.insert(rule.shortName != nullptr ? rule.shortName : rule.longName);
    }
    if (withVolume && command.volume)
        for (OptionName name : VolumeOptionNames)
            names.insert(optionRule(name).longName);
    return names;
}

// The words of the text that are options: they begin with a dash and a letter.
Names optionsIn(const std::string& text)
{
    Names names;
    std::string word;
    std::istringstream words(text);
    while (words >> word) {
        const std::size_t start = word.find_first_not_of("[|(\"");
        if (start == std::string::npos || word.compare(start, 1, "-") != 0)
            continue;
        const std::size_t end = word.find_first_of("]|)\"=", start);
        const std::string option = word.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (option.size() > 1 && option != "--help" && option != "--version")
            names.insert(option);
    }
    return names;
}

// The part of the text from the first place that names the command to the next "rt11vol ".
std::string partOf(const std::string& text, const std::string& start)
{
    const std::size_t at = text.find(start);
    if (at == std::string::npos)
        return "";
    const std::size_t end = text.find("rt11vol ", at + start.size());
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string startOfUsage(const CommandRule& command)
{
    const std::string name = command.name;
    return name == "protect" || name == "unprotect" ? "rt11vol protect|unprotect " : "rt11vol " + name + " ";
}

std::string readText(const std::string& path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What the function prints to a stream.
std::string printedBy(void (*print)(std::FILE*))
{
    std::FILE* file = std::tmpfile();
    print(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    std::fclose(file);
    return text;
}

TEST(CommandTable, TheUsageNamesEachCommandsOptions)
{
    const std::string usage = printedBy(printUsage);
    for (std::size_t i = 0; i < CommandCount; ++i) {
        const CommandRule& command = CommandList[i];
        const std::string part = partOf(usage, startOfUsage(command));
        ASSERT_FALSE(part.empty()) << command.name;
        EXPECT_EQ(optionsIn(part), tableOptions(command, false)) << command.name;
        EXPECT_EQ(part.find("[VOLUME]") != std::string::npos, command.volume) << command.name;
    }
    Names volume;
    for (OptionName name : VolumeOptionNames)
        volume.insert(optionRule(name).longName);
    EXPECT_EQ(optionsIn(usage.substr(usage.find("VOLUME:"))), volume);
}

TEST(CommandTable, TheHelpNamesEveryOption)
{
    const std::string help = printedBy([](std::FILE* stream) { printHelp(stream, nullptr); });
    Names all;
    for (std::size_t i = 0; i < CommandCount; ++i)
        for (const std::string& name : tableOptions(CommandList[i], true))
            all.insert(name);
    EXPECT_EQ(optionsIn(help), all);
}

TEST(CommandTable, EachCommandsHelpIsItsOwn)
{
    for (std::size_t i = 0; i < CommandCount; ++i) {
        const CommandRule& command = CommandList[i];
        std::FILE* file = std::tmpfile();
        ASSERT_EQ(printHelp(file, command.name), 0);
        std::rewind(file);
        std::string help;
        for (int c; (c = std::fgetc(file)) != EOF;)
            help += char(c);
        std::fclose(file);
        EXPECT_EQ(optionsIn(help), tableOptions(command, true)) << command.name;
        EXPECT_NE(help.find(std::string("  ") + command.name + " "), std::string::npos) << command.name;
    }
}

// The completion is made from the table; the script in the sources is what it makes, and is
// made anew with RT11VOL_UPDATE_GOLDEN=1.
TEST(CommandTable, TheCompletionIsMadeFromTheTable)
{
    const std::string path = SOURCE_DIR "/tools/rt11vol/completion.bash";
    const std::string made = printedBy(printCompletion);
    if (std::getenv("RT11VOL_UPDATE_GOLDEN") != nullptr) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(made.c_str(), file);
        std::fclose(file);
    }
    EXPECT_EQ(readText(path), made) << "make it anew: RT11VOL_UPDATE_GOLDEN=1 build/tests/command_table_tests";
}

// The words of a text, one space between them.
std::string squeezed(const std::string& text)
{
    std::istringstream words(text);
    std::string out;
    for (std::string word; words >> word;)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST(CommandTable, TheReadmesSynopsisIsTheUsage)
{
    const std::string readme = readText(SOURCE_DIR "/README.md");
    const std::size_t from = readme.find("```\nrt11vol list ");
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = readme.find("```", from + 3);
    std::string usage = printedBy(printUsage);
    usage.erase(0, std::string("usage:").size());
    EXPECT_EQ(squeezed(readme.substr(from + 3, to - from - 3)), squeezed(usage));
}

TEST(CommandTable, TheManualsSynopsisNamesEachCommandsOptions)
{
    std::string manual = readText(SOURCE_DIR "/man/rt11vol.1");
    const std::size_t from = manual.find(".SH SYNOPSIS");
    const std::size_t to = manual.find(".SH DESCRIPTION");
    ASSERT_NE(from, std::string::npos);
    std::string synopsis = manual.substr(from, to - from);
    // The roff dashes as they print.
    for (std::size_t at; (at = synopsis.find("\\-")) != std::string::npos;)
        synopsis.replace(at, 2, "-");
    // One command a block, apart by .br; "protect | unprotect" shares one.
    std::istringstream blocks(synopsis);
    std::string line;
    std::string block;
    std::map<std::string, std::string> byCommand;
    auto keep = [&] {
        std::istringstream words(block);
        std::string macro;
        std::string tool;
        std::string name;
        words >> macro >> tool >> name;
        if (tool == "\"rt11vol" && name == "protect\"")
            byCommand["protect"] = byCommand["unprotect"] = block;
        else if (tool == "rt11vol")
            byCommand[name] = block;
        block.clear();
    };
    while (std::getline(blocks, line)) {
        if (line == ".br")
            keep();
        else if (line.compare(0, 3, ".SH") != 0)
            block += line + "\n";
    }
    keep();
    for (std::size_t i = 0; i < CommandCount; ++i) {
        const CommandRule& command = CommandList[i];
        ASSERT_EQ(byCommand.count(command.name), 1u) << command.name;
        const std::string& text = byCommand[command.name];
        EXPECT_EQ(optionsIn(text), tableOptions(command, false)) << command.name;
        EXPECT_EQ(text.find("[ volume ]") != std::string::npos, command.volume) << command.name;
    }
}

} // namespace
