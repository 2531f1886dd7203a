// The operator tree's test fixture: three small tables over in-memory
// rows, select lists, conditions and a reader of a node's visible rows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/operator/KDXAOTable.h"
#include "tests/sql/operator/MemoryRows.h"

namespace orrivane {

inline TKDXAOColumnDef Column(std::string Name, TKDXAdvancedFieldType Type) { return {std::move(Name), Type, 0, 0, 0, 0, 0}; }

class OperatorTree : public ::testing::Test {
 protected:
  // T1 (k, a), T2 (k, b), T3 (k, c); k of T1 is an auto-increment column.
  std::unique_ptr<TKDXAONode> T1() {
    return Leaf("T1", {Column("k", aftAutoIncInteger), Column("a", aftString)},
                {{Num(1), Str("a1")}, {Num(2), Str("a2")}, {Num(2), Str("a3")}, {Null(), Str("a4")}});
  }
  std::unique_ptr<TKDXAONode> T2() {
    return Leaf("T2", {Column("k", aftInteger), Column("b", aftString)},
                {{Num(2), Str("b1")}, {Num(3), Str("b4")}, {Num(2), Str("b2")}, {Null(), Str("b5")}, {Num(2), Str("b3")}});
  }
  std::unique_ptr<TKDXAONode> T3() {
    return Leaf("T3", {Column("k", aftInteger), Column("c", aftString)}, {{Num(1), Str("c1")}, {Num(3), Str("c2")}});
  }
  std::unique_ptr<TKDXAONode> Empty(std::string Name) {
    return Leaf(std::move(Name), {Column("k", aftInteger), Column("e", aftString)}, {});
  }
  std::unique_ptr<TKDXAONode> Leaf(std::string Name, std::vector<TKDXAOColumnDef> Columns,
                                   std::vector<std::vector<TCell>> Rows) {
    auto rows = std::make_unique<TMemoryRows>(Name, std::move(Columns), std::move(Rows));
    rows->IntegerReads = &IntegerReads;
    return std::make_unique<TKDXAOTable>(Store, Name, "", std::move(rows));
  }
  static TKDXFields Keys(std::initializer_list<TKDXFieldName> Names) { return TKDXFields(Names); }
  static std::vector<TKDXSelectListItem> Select(std::initializer_list<std::string> Names) {
    std::vector<TKDXSelectListItem> items;
    for (const std::string& name : Names) {
      TKDXSelectListItem item;
      item.FieldName = name;
      items.push_back(item);
    }
    return items;
  }
  static std::unique_ptr<TKDXExpression> Condition(const std::string& Text) {
    TKDXLexer lexer(Text, nullptr);
    lexer.NextCommand();
    auto e = std::make_unique<TKDXExpression>();
    e->ParseSearchCondition(nullptr, lexer);
    return e;
  }
  // A computed select item: Text parsed as a value expression.
  static TKDXSelectListItem ExpressionItem(const std::string& Text, std::string Pseudonym) {
    TKDXLexer lexer(Text, nullptr);
    lexer.NextCommand();
    TKDXSelectListItem item;
    item.IsExpression = true;
    item.Pseudonym = std::move(Pseudonym);
    item.Expression = std::make_shared<TKDXExpression>();
    item.Expression->ParseValueExpression(nullptr, lexer);
    return item;
  }
  // Opens Node as the root and reads its visible columns (without a select
  // list: every column that is not hidden), each row as "v1|v2", NULL as
  // "-", in the order produced.
  static std::vector<std::string> Rows(TKDXAONode& Node) {
    Node.Open(true, nullptr, nullptr);
    std::vector<int32_t> columns = Node.VisibleFields();
    if (columns.empty()) {
      for (int32_t i = 0; i < Node.FieldLinkCount(); ++i) {
        if (!Node.FieldLink(i).Hidden) columns.push_back(i);
      }
    }
    std::vector<std::string> rows;
    TKDXVariant value;
    for (Node.First(); !Node.Eof(); Node.Next()) {
      std::string row;
      for (size_t i = 0; i < columns.size(); ++i) {
        Node.GetFieldValue(value, columns[i], false);
        row += (i ? "|" : "") + (value.IsNull() ? std::string("-") : value.GetAsString());
      }
      rows.push_back(row);
    }
    return rows;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  TMemoryStore Store;
  int64_t IntegerReads = 0;  // the leaves' values read as numbers
};

}  // namespace orrivane
