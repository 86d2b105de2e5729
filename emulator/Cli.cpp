#include "emulator/Cli.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Admin.h"
#include "emulator/LineSpeed.h"
#include "emulator/Server.h"
#include "platform/CodePage.h"
#include "varkel/Version.h"

namespace emulator {
namespace {

// A subcommand with its --db; the action runs on the opened store.
CLI::App* Command(CLI::App& app, const char* name, const char* what, std::string& db) {
  // The option keeps a reference to `db`, so the string must outlive the parse; callers pass one
  // that their callback owns.
  auto* command = app.add_subcommand(name, what);
  command->add_option("--db", db, "database file")->required();
  return command;
}

// Each subcommand's values live as long as its final callback, which the
// subcommand owns, and so as long as the options that fill them.

struct SaleArgs {
  std::string db;
  std::uint32_t number = 0;
  std::string quantity;
  std::string value;
};

// One definition serves three subcommands, which differ in the name of the number option and in
// the function applied. Quantity and value stay text here, and `apply` receives them as typed.
void AddSale(CLI::App& app, const char* name, const char* what, const char* number_flag,
             void (*apply)(Store&, std::uint32_t, const std::string&, const std::string&)) {
  auto args = std::make_shared<SaleArgs>();
  auto* command = Command(app, name, what, args->db);
  command->add_option(number_flag, args->number, "item number")->required();
  command->add_option("--quantity", args->quantity, "quantity, e.g. 1.5")->required();
  command->add_option("--value", args->value, "value, e.g. 3.75")->required();
  // Runs after the options have been filled in. The store is opened here and not earlier, so
  // --help or a faulty command line does not touch the database.
  command->final_callback([args, apply] {
    Store store(args->db);
    apply(store, args->number, args->quantity, args->value);
  });
}

// The texts goods and packaging items share; price and minimum quantity
// default to "0".
template <typename Item>
void AddItemOptions(CLI::App& command, Item& item) {
  // Set before the parse, so an option that is given replaces the default.
  item.price = "0";
  item.min_quantity = "0";
  command.add_option("--name", item.name, "name (UTF-8)")->required();
  command.add_option("--barcode", item.barcode, "its own barcode, up to 13 digits");
  command.add_option("--price", item.price, "price, e.g. 2.50 (default 0)");
  command.add_option("--min-quantity", item.min_quantity, "minimum quantity (default 0)");
}

// Kept on the heap by a shared pointer, so the options can refer to its fields after the function
// that added them has returned.
template <typename Item>
struct ItemArgs {
  std::string db;
  Item item;
};

// What the caller needs to add further options. `item` refers into the ItemArgs owned by the
// subcommand's callback, so it must not be used once that callback is replaced or the application
// is gone.
template <typename Item>
struct ItemCommand {
  CLI::App* command;
  Item& item;
};

// add-plu or add-pack, without its options but --db: writes the item with
// `add` once its name is in the register's code page.
template <typename Item>
ItemCommand<Item> AddItemCommand(CLI::App& app, const char* name, const char* what, void (*add)(Store&, const Item&)) {
  auto args = std::make_shared<ItemArgs<Item>>();
  auto* command = Command(app, name, what, args->db);
  command->final_callback([args, add] {
    // Converted here because the name is still empty when the subcommand is set up.
    args->item.name = platform::LocaleToAnsi(args->item.name);
    Store store(args->db);
    add(store, args->item);
  });
  // The local pointer ends here; the copy captured by the callback keeps the referenced item
  // alive.
  return {command, args->item};
}

void AddGoodsCommand(CLI::App& app) {
  auto [command, goods] = AddItemCommand<wire::PLUIns>(app, "add-plu", "write a goods item", AddGoods);
  // No option exposes these flags, so add-plu sends both as 1. They must be set on the shared
  // item, which `goods` refers to, and not on a copy.
  goods.overwrite = goods.overwrite_zero = 1;
  command->add_option("--plu", goods.plu, "number 1..65535")->required();
  AddItemOptions(*command, goods);
  command->add_option("--packaging", goods.packaging, "linked packaging 0..255");
  command->add_option("--mu", goods.mu, "unit of measure 0..255");
  command->add_option("--discount", goods.discount, "discount number 0..255");
  command->add_option("--group", goods.group, "group 0..255");
  command->add_option("--vat", goods.vat, "VAT rate number 0..6");
  command->add_option("--quantity-format", goods.quantity_format, "0 whole, 3 fractional");
  command->add_option("--fixed-price", goods.fixed_price, "1 fixed, 0 open");
  command->add_option("--discount-flag", goods.discount_flag, "0 or 1");
  command->add_option("--notebook-flag", goods.notebook_flag, "0 or 1");
}

void AddPackagingCommand(CLI::App& app) {
  auto [command, packaging] = AddItemCommand<wire::PackIns>(app, "add-pack", "write a packaging item", AddPackaging);
  // As with goods, these flags are fixed and have no option.
  packaging.overwrite = packaging.nonzero = 1;
  command->add_option("--number", packaging.number, "number 1..255")->required();
  AddItemOptions(*command, packaging);
  command->add_option("--fixed-price", packaging.fixed_price, "1 fixed, 0 open");
}

struct BarcodeArgs {
  std::string db;
  std::uint32_t plu = 0;
  std::vector<std::string> codes;
};

void AddBarcodeCommand(CLI::App& app) {
  auto args = std::make_shared<BarcodeArgs>();
  auto* command = Command(app, "add-barcode", "add barcodes to a goods item", args->db);
  command->add_option("--plu", args->plu, "goods number")->required();
  // Values collect in the order given and go to AddBarcodes in one call.
  command->add_option("--barcode", args->codes, "a barcode (the option may repeat)")->required();
  command->final_callback([args] {
    Store store(args->db);
    AddBarcodes(store, args->plu, args->codes);
  });
}

// A subcommand that takes only --db and runs `action` on the opened store.
void AddStoreCommand(CLI::App& app, const char* name, const char* what, void (*action)(Store&)) {
  auto db = std::make_shared<std::string>();
  // The options hold a reference to the string behind the pointer, and the captured pointer keeps
  // it alive until the callback has run.
  Command(app, name, what, *db)->final_callback([db, action] {
    Store store(*db);
    action(store);
  });
}

// The seeding and inspection subcommands, in the order --help lists them.
void AddSubcommands(CLI::App& app) {
  AddSale(app, "sell", "add a sale to the goods sales totals", "--plu", Sell);
  AddSale(app, "pack-sale", "add a sale to the packaging totals", "--number", SellPackaging);
  AddSale(app, "pack-return", "add a return to the packaging totals", "--number", ReturnPackaging);
  AddGoodsCommand(app);
  AddPackagingCommand(app);
  AddBarcodeCommand(app);
  // A lambda without captures converts to the plain function pointer AddStoreCommand takes.
  AddStoreCommand(app, "dump", "list everything in the database", [](Store& store) { std::cout << Dump(store); });
  AddStoreCommand(app, "reset", "empty the database", [](Store& store) { store.Reset(); });
}

// "HOST:PORT", ":PORT" or "PORT": the port must be a decimal number
// 0..65535, as a listener would otherwise take a number cut to 16 bits, or
// any free port for an empty one.
CLI::Validator ListenAddress() {
  // A validator returns an empty text for a good value and the error message otherwise.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string port = text.substr(text.rfind(':') + 1);  // npos + 1: the whole text
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
          return "port \"" + port + "\" is not a number";
        }
        // Digits alone can still be too large: "70000" gets through the test above and is refused
        // here.
        return CLI::Range(0, 65535)(port);
      },
      "HOST:PORT, port 0..65535");
}

