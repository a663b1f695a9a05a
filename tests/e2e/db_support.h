// Databases made for the end-to-end runs before the program starts: through
// the storage layer as the creating commands make them, optionally with the
// standard view beside them.
#pragma once
#include <string>
#include <vector>

struct DbHandle;

struct E2eField {
  const char* name;
  int type;    // DB_T_*
  int length;
};

// A new own-storage database of the fields at stem, open for storing; null
// when it could not be made.
DbHandle* e2eDbCreate(const std::string& stem, const std::vector<E2eField>& fields);
// Writes the standard view beside the database when ok and standardView,
// closes the handle; ok and what the view writing answered.
bool e2eDbFinish(DbHandle* h, bool ok, bool standardView);

// A database of a text field (10 characters) and a number field, one record
// a row, with its standard view; whether it was made.
struct E2eTextNumber {
  const char* text;
  double number;
};
bool e2eDbTextNumbers(const std::string& stem, const char* textField, const char* numberField,
                      const std::vector<E2eTextNumber>& rows);

// A new local kit database of the fields at stem (its key on the field
// keyField, unique unless keyDups; -1 none), open for storing; null when it
// could not be made.
DbHandle* e2eKitDbCreate(const std::string& stem, const std::vector<E2eField>& fields, int keyField,
                         bool keyDups = false);
// The same on a kit server: stem is the database's path there, reached with
// the server, user and password given.
DbHandle* e2eKitDbCreate(const std::string& stem, const std::vector<E2eField>& fields, int keyField,
                         const std::string& server, const std::string& user, const std::string& password);
