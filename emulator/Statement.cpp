#include "emulator/Statement.h"

namespace emulator {

void FailSql(sqlite3* db, const std::string& what) { throw StoreError("database " + what + ": " + sqlite3_errmsg(db)); }

// Out of line: inlined into a reader of a record without texts, where it
// is never called, it would make GCC warn of a write past that record.
void Statement::Read(int column, std::string& value) const { value = Text(column); }

}  // namespace emulator
