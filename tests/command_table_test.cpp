// SPDX-License-Identifier: MIT
// command_table_test.cpp - the usage, the help, the bash completion and the manual's synopsis
// name, for each command, exactly the options that the command table gives it.
#include "command_line.h"
#include "command_table.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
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
        const OptionRule& rule = optionRule(command.options[i]);
        names.insert(rule.shortName != nullptr ? rule.shortName : rule.longName);
    }
    if (withVolume && command.volume)
        for (OptionName name : VolumeOptions)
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
    for (OptionName name : VolumeOptions)
        volume.insert(optionRule(name).longName);
    EXPECT_EQ(optionsIn(usage.substr(usage.find("VOLUME:"))), volume);
}

TEST(CommandTable, TheHelpNamesEveryOption)
{
    const std::string help = printedBy([](std::FILE* stream) { printHelp(stream); });
    Names all;
    for (std::size_t i = 0; i < CommandCount; ++i)
        for (const std::string& name : tableOptions(CommandList[i], true))
            all.insert(name);
    EXPECT_EQ(optionsIn(help), all);
}

TEST(CommandTable, TheCompletionOffersEachCommandsOptions)
{
    const std::string completion = readText(SOURCE_DIR "/tools/rt11vol/completion.bash");
    for (std::size_t i = 0; i < CommandCount; ++i) {
        const CommandRule& command = CommandList[i];
        // The case line that holds the command: "name)" or "a | name | b)".
        std::istringstream lines(completion);
        std::string line;
        std::string options = "(none)";
        while (std::getline(lines, line)) {
            const std::size_t close = line.find(") options=\"");
            if (close == std::string::npos)
                continue;
            std::istringstream names(line.substr(0, close));
            for (std::string name; names >> name;)
                if (name == command.name)
                    options = line.substr(close + 11, line.rfind('"') - close - 11);
        }
        Names expected = tableOptions(command, false);
        expected.insert("--help");
        if (command.volume)
            expected.insert("$volume");
        Names offered;
        std::istringstream words(options);
        for (std::string word; words >> word;)
            offered.insert(word);
        EXPECT_EQ(offered, expected) << command.name;
    }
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
