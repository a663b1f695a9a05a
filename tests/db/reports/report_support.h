// The report tests' fixture: a view "orders" of own-value items (NAME text,
// QTY number, DAY date, HOUR time) with three repeating tables, the report
// state cleared around each test, the report file in the scratch folder, a
// writer of hand-made report-file bytes and a report tree with every kind of
// record.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../views/view_support.h"
#include "db/reports/report.h"

// Little-endian record bytes, field by field.
struct RpBytes {
  std::string b;
  RpBytes& u8(unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); return *this; }
  RpBytes& u16(unsigned v) { return u8(v).u8(v >> 8); }
  RpBytes& f64(double v);
  RpBytes& zeros(int n) { b.append(static_cast<size_t>(n), '\0'); return *this; }
  RpBytes& raw(const std::string& s) { b += s; return *this; }
  RpBytes& name(const std::string& s, int n) { return raw(s.substr(0, static_cast<size_t>(n))).zeros(n - static_cast<int>(std::min<size_t>(s.size(), static_cast<size_t>(n)))); }
  RpBytes& text(const std::string& s) { return u16(static_cast<unsigned>(s.size())).raw(s); }
};

class ReportTest : public ViewTest {
 protected:
  DbView* orders = nullptr;
  std::string path;
  void SetUp() override;
  void TearDown() override;

 public:
  enum { NAME = 0, QTY = 1, DAY = 2, HOUR = 3 };
  // Writes bytes as the report file and loads it into rpCur: rpLoad's answer.
  int load(const std::string& bytes);
  // Saves rpCur into the report file (made when missing): rpSave's answer.
  int save();
  std::string fileBytes() const;
  // The last error shown, as text.
  static std::string lastError();
  // A report with every record kind made current (rpCur, rpPage).
  static void makeFull();
  // Builders of single records, linked by the caller.
  static RpFormItem* item(char kind, int top, int left, int bottom, int right);
  static char** lines(const std::string& joined, int n);
  static RpColumn* column(RpTable* t, const char* name, int kind, int first, int last, const char* text = nullptr);
  static RpBand* band(RpBand** head, const char* name, int breakItem);
  static void bandItem(RpBand* b, RpColumn* c, int summary);
};
