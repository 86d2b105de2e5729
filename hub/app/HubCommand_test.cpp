#include "app/HubCommand.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Folders.h"

namespace varkel::hub {
namespace {

// Parses `args` (without the program's name) as varkel-hub's command line.
HubCommand Parse(std::vector<std::string> args) {
  CLI::App app;
  HubCommand command;
  DefineCommandLine(app, command);
  args.insert(args.begin(), "varkel-hub");
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  app.parse(static_cast<int>(argv.size()), argv.data());
  FinishCommandLine(app, command);
  return command;
}

using Kind = HubCommand::Kind;

TEST(HubCommandTest, ServesWithTheSettingsGiven) {
  const HubCommand command = Parse({"--settings", "hub.json", "--ready-file", "r", "--log-format", "json"});
  EXPECT_EQ(command.kind, Kind::kServe);
  EXPECT_EQ(command.settings, "hub.json");
  EXPECT_EQ(command.ready_file, "r");
  EXPECT_EQ(command.log_format, "json");
}

// The service's settings: hub.json in the state folder unless given, and a
// given one made absolute, since the service starts in the system's folder.
TEST(HubCommandTest, TheServiceReadsAnAbsoluteSettingsFile) {
  const std::filesystem::path state = platform::DefaultStateFolder(kServiceName);
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    std::filesystem::path settings;
  };
  const Case cases[] = {
      {{"service", "install"}, Kind::kServiceInstall, state / "hub.json"},
      {{"service", "install", "--settings", "sklep/hub.json"},
       Kind::kServiceInstall,
       std::filesystem::current_path() / "sklep" / "hub.json"},
      {{"service", "install", "-s", (state / "inny.json").string()}, Kind::kServiceInstall, state / "inny.json"},
      {{"service", "run"}, Kind::kServiceRun, state / "hub.json"},
      {{"service", "run", "--settings", "hub.json"}, Kind::kServiceRun, std::filesystem::current_path() / "hub.json"},
  };
  for (const Case& c : cases) {
    const HubCommand command = Parse(c.args);
    EXPECT_EQ(command.kind, c.kind) << c.args.size();
    EXPECT_EQ(command.settings, c.settings);
    EXPECT_TRUE(command.settings.is_absolute()) << command.settings;
  }
  EXPECT_EQ(Parse({"service", "uninstall"}).kind, Kind::kServiceUninstall);
}

// Never beside the program, where a service may not write.
TEST(HubCommandTest, TheDefaultSettingsAreInTheStateFolder) {
  EXPECT_EQ(DefaultServiceSettings(), platform::DefaultStateFolder(kServiceName) / "hub.json");
  EXPECT_NE(DefaultServiceSettings().parent_path(), platform::ProgramFolder());
}

TEST(HubCommandTest, RefusesWhatItCannotDo) {
  const std::vector<std::string> refused[] = {
      {},                                       // serving needs settings
      {"--log-format", "xml", "-s", "h.json"},  // no such form
      {"service"},                              // what with the service?
      {"service", "start"},                     // the system's own tools start it
      {"service", "uninstall", "--settings", "hub.json"},
      {"service", "install", "extra"},
  };
  for (const auto& args : refused) {
    EXPECT_THROW(Parse(args), CLI::ParseError) << (args.empty() ? "" : args.back());
  }
}

}  // namespace
}  // namespace varkel::hub