// A rate in baud the line pacing can keep (LineSpeed.h).
CLI::Validator LineSpeedRange() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (ParseLineSpeed(text)) return "";
        return "\"" + text + "\" is no line speed: give a whole number of baud, " + std::to_string(kMinLineSpeed) +
               ".." + std::to_string(kMaxLineSpeed);
      },
      std::to_string(kMinLineSpeed) + ".." + std::to_string(kMaxLineSpeed));
}

// Serving: what the command line without a subcommand asks for.
struct ServeArgs {
  std::string db;
  std::string ready_file;
  std::string line_speed;
  Sync sync = Sync::kNormal;
  ServerOptions options;
  // Kept as text during the parse; Serve turns them into Fault values.
  std::vector<std::string> faults;
};

void AddServeOptions(CLI::App& app, ServeArgs& args) {
  ServerOptions& options = args.options;
  app.add_option("--db", args.db, "database file (created when missing)");
  app.add_option("--tcp", options.tcp, "listen on HOST:PORT (host 127.0.0.1 when left out, port 0: any)")
      ->check(ListenAddress());
  app.add_option("--idle-timeout", options.idle_timeout_s,
                 "close a TCP connection that sends nothing for this many seconds (0: never)")
      ->capture_default_str();
  app.add_option("--pty", options.pty, "open a pseudo-terminal and link it here");
  app.add_option("--line-speed", args.line_speed,
                 "pace the pseudo-terminal as a serial line of BAUD, 10 bits a byte, both ways (not TCP)")
      ->type_name("BAUD")
      ->check(LineSpeedRange());
  app.add_option("--ready-file", args.ready_file, "write port=<n> and pty=<path> here once serving");
  app.add_flag("--log", options.log, "log every request on standard error");
  app.add_option("--sync", args.sync,
                 "normal: every answered change survives a kill of the emulator (default); "
                 "full: also a power cut, one disk sync per change")
      ->transform(
          CLI::CheckedTransformer(std::map<std::string, Sync>{{"normal", Sync::kNormal}, {"full", Sync::kFull}}));
  app.add_option("--fault", args.faults, "inject a fault: KIND:COUNT:delay=MS|status=N|refuse|drop|corrupt");
}

