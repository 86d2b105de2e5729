#include "emulator/Cli.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>

#include "emulator/Admin.h"
#include "emulator/Server.h"
#include "platform/CodePage.h"
#include "varkel/Version.h"

namespace emulator {
namespace {

struct SaleArgs {
  std::string db;
  std::uint32_t number = 0;
  std::string quantity;
  std::string value;
};

// A subcommand with its --db; the action runs on the opened store.
CLI::App* Command(CLI::App& app, const char* name, const char* what, std::string& db) {
  auto* command = app.add_subcommand(name, what);
  command->add_option("--db", db, "database file")->required();
  return command;
}

void AddSale(CLI::App& app, const char* name, const char* what, const char* number_flag, SaleArgs& args,
             void (*apply)(Store&, std::uint32_t, const std::string&, const std::string&)) {
  auto* command = Command(app, name, what, args.db);
  command->add_option(number_flag, args.number, "item number")->required();
  command->add_option("--quantity", args.quantity, "quantity, e.g. 1.5")->required();
  command->add_option("--value", args.value, "value, e.g. 3.75")->required();
  command->final_callback([&args, apply] {
    Store store(args.db);
    apply(store, args.number, args.quantity, args.value);
  });
}

// The texts goods and packaging items share; price and minimum quantity
// default to "0".
template <typename Item>
void AddItemOptions(CLI::App& command, Item& item) {
  item.price = "0";
  item.min_quantity = "0";
  command.add_option("--name", item.name, "name (UTF-8)")->required();
  command.add_option("--barcode", item.barcode, "its own barcode, up to 13 digits");
  command.add_option("--price", item.price, "price, e.g. 2.50 (default 0)");
  command.add_option("--min-quantity", item.min_quantity, "minimum quantity (default 0)");
}

// "HOST:PORT", ":PORT" or "PORT": the port must be a decimal number
// 0..65535, as a listener would otherwise take a number cut to 16 bits, or
// any free port for an empty one.
CLI::Validator ListenAddress() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string port = text.substr(text.rfind(':') + 1);  // npos + 1: the whole text
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
          return "port \"" + port + "\" is not a number";
        }
        return CLI::Range(0, 65535)(port);
      },
      "HOST:PORT, port 0..65535");
}

int Serve(const std::string& db, Sync sync, ServerOptions options, const std::string& ready_file) {
  if (!options.tcp && !options.pty) throw CLI::ValidationError("give --tcp, --pty or both");
  Store store(db, sync);
  asio::io_context io;
  Server server(io, store, std::move(options));
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&server](const asio::error_code&, int) { server.Stop(); });
  if (!ready_file.empty()) WriteReadyFile(ready_file, server.Port(), server.PtyLink());
  io.run();
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app("varkel-emulator: an emulated Posnet register for the varkel device libraries");
  app.set_version_flag("--version", "varkel-emulator " VARKEL_VERSION);
  app.require_subcommand(0, 1);

  std::string db;
  std::string ready_file;
  ServerOptions options;
  std::vector<std::string> faults;
  app.add_option("--db", db, "database file (created when missing)");
  app.add_option("--tcp", options.tcp, "listen on HOST:PORT (host 127.0.0.1 when left out, port 0: any)")
      ->check(ListenAddress());
  app.add_option("--idle-timeout", options.idle_timeout_s,
                 "close a TCP connection that sends nothing for this many seconds (0: never)")
      ->capture_default_str();
  app.add_option("--pty", options.pty, "open a pseudo-terminal and link it here");
  app.add_option("--ready-file", ready_file, "write port=<n> and pty=<path> here once serving");
  app.add_flag("--log", options.log, "log every request on standard error");
  Sync sync = Sync::kNormal;
  app.add_option("--sync", sync,
                 "normal: every answered change survives a kill of the emulator (default); "
                 "full: also a power cut, one disk sync per change")
      ->transform(CLI::CheckedTransformer(std::map<std::string, Sync>{{"normal", Sync::kNormal},
                                                                     {"full", Sync::kFull}}));
  app.add_option("--fault", faults, "inject a fault: KIND:COUNT:delay=MS|status=N|refuse|drop|corrupt");

  SaleArgs sale, pack_sale, pack_return;
  AddSale(app, "sell", "add a sale to the goods sales totals", "--plu", sale, Sell);
  AddSale(app, "pack-sale", "add a sale to the packaging totals", "--number", pack_sale, SellPackaging);
  AddSale(app, "pack-return", "add a return to the packaging totals", "--number", pack_return, ReturnPackaging);

  std::string plu_db;
  wire::PLUIns goods;
  goods.overwrite = goods.overwrite_zero = 1;
  auto* add_plu = Command(app, "add-plu", "write a goods item", plu_db);
  add_plu->add_option("--plu", goods.plu, "number 1..65535")->required();
  AddItemOptions(*add_plu, goods);
  add_plu->add_option("--packaging", goods.packaging, "linked packaging 0..255");
  add_plu->add_option("--mu", goods.mu, "unit of measure 0..255");
  add_plu->add_option("--discount", goods.discount, "discount number 0..255");
  add_plu->add_option("--group", goods.group, "group 0..255");
  add_plu->add_option("--vat", goods.vat, "VAT rate number 0..6");
  add_plu->add_option("--quantity-format", goods.quantity_format, "0 whole, 3 fractional");
  add_plu->add_option("--fixed-price", goods.fixed_price, "1 fixed, 0 open");
  add_plu->add_option("--discount-flag", goods.discount_flag, "0 or 1");
  add_plu->add_option("--notebook-flag", goods.notebook_flag, "0 or 1");
  add_plu->final_callback([&] {
    goods.name = platform::LocaleToAnsi(goods.name);
    Store store(plu_db);
    AddGoods(store, goods);
  });

  std::string pack_db;
  wire::PackIns packaging;
  packaging.overwrite = packaging.nonzero = 1;
  auto* add_pack = Command(app, "add-pack", "write a packaging item", pack_db);
  add_pack->add_option("--number", packaging.number, "number 1..255")->required();
  AddItemOptions(*add_pack, packaging);
  add_pack->add_option("--fixed-price", packaging.fixed_price, "1 fixed, 0 open");
  add_pack->final_callback([&] {
    packaging.name = platform::LocaleToAnsi(packaging.name);
    Store store(pack_db);
    AddPackaging(store, packaging);
  });

  std::string barcode_db;
  std::uint32_t barcode_plu = 0;
  std::vector<std::string> codes;
  auto* add_barcode = Command(app, "add-barcode", "add barcodes to a goods item", barcode_db);
  add_barcode->add_option("--plu", barcode_plu, "goods number")->required();
  add_barcode->add_option("--barcode", codes, "a barcode (the option may repeat)")->required();
  add_barcode->final_callback([&] {
    Store store(barcode_db);
    AddBarcodes(store, barcode_plu, codes);
  });

  std::string dump_db;
  Command(app, "dump", "list everything in the database", dump_db)->final_callback([&] {
    Store store(dump_db);
    std::cout << Dump(store);
  });

  std::string reset_db;
  Command(app, "reset", "empty the database", reset_db)->final_callback([&] {
    Store store(reset_db);
    store.Reset();
  });

  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) {
      if (db.empty()) throw CLI::RequiredError("--db");
      options.faults.reserve(faults.size());
      for (const auto& text : faults) options.faults.push_back(ParseFault(text));
      return Serve(db, sync, std::move(options), ready_file);
    }
    return 0;
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  } catch (const std::exception& error) {
    std::cerr << "varkel-emulator: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace emulator
