#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace moxvale::app {
namespace {

struct Answer {
  std::optional<int> code;
  std::string text;
};

Answer Ask(std::vector<std::string> arguments) {
  std::ostringstream out;
  const std::optional<int> code = AnswerInformationRequest(arguments, out);
  return {code, out.str()};
}

TEST(CommandLineTest, HelpNamesTheSwitchThePlaylistRuleAndTheFiles) {
  const Answer help = Ask({"moxvale2", "--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* needle : {"Usage: moxvale2 [/noblink]", "*.m3u", "Remakes/", "Quonley/Moxvale 2",
                             "Moxvale#2.lock", "--version"}) {
    EXPECT_NE(help.text.find(needle), std::string::npos) << needle;
  }
}

TEST(CommandLineTest, VersionIsTheProjectsVersion) {
  const Answer version = Ask({"moxvale2", "/noblink", "--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.text, std::string("moxvale2 ") + MOXVALE_VERSION + "\n");
  EXPECT_EQ(Ask({"moxvale2", "--version", "--help"}).text, version.text);
}

TEST(CommandLineTest, OtherArgumentsStartThePlayer) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"moxvale2"}, {"moxvale2", "/noblink"}, {"--help"}, {"moxvale2", "--HELP", "-h", "--versions"}}) {
    const Answer answer = Ask(arguments);
    EXPECT_FALSE(answer.code.has_value()) << arguments.back();
    EXPECT_TRUE(answer.text.empty());
  }
}

}  // namespace
}  // namespace moxvale::app