// Serves until SIGINT or SIGTERM; the options are checked first.
int Serve(ServeArgs args) {
  if (args.db.empty()) throw CLI::RequiredError("--db");
  ServerOptions& options = args.options;
  options.faults.reserve(args.faults.size());
  for (const auto& text : args.faults) options.faults.push_back(ParseFault(text));
  if (!options.tcp && !options.pty) throw CLI::ValidationError("give --tcp, --pty or both");
  if (!args.line_speed.empty()) {
    // A TCP peer has no line to pace; a slow network is another matter.
    if (!options.pty) throw CLI::ValidationError("--line-speed", "it paces the pseudo-terminal only: give --pty");
    options.line_speed = *ParseLineSpeed(args.line_speed);
  }
  Store store(args.db, args.sync);
  asio::io_context io;
  Server server(io, store, std::move(options));
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&server](const asio::error_code&, int) { server.Stop(); });
  if (!args.ready_file.empty()) WriteReadyFile(args.ready_file, server.Port(), server.PtyLink());
  io.run();
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  // Writing to a pipe or socket whose reader has gone then returns an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app("varkel-emulator: an emulated Posnet register for the varkel device libraries");
  app.set_version_flag("--version", "varkel-emulator " VARKEL_VERSION);
  // None or one: none means serving, and two in one call are refused.
  app.require_subcommand(0, 1);
  ServeArgs serve;
  AddServeOptions(app, serve);
  AddSubcommands(app);
  try {
    app.parse(argc, argv);
    // A subcommand has done its work in its callback.
    if (!app.get_subcommands().empty()) return 0;
    return Serve(std::move(serve));
  } catch (const CLI::ParseError& error) {
    // This handler must come first, as ParseError is itself a std::exception. --help and --version
    // arrive here too, and exit prints their text and gives 0.
    return app.exit(error);
  } catch (const std::exception& error) {
    // Failures of a subcommand's work land here as well, since the callbacks run inside parse.
    std::cerr << "varkel-emulator: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace emulator
