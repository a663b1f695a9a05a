// Sending the current view's data to another module (database command 39)
// through an interchange file, and receiving a file another module handed to
// the database module into a new or existing database with its view.
#pragma once

enum : int {
  DBM_SEND_TOO_LONG = 2391,    // a composed command line passes 255 characters
  DBM_RECV_NAME = 2317,        // the handed-over name does not build
  DBM_RECV_CREATE = 2004,      // the data or view file cannot be made
  DBM_RECV_OPEN = 2054,        // the received file cannot be read
  DBM_RECV_READ = 2072,        // a read error in the received file
  DBM_RECV_COLUMNS = 2073,     // more than 1000 values on the first line
  DBM_RECV_LINE = 1311,        // the import line of a received file
  DBM_SEND_EXPORT_QUOTED = 1143, DBM_SEND_EXPORT_FIXED = 1071,
  DBM_SEND_RECORDS = 1072, DBM_SEND_FIELDS = 1073, DBM_SEND_TO = 1074,
  DBM_SEND_XTAB_RUN = 1390, DBM_SEND_XTAB_TEXT = 1391,
  DB_SEND_LINE_MAX = 255,      // characters of a composed command line
  DB_RECV_COLUMNS_MAX = 1000,
};

// Command 39: reads its parameters, writes the interchange file, hands it
// over and leaves the module for the target. 1 when the module was left, 0
// when the send was refused or failed (reported; the module stays).
int dbSend(int command);

// Receives the handed-over file at path: 1 when its values were imported
// (the file is then deleted when it lies in the temporary folder).
int dbReceive(const char* path);
