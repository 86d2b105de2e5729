// A table of the emulator's database, described once: its name and its
// columns in order, each with the member of the record it holds. The first
// column is the record's number and the table's key. The SQL that creates,
// reads, writes and deletes rows, the reading of a row into a record and
// the binding of a record as parameters all come from that one description,
// so a column's place cannot differ between them. Names come from our own
// constants, never from input; values always go in as bound parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "emulator/Statement.h"

namespace emulator {

// The member of Record that a column holds: a number or the register's text.
template <typename Record>
using Member = std::variant<std::uint32_t Record::*, std::int64_t Record::*, std::string Record::*>;

template <typename Record>
struct Column {
  std::string_view name;
  Member<Record> member;
};

template <typename Record>
struct Table {
  std::string_view name;
  std::span<const Column<Record>> columns;
};

// True when the table has a name and a number for its first column, and
// every column a name and a member, none of them used twice: a member that
// two columns shared would leave another one unstored.
template <typename Record>
constexpr bool IsSound(const Table<Record>& table) {
  if (table.name.empty() || table.columns.empty()) return false;
  if (!std::holds_alternative<std::uint32_t Record::*>(table.columns.front().member)) return false;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column<Record>& column = table.columns[i];
    if (column.name.empty()) return false;
    if (std::visit([](auto member) { return member == nullptr; }, column.member)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (table.columns[j].name == column.name || table.columns[j].member == column.member) return false;
    }
  }
  return true;
}

namespace table_detail {

template <typename Record>
std::string_view KeyName(const Table<Record>& table) {
  return table.columns.front().name;
}

// "a, b, c"
template <typename Record>
std::string ColumnList(const Table<Record>& table) {
  std::string list;
  for (const auto& column : table.columns) {
    if (!list.empty()) list += ", ";
    list += column.name;
  }
  return list;
}

template <typename Record>
std::string SelectSql(const Table<Record>& table) {
  return "SELECT " + ColumnList(table) + " FROM " + std::string(table.name);
}

}  // namespace table_detail

template <typename Record>
std::string CreateSql(const Table<Record>& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(table.name) + "(";
  for (const auto& column : table.columns) {
    if (&column != &table.columns.front()) sql += ", ";
    sql += column.name;
    if (&column == &table.columns.front()) {
      sql += " INTEGER PRIMARY KEY";
    } else if (std::holds_alternative<std::string Record::*>(column.member)) {
      sql += " TEXT NOT NULL";
    } else {
      sql += " INTEGER NOT NULL";
    }
  }
  return sql + ")";
}

// The row whose key is ?1.
template <typename Record>
std::string FindSql(const Table<Record>& table) {
  return table_detail::SelectSql(table) + " WHERE " + std::string(table_detail::KeyName(table)) + " = ?1";
}

// The row with the smallest key above ?1.
template <typename Record>
std::string NextSql(const Table<Record>& table) {
  const std::string key(table_detail::KeyName(table));
  return table_detail::SelectSql(table) + " WHERE " + key + " > ?1 ORDER BY " + key + " LIMIT 1";
}

// Writes a whole row, replacing the one with the same key; BindRow gives
// its parameters.
template <typename Record>
std::string PutSql(const Table<Record>& table) {
  std::string values;
  for (std::size_t i = 1; i <= table.columns.size(); ++i) {
    if (i > 1) values += ", ";
    values += "?" + std::to_string(i);
  }
  return "INSERT OR REPLACE INTO " + std::string(table.name) + "(" + table_detail::ColumnList(table) + ") VALUES(" +
         values + ")";
}

// Deletes the row whose key is ?1.
template <typename Record>
std::string DeleteSql(const Table<Record>& table) {
  return "DELETE FROM " + std::string(table.name) + " WHERE " + std::string(table_detail::KeyName(table)) + " = ?1";
}

// The record in the current row of a statement from FindSql or NextSql.
template <typename Record>
Record ReadRow(const Table<Record>& table, const Statement& row) {
  Record record;
  int index = 0;
  for (const auto& column : table.columns) {
    std::visit([&](auto member) { row.Read(index, record.*member); }, column.member);
    ++index;
  }
  return record;
}

// Binds the record's members as the parameters of a statement from PutSql.
template <typename Record>
Statement& BindRow(const Table<Record>& table, const Record& record, Statement& statement) {
  int index = 1;
  for (const auto& column : table.columns) {
    std::visit([&](auto member) { statement.Bind(index, record.*member); }, column.member);
    ++index;
  }
  return statement;
}

}  // namespace emulator
