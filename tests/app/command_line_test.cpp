/*
 * Checks two command-line entry points. AnswerInformationRequest either writes help or version
 * text to the stream and returns exit code 0, or returns no code and writes nothing, so the player
 * starts. ReadScaleOption yields std::monostate when no scale is asked for, the int scale when one
 * is, or a ScaleOptionError whose message quotes the rejected value. Ask captures both the code
 * and the written text, so each test can check them together.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace moxvale::app {
namespace {

// An empty code means the arguments were not an information request and the player should start;
// text must then be empty.
struct Answer {
  std::optional<int> code;
  std::string text;
};

// Takes the whole argument vector with the program path first, and gives each call a fresh stream
// so no output carries over.
Answer Ask(std::vector<std::string> arguments) {
  std::ostringstream out;
  const std::optional<int> code = AnswerInformationRequest(arguments, out);
  return {code, out.str()};
}

TEST(CommandLineTest, HelpNamesTheSwitchThePlaylistRuleAndTheFiles) {
  const Answer help = Ask({"moxvale2", "--help"});
  EXPECT_EQ(help.code, 0);
  // Each needle is a fragment the help text must contain; a failure reports the missing one.
  for (const char* needle : {"Usage: moxvale2 [/noblink] [--scale N]", "GDK_SCALE", "Xft.dpi", "*.m3u",
                             "Remakes/", "Quonley/Moxvale 2", "Moxvale#2.lock", "--version"}) {
    EXPECT_NE(help.text.find(needle), std::string::npos) << needle;
  }
}

TEST(CommandLineTest, VersionIsTheProjectsVersion) {
  const Answer version = Ask({"moxvale2", "/noblink", "--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.text, std::string("moxvale2 ") + MOXVALE_VERSION + "\n");
  // With both switches, the output equals the version-only answer, so --version before --help
  // wins.
  EXPECT_EQ(Ask({"moxvale2", "--version", "--help"}).text, version.text);
}

TEST(CommandLineTest, OtherArgumentsStartThePlayer) {
  // The third case shows the first element is the program path and is never read as a switch. The
  // fourth shows that matching is exact and case-sensitive, so near misses start the player.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"moxvale2"}, {"moxvale2", "/noblink"}, {"--help"}, {"moxvale2", "--HELP", "-h", "--versions"}}) {
    const Answer answer = Ask(arguments);
    EXPECT_FALSE(answer.code.has_value()) << arguments.back();
    EXPECT_TRUE(answer.text.empty());
  }
}

TEST(CommandLineTest, ScaleOptionGivesTheScaleOrAClearError) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> scale;
    const char* error;  // a part of the message, or null for none
  };
  // The last two valid cases show that a repeated --scale keeps the last value. The final case
  // shows that a bad later value fails the whole read even after a good one.
  const std::vector<Case> cases{
      {{"moxvale2"}, std::nullopt, nullptr},
      {{"moxvale2", "/noblink"}, std::nullopt, nullptr},
      {{"moxvale2", "--scale", "2"}, 2, nullptr},
      {{"moxvale2", "--scale=3", "/noblink"}, 3, nullptr},
      {{"moxvale2", "--scale", "1", "--scale", "2"}, 2, nullptr},
      // The program's own path is not an option.
      {{"--scale=2"}, std::nullopt, nullptr},
      {{"moxvale2", "--scale"}, std::nullopt, "needs a value"},
      {{"moxvale2", "--scale", "4"}, std::nullopt, "not \"4\""},
      {{"moxvale2", "--scale=0"}, std::nullopt, "not \"0\""},
      {{"moxvale2", "--scale", "2x"}, std::nullopt, "not \"2x\""},
      {{"moxvale2", "--scale="}, std::nullopt, "not \"\""},
      {{"moxvale2", "--scale", "2", "--scale", "big"}, std::nullopt, "not \"big\""},
  };
  for (const Case& c : cases) {
    const ScaleOption option = ReadScaleOption(c.arguments);
    const std::string label = c.arguments.back();
    if (c.error != nullptr) {
      const auto* error = std::get_if<ScaleOptionError>(&option);
      ASSERT_NE(error, nullptr) << label;
      EXPECT_NE(error->message.find(c.error), std::string::npos) << error->message;
    } else if (c.scale) {
      ASSERT_TRUE(std::holds_alternative<int>(option)) << label;
      EXPECT_EQ(std::get<int>(option), *c.scale) << label;
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(option)) << label;
    }
  }
}

}  // namespace
}  // namespace moxvale::app
